// orvista-server: the register server (mORMot 1.18 REST over SQLite).
//   orvista-server [--listen ADDR:PORT] [--compact-lists] [--verbose] [--max-body BYTES]
//                  [--max-answer BYTES] [--answer-cache BYTES] DB
//   orvista-server --init DB --admin LOGIN --admin-password-hash HASH
//   orvista-server --demo DB [--demo-records N] [--write-deployment PATH]
#include <QCoreApplication>
#include <QStringList>

#include <malloc.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <semaphore.h>

#include "HttpFront.h"
#include "ServerCore.h"
#include "Setup.h"
#include "model/AuthCrypto.h"

using namespace orvista::server;

namespace {

sem_t g_stop;

void onSignal(int) {
    sem_post(&g_stop); // async-signal-safe
}

int usage(const char* why) {
    std::fprintf(stderr,
                 "%s\nusage:\n"
                 "  orvista-server [--listen ADDR:PORT] [--compact-lists] [--verbose] [--max-body BYTES]\n"
                 "                 [--max-answer BYTES] [--answer-cache BYTES] DB\n"
                 "    --max-answer: largest list answer, default 536870912 (512 MB)\n"
                 "    --answer-cache: byte budget of repeated-SELECT answers, default 134217728 (128 MB), 0 = off\n"
                 "  orvista-server --init DB --admin LOGIN --admin-password-hash HASH\n"
                 "  orvista-server --demo DB [--demo-records N] [--write-deployment PATH]\n",
                 why);
    return 2;
}

int fail(const QString& message) {
    std::fprintf(stderr, "orvista-server: %s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    // Large answers always in their own mapping: growing them remaps instead of copying.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QString db, initDb, demoDb, adminLogin, deploymentPath, listen = QStringLiteral("127.0.0.1:8068");
    QByteArray adminHash = qgetenv("ORVISTA_ADMIN_PASSWORD_HASH");
    int demoRecords = 500;
    qint64 maxBody = qint64(256) << 20;
    qint64 maxAnswer = qint64(512) << 20, answerCache = qint64(128) << 20;
    bool compact = false, verbose = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        auto next = [&](QString& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        QString v;
        if (a == QLatin1String("--listen")) {
            if (!next(listen)) return usage("--listen needs ADDR:PORT");
        } else if (a == QLatin1String("--max-body")) {
            bool ok = false;
            if (!next(v) || (maxBody = v.toLongLong(&ok), !ok) || maxBody < 1) return usage("--max-body needs a byte count");
        } else if (a == QLatin1String("--max-answer")) {
            bool ok = false;
            if (!next(v) || (maxAnswer = v.toLongLong(&ok), !ok) || maxAnswer < 1024)
                return usage("--max-answer needs a byte count of at least 1024");
        } else if (a == QLatin1String("--answer-cache")) {
            bool ok = false;
            if (!next(v) || (answerCache = v.toLongLong(&ok), !ok) || answerCache < 0)
                return usage("--answer-cache needs a byte count (0 = no cache)");
        } else if (a == QLatin1String("--compact-lists")) {
            compact = true;
        } else if (a == QLatin1String("--verbose")) {
            verbose = true;
        } else if (a == QLatin1String("--init")) {
            if (!next(initDb)) return usage("--init needs DB");
        } else if (a == QLatin1String("--admin")) {
            if (!next(adminLogin)) return usage("--admin needs LOGIN");
        } else if (a == QLatin1String("--admin-password-hash")) {
            if (!next(v)) return usage("--admin-password-hash needs HASH");
            adminHash = v.toLatin1();
        } else if (a == QLatin1String("--demo")) {
            if (!next(demoDb)) return usage("--demo needs DB");
        } else if (a == QLatin1String("--demo-records")) {
            bool ok = false;
            if (!next(v) || (demoRecords = v.toInt(&ok), !ok) || demoRecords < 0)
                return usage("--demo-records needs a number");
        } else if (a == QLatin1String("--write-deployment")) {
            if (!next(deploymentPath)) return usage("--write-deployment needs PATH");
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            return usage("orvista-server: the register server");
        } else if (a.startsWith(QLatin1String("--"))) {
            return usage(qPrintable(QStringLiteral("unknown option %1").arg(a)));
        } else if (db.isEmpty()) {
            db = a;
        } else {
            return usage("only one DB may be given");
        }
    }

    if (!initDb.isEmpty()) {
        if (adminLogin.isEmpty()) return usage("--init needs --admin LOGIN");
        adminHash = adminHash.trimmed().toLower();
        if (!AuthCrypto::LooksLikePasswordHash(adminHash))
            return usage("--init needs --admin-password-hash (or ORVISTA_ADMIN_PASSWORD_HASH): 64 hex digits, "
                         "as `orvista hash-password` prints");
        const auto r = InitRegister(initDb, adminLogin, adminHash);
        if (!r) return fail(r.error());
        std::printf("created %s with administrator %s\n", qPrintable(initDb), qPrintable(adminLogin));
        return 0;
    }
    if (!demoDb.isEmpty()) {
        const auto r = CreateDemoRegister(demoDb, demoRecords);
        if (!r) return fail(r.error());
        std::printf("demo register %s: %d patients\ndemo accounts (login / password / role):\n", qPrintable(demoDb),
                    demoRecords);
        for (const DemoAccount& a : r->accounts)
            std::printf("  %s / %s / %s\n", qPrintable(a.login), qPrintable(a.password), qPrintable(a.roleText));
        if (!deploymentPath.isEmpty()) {
            const auto w = WriteDemoDeployment(deploymentPath, *r);
            if (!w) return fail(w.error());
            std::printf("wrote %s\n", qPrintable(deploymentPath));
        }
        return 0;
    }
    if (db.isEmpty()) return usage("no database given");

    HttpFrontOptions front;
    const qsizetype colon = listen.lastIndexOf(QLatin1Char(':'));
    bool portOk = false;
    front.address = colon > 0 ? listen.left(colon) : listen;
    front.port = colon > 0 ? listen.mid(colon + 1).toInt(&portOk) : 0;
    if (!portOk || front.port < 0 || front.port > 65535) return usage("--listen needs ADDR:PORT");
    front.verbose = verbose;
    front.maxBodyBytes = size_t(maxBody);

    QString error;
    auto store = Store::open(db, false, &error);
    if (!store) return fail(error);
    ServerOptions options;
    options.compactLists = compact;
    options.maxAnswerBytes = size_t(maxAnswer);
    options.maxValueBytes = size_t(std::max(maxAnswer, maxBody));
    options.answerCacheBytes = size_t(answerCache);
    ServerCore core(std::move(store), options);
    HttpFront http(core, front);

    sem_init(&g_stop, 0, 0);
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    if (!http.start(&error)) return fail(error);
    std::printf("orvista-server listening on %s:%d\n", qPrintable(front.address), http.port());
    std::fflush(stdout);
    while (sem_wait(&g_stop) != 0) {}
    http.stop();
    std::printf("orvista-server stopped\n");
    return 0;
}
