// orvista-server: the register server (mORMot 1.18 REST over SQLite).
//   orvista-server [--listen ADDR:PORT] [--compact-lists] [--verbose] [--max-body BYTES]
//                  [--max-answer BYTES] [--answer-cache BYTES] [limits] DB
//   orvista-server --init DB --admin LOGIN --admin-password-hash HASH
//   orvista-server --demo DB [--demo-records N] [--write-deployment PATH]
#include <QCoreApplication>
#include <QStringList>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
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
                 "  orvista-server --demo DB [--demo-records N] [--write-deployment PATH]\n"
                 "limits (defaults):\n"
                 "  --statement-time-limit SECONDS  a client's statement is stopped after (30; 0 = none)\n"
                 "  --transaction-idle SECONDS      an unused REST transaction is rolled back after (30)\n"
                 "  --workers N                     requests working on the register at once (16)\n"
                 "  --workers-per-account N         of which one account may hold (8)\n"
                 "  --max-connections N             open connections in all (1000)\n"
                 "  --max-connections-per-address N open connections from one address (64)\n"
                 "  --header-timeout SECONDS        idle time before a request's headers are complete (10)\n"
                 "  --body-budget BYTES             request bodies held in memory at once (1073741824)\n"
                 "  --sessions-per-account N        sessions of one account (500; its oldest makes room)\n"
                 "  --signin-max-delay SECONDS      longest pause after failed sign-ins (8)\n",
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
    ServerOptions options;
    HttpFrontOptions front;
    // Numeric limits: name, where it goes, smallest value allowed.
    struct Limit {
        const char* name;
        qint64 min, max;
        std::function<void(qint64)> set;
    };
    const Limit limits[] = {
        {"--statement-time-limit", 0, 86400, [&](qint64 v) { options.statementTimeLimitMs = int(v * 1000); }},
        {"--transaction-idle", 1, 86400, [&](qint64 v) { options.transactionIdleMs = int(v * 1000); }},
        {"--workers", 1, 1024, [&](qint64 v) { options.workers = unsigned(v); }},
        {"--workers-per-account", 1, 1024, [&](qint64 v) { options.workersPerAccount = unsigned(v); }},
        {"--max-connections", 1, 100000, [&](qint64 v) { front.maxConnections = unsigned(v); }},
        {"--max-connections-per-address", 1, 100000, [&](qint64 v) { front.maxConnectionsPerAddress = unsigned(v); }},
        {"--header-timeout", 1, 3600, [&](qint64 v) { front.headerTimeoutSeconds = unsigned(v); }},
        {"--body-budget", 1, qint64(1) << 50, [&](qint64 v) { front.bodyBudgetBytes = size_t(v); }},
        {"--sessions-per-account", 1, qint64(Sessions::kMaxSessions), [&](qint64 v) { options.sessionsPerAccount = size_t(v); }},
        {"--signin-max-delay", 0, 3600, [&](qint64 v) { options.signIn.maxDelay = std::chrono::seconds(v); }},
    };
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        auto next = [&](QString& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        QString v;
        const Limit* limit = nullptr;
        for (const Limit& l : limits)
            if (a == QLatin1String(l.name)) limit = &l;
        if (limit) {
            bool ok = false;
            const qint64 n = next(v) ? v.toLongLong(&ok) : 0;
            if (!ok || n < limit->min || n > limit->max)
                return usage(qPrintable(QStringLiteral("%1 needs a number from %2 to %3").arg(QLatin1String(limit->name)).arg(limit->min).arg(limit->max)));
            limit->set(n);
        } else if (a == QLatin1String("--listen")) {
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
    options.compactLists = compact;
    options.maxAnswerBytes = size_t(maxAnswer);
    options.maxValueBytes = size_t(std::max(maxAnswer, maxBody));
    options.answerCacheBytes = size_t(answerCache);
    // Every connection is a descriptor, and the database files need theirs.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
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
