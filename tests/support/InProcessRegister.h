#pragma once
// A register server inside the test process: a fresh register with one administrator (ADMIN /
// pw), its core and its HTTP front on a free loopback port. For tests of the client's
// statements against the real server code without starting a program.
#include <QString>

#include <memory>

#include "HttpFront.h"
#include "ServerCore.h"
#include "Setup.h"
#include "model/AuthCrypto.h"

class InProcessRegister {
  public:
    // nullptr, with the reason in *error, when the register cannot be made or served.
    static std::unique_ptr<InProcessRegister> start(const QString& dbPath, QString* error) {
        using namespace orvista::server;
        auto init =
            InitRegister(dbPath, QStringLiteral("ADMIN"), AuthCrypto::PasswordHashHexa(QStringLiteral("pw")));
        if (!init.ok()) {
            *error = init.error();
            return nullptr;
        }
        auto store = Store::open(dbPath, false, error);
        if (!store) return nullptr;
        std::unique_ptr<InProcessRegister> r(new InProcessRegister);
        r->m_core = std::make_unique<ServerCore>(std::move(store), ServerOptions{});
        HttpFrontOptions options;
        options.port = 0;
        r->m_front = std::make_unique<HttpFront>(*r->m_core, options);
        if (!r->m_front->start(error)) return nullptr;
        return r;
    }
    ~InProcessRegister() {
        if (m_front) m_front->stop();
        m_front.reset();
        m_core.reset();
    }
    QString port() const { return QString::number(m_front->port()); }

  private:
    InProcessRegister() = default;
    std::unique_ptr<orvista::server::ServerCore> m_core;
    std::unique_ptr<orvista::server::HttpFront> m_front;
};
