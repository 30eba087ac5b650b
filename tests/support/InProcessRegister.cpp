/*
 * Both factories first create a database at the given path, then hand that path to serve(), which
 * opens it as a store, moves the store into a core and puts an HTTP front on that core. A failing
 * step writes its reason to *error and gives a null result.
 */
#include "InProcessRegister.h"

#include "HttpFront.h"
#include "ServerCore.h"
#include "Setup.h"
#include "model/AuthCrypto.h"

std::unique_ptr<InProcessRegister> InProcessRegister::start(const QString& dbPath, QString* error) {
    using namespace orvista::server;
    auto init =
        InitRegister(dbPath, QStringLiteral("ADMIN"), AuthCrypto::PasswordHashHexa(QStringLiteral("pw")));
    if (!init.ok()) {
        *error = init.error();
        return nullptr;
    }
    return serve(dbPath, error);
}

std::unique_ptr<InProcessRegister> InProcessRegister::startDemo(const QString& dbPath, int records,
                                                                bool faults, QString* error) {
    auto demo = orvista::server::CreateDemoRegister(dbPath, records, faults);
    if (!demo.ok()) {
        *error = demo.error();
        return nullptr;
    }
    return serve(dbPath, error);
}

std::unique_ptr<InProcessRegister> InProcessRegister::serve(const QString& dbPath, QString* error) {
    using namespace orvista::server;
    auto store = Store::open(dbPath, false, error);
    if (!store) return nullptr;
    std::unique_ptr<InProcessRegister> r(new InProcessRegister);
    r->m_core = std::make_unique<ServerCore>(std::move(store), ServerOptions{});
    HttpFrontOptions options;
    // Port 0 asks the system for a free port; port() reads the chosen one back from the front.
    options.port = 0;
    r->m_front = std::make_unique<HttpFront>(*r->m_core, options);
    if (!r->m_front->start(error)) return nullptr;
    return r;
}

InProcessRegister::InProcessRegister() = default;

InProcessRegister::~InProcessRegister() {
    // The front was built on the core, so it goes first. This also runs after a failed start in
    // serve().
    if (m_front) m_front->stop();
    m_front.reset();
    m_core.reset();
}

QString InProcessRegister::port() const {
    return QString::number(m_front->port());
}
