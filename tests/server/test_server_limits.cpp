// What one account, or nobody at all, can make the server spend: statement time, workers, body
// memory, connections, sign-in attempts, sessions, a transaction left open. Real sockets, every
// wait bounded.
#include <QtTest>

#include <arpa/inet.h>
#include <poll.h>

#include <future>
#include <memory>
#include <thread>

#include "TestServer.h"
#include "WireClient.h"
#include "model/AuthCrypto.h"

namespace {

const QByteArray kHash = AuthCrypto::PasswordHashHexa(QStringLiteral("pw"));
// 30^6 rows to count: never ends in a test's time.
const QByteArray kRunaway = "SELECT count(*) FROM Recs a, Recs b, Recs c, Recs d, Recs e, Recs f";

// A register with Admin and "A2" (Admin group), "U" (User group) and "G" (Guest group), all with
// "pw", and 30 patients.
std::unique_ptr<TestServer> startServer(const QStringList& args) {
    auto server = TestServer::startInit(QStringLiteral("Admin"), kHash, args);
    if (!server) return nullptr;
    WireClient admin(server->host(), server->port());
    if (!admin.login("Admin", kHash)) return nullptr;
    for (const auto& [name, group] : {std::pair{"U", 3}, std::pair{"G", 4}, std::pair{"A2", 1}}) {
        const QByteArray body =
            QStringLiteral(
                R"({"LogonName":"%1","DisplayName":"%1","PasswordHashHexa":"%2","GroupRights":%3})")
                .arg(QLatin1String(name), QLatin1String(kHash))
                .arg(group)
                .toUtf8();
        if (admin.call("POST", "/root/User", body).status != 201) return nullptr;
    }
    QByteArray batch = R"({"Recs":[)";
    for (int i = 0; i < 30; ++i)
        batch += (i ? "," : "") + QByteArray(R"("POST",{"Fam":"F)") + QByteArray::number(i) + "\"}";
    batch += "]}";
    if (admin.call("PUT", "/root/Recs/Batch", batch).status != 200) return nullptr;
    return server;
}

std::unique_ptr<WireClient> signIn(const TestServer& server, const QByteArray& who) {
    auto c = std::make_unique<WireClient>(server.host(), server.port());
    return c->login(who, kHash) ? std::move(c) : nullptr;
}

QByteArray request(const QByteArray& verb, const QByteArray& target, const QByteArray& body) {
    return verb + ' ' + target +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n" + body;
}

// A connection to 127.0.0.1:port from the loopback address source; -1 when refused.
int connectFrom(const char* source, int port, int timeoutSeconds) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    timeval tv{timeoutSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(quint16(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const QByteArray& bytes) {
    return ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == ssize_t(bytes.size());
}

// What the server sends until it closes the connection, the answer's headers end, or the socket's
// time-out; never waits for a body.
QByteArray readHead(int fd) {
    QByteArray out;
    char buf[4096];
    ssize_t n;
    while (!out.contains("\r\n\r\n") && (n = ::recv(fd, buf, sizeof buf, 0)) > 0)
        out.append(buf, n);
    return out;
}

// Everything the server sends until it closes the connection or the socket's time-out.
QByteArray readAll(int fd) {
    QByteArray out;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0)
        out.append(buf, n);
    return out;
}

// Connections from each source, each holding half of a request's headers; fewer than asked when
// one cannot be made.
std::vector<int> holdHalfHeaders(std::initializer_list<const char*> sources, int port) {
    const QByteArray half = QByteArray("GET /root/Timestamp HTTP/1.1\r\n").left(20);
    std::vector<int> fds;
    for (const char* from : sources) {
        const int fd = connectFrom(from, port, 5);
        if (fd < 0) break;
        fds.push_back(fd);
        if (!sendAll(fd, half)) break;
    }
    return fds;
}

// True when the server closes fd (without an answer) within ms.
bool closedByServer(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return false;
    char c;
    return ::recv(fd, &c, 1, 0) <= 0;
}

// Starts a statement on a connection of its own and leaves it running (the answer is never read).
int startStatement(const TestServer& server, WireClient& client, const QByteArray& sql) {
    const int fd = ConnectLoopback(server.port(), 30);
    if (fd >= 0) sendAll(fd, request("GET", client.sign("/root"), sql));
    return fd;
}

} // namespace

class TestServerLimits : public QObject {
    Q_OBJECT
    std::unique_ptr<TestServer> m_headersServer; // shared by the rows of refusedAtTheHeaders
    std::unique_ptr<WireClient> m_headersAdmin;

  private slots:
    void cleanupTestCase() {
        m_headersAdmin.reset();
        m_headersServer.reset();
    }

    // Any account's statement, Guest included, stops at the time limit with a clear answer, and
    // the clock and sign-in answer meanwhile.
    void runawayStatementStopsAtItsLimit() {
        auto server = startServer({"--statement-time-limit", "2"});
        QVERIFY2(server, qPrintable(TestServer::lastError()));
        auto guest = signIn(*server, "G");
        QVERIFY(guest);
        QElapsedTimer timer;
        timer.start();
        auto runaway = std::async(std::launch::async, [&] { return guest->sql(kRunaway); });
        QThread::msleep(200);
        WireClient other(server->host(), server->port());
        QCOMPARE(other.raw("GET", "/root/Timestamp").status, 200);
        QVERIFY(other.login("U", kHash));
        QVERIFY(timer.elapsed() < 1900);
        const WireAnswer stopped = runaway.get();
        QCOMPARE(stopped.status, 408);
        QVERIFY2(stopped.body.contains("time limit"), stopped.body.constData());
        QVERIFY2(timer.elapsed() >= 1900 && timer.elapsed() < 10000,
                 qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(guest->sql("SELECT count(*) AS n FROM Recs").body, QByteArray("[{\"n\":30}]\n"));
    }

    // Every worker busy with statements: the clock and sign-in still answer, and a client that
    // hangs up gives its worker back at once rather than at the time limit.
    void hangUpFreesTheWorker() {
        auto server =
            startServer({"--statement-time-limit", "60", "--workers", "2", "--workers-per-account", "2"});
        QVERIFY2(server, qPrintable(TestServer::lastError()));
        auto guest = signIn(*server, "G");
        QVERIFY(guest);
        const int first = startStatement(*server, *guest, kRunaway),
                  second = startStatement(*server, *guest, kRunaway);
        QVERIFY(first >= 0 && second >= 0);
        QThread::msleep(300);
        QElapsedTimer timer;
        timer.start();
        WireClient user(server->host(), server->port());
        QCOMPARE(user.raw("GET", "/root/Timestamp").status, 200);
        QVERIFY(user.login("U", kHash));
        QVERIFY(timer.elapsed() < 5000); // not at the time limit (60 s)
        ::close(first);
        ::close(second);
        timer.restart();
        QCOMPARE(user.sql("SELECT count(*) AS n FROM Recs").status, 200); // 503 after 10 s without a worker
        QVERIFY2(timer.elapsed() < 8000, qPrintable(QString::number(timer.elapsed())));
    }

    // SIGTERM ends the server within seconds even with statements that have no time limit.
    void stopInterruptsRunningStatements() {
        auto server = startServer({"--statement-time-limit", "0"});
        QVERIFY2(server, qPrintable(TestServer::lastError()));
        auto guest = signIn(*server, "G");
        QVERIFY(guest);
        const int first = startStatement(*server, *guest, kRunaway),
                  second = startStatement(*server, *guest, kRunaway);
        QThread::msleep(300);
        QElapsedTimer timer;
        timer.start();
        QVERIFY(server->stop(5000));
        QVERIFY(timer.elapsed() < 5000);
        ::close(first);
        ::close(second);
    }

    // Refused from the headers alone: the answer comes while the body is still unsent.
    void refusedAtTheHeaders_data() {
        QTest::addColumn<bool>("sign");
        QTest::addColumn<QByteArray>("head"); // request line and headers after the target
        QTest::addColumn<int>("status");
        const QByteArray huge = " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 200000000\r\n\r\n";
        QTest::newRow("unsigned batch") << false << "PUT /root/Recs/Batch" + huge << 403;
        QTest::newRow("unsigned, chunked")
            << false
            << QByteArray(
                   "PUT /root/Recs/Batch HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n")
            << 403;
        QTest::newRow("signed, over --max-body") << true << "PUT /root/Recs/Batch" + huge << 413;
        QTest::newRow("sign-in with a body")
            << false
            << QByteArray(
                   "GET /root/Auth?UserName=U HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n\r\n")
            << 413;
        QTest::newRow("two lengths")
            << true
            << QByteArray(
                   "GET /root HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\nContent-Length: 50\r\n\r\n")
            << 400;
    }
    void refusedAtTheHeaders() {
        QFETCH(bool, sign);
        QFETCH(QByteArray, head);
        QFETCH(int, status);
        if (!m_headersServer) {
            m_headersServer = startServer({"--max-body", "1000000"});
            QVERIFY2(m_headersServer, qPrintable(TestServer::lastError()));
            m_headersAdmin = signIn(*m_headersServer, "Admin");
        }
        TestServer* server = m_headersServer.get();
        WireClient* admin = m_headersAdmin.get();
        QVERIFY(admin);
        if (sign) {
            const qsizetype from = head.indexOf(' ') + 1, to = head.indexOf(' ', from);
            head.replace(from, to - from, admin->sign(head.mid(from, to - from)));
        }
        const int fd = ConnectLoopback(server->port(), 3);
        QVERIFY(fd >= 0 && sendAll(fd, head));
        const QByteArray answer = readHead(fd);
        ::close(fd);
        QVERIFY2(answer.startsWith("HTTP/1.1 " + QByteArray::number(status)), answer.constData());
    }

    // Bodies in flight share one budget: a request that would pass it gets 503 at once, and the
    // room comes back when a body is done with.
    void bodiesShareABudget() {
        auto server = startServer({"--max-body", "600000", "--body-budget", "1000000"});
        QVERIFY2(server, qPrintable(TestServer::lastError()));
        auto admin = signIn(*server, "Admin");
        QVERIFY(admin);
        const QByteArray sql = "SELECT count(*) AS n FROM Recs";
        auto padded = [&](int size) { return sql + QByteArray(size - sql.size(), ' '); };
        auto head = [&](int length) {
            return "GET " + admin->sign("/root") +
                   " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + QByteArray::number(length) +
                   "\r\n\r\n";
        };
        // 500,000 bytes announced, 1,000 sent: the budget is held from the headers on.
        const QByteArray held = padded(500000);
        const int slow = ConnectLoopback(server->port(), 5);
        QVERIFY(slow >= 0 && sendAll(slow, head(500000) + held.left(1000)));
        QThread::msleep(200);
        const int refused = ConnectLoopback(server->port(), 3);
        QVERIFY(sendAll(refused, head(600000)));
        QVERIFY2(readHead(refused).startsWith("HTTP/1.1 503"), "over the budget");
        ::close(refused);
        QCOMPARE(admin->call("GET", "/root", padded(400000)).status, 200); // within what is left

        QVERIFY(sendAll(slow, held.mid(1000)));
        QVERIFY(readHead(slow).startsWith("HTTP/1.1 200"));
        ::close(slow);
        // The room comes back when the server closes the request, a moment after its answer left.
        QTRY_COMPARE_WITH_TIMEOUT(admin->call("GET", "/root", padded(600000)).status, 200, 5000);
    }

    // A transaction left idle is rolled back; a reconnect within the idle time keeps it. Its
    // owner's later writes and END are refused, never committed on their own.
    void idleTransactionRolledBack() {
        auto server = startServer({"--transaction-idle", "1"});
        QVERIFY2(server, qPrintable(TestServer::lastError()));
        auto user = signIn(*server, "A2"), admin = signIn(*server, "Admin");
        QVERIFY(user && admin);
        QCOMPARE(user->call("BEGIN", "/root").status, 200);
        user->disconnect();
        QCOMPARE(user->call("POST", "/root/MO", R"({"Name":"kept"})").status, 201);
        QCOMPARE(user->call("END", "/root").status, 200);

        QCOMPARE(user->call("BEGIN", "/root").status, 200);
        QCOMPARE(user->call("POST", "/root/MO", R"({"Name":"dropped"})").status, 201);
        user->disconnect();
        // Waits for the idle second, not for the owner's session (60 minutes): 408 after 2 s otherwise.
        QCOMPARE(admin->call("POST", "/root/MO", R"({"Name":"other"})").status, 201);
        QCOMPARE(admin->sql("SELECT Name FROM MO ORDER BY ID").body,
                 QByteArray(R"([{"Name":"kept"},{"Name":"other"}])"
                            "\n"));
        QCOMPARE(user->call("POST", "/root/MO", R"({"Name":"alone"})").status, 408);
        const WireAnswer end = user->call("END", "/root");
        QCOMPARE(end.status, 408);
        QVERIFY2(end.body.contains("rolled back"), end.body.constData());
        QCOMPARE(user->call("POST", "/root/MO", R"({"Name":"after"})").status, 201);
        QCOMPARE(admin->sql("SELECT count(*) AS n FROM MO").body, QByteArray("[{\"n\":3}]\n"));
    }

    // An administrator's ABORT ends another session's transaction (rolled back) at once.
    void adminAbortsAnyTransaction() {
        auto server = startServer({});
        QVERIFY2(server, qPrintable(TestServer::lastError()));
        auto user = signIn(*server, "A2"), admin = signIn(*server, "Admin");
        QVERIFY(user && admin);
        QCOMPARE(user->call("BEGIN", "/root").status, 200);
        QCOMPARE(user->call("POST", "/root/MO", R"({"Name":"pending"})").status, 201);
        QCOMPARE(admin->call("ABORT", "/root").status, 200);
        QCOMPARE(admin->call("POST", "/root/MO", R"({"Name":"admin"})").status,
                 201); // not 408 after the wait
        QCOMPARE(admin->sql("SELECT Name FROM MO").body, QByteArray(R"([{"Name":"admin"}])"
                                                                    "\n"));
        QCOMPARE(user->call("END", "/root").status, 408);
    }

    // A transaction holds every other writer: only the Admin group opens one, and it ends at its
    // lifetime however busily its session reads.
    void transactionsAreBounded() {
        auto server = startServer({"--transaction-lifetime", "2"});
        QVERIFY2(server, qPrintable(TestServer::lastError()));
        auto user = signIn(*server, "U"), holder = signIn(*server, "A2"), admin = signIn(*server, "Admin");
        QVERIFY(user && holder && admin);
        QCOMPARE(user->call("BEGIN", "/root").status, 403);
        QCOMPARE(holder->call("BEGIN", "/root").status, 200);
        QCOMPARE(holder->call("POST", "/root/MO", R"({"Name":"held"})").status, 201);
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 2600) {
            QCOMPARE(holder->sql("SELECT count(*) AS n FROM MO").status, 200);
            QThread::msleep(300);
        }
        QCOMPARE(admin->call("POST", "/root/MO", R"({"Name":"other"})").status, 201); // not 408
        const WireAnswer end = holder->call("END", "/root");
        QCOMPARE(end.status, 408);
        QVERIFY2(end.body.contains("rolled back"), end.body.constData());
        QCOMPARE(admin->sql("SELECT Name FROM MO").body, QByteArray(R"([{"Name":"other"}])"
                                                                    "\n"));
    }

    // Three accounts flooding the server with runaway statements leave workers to the others: a
    // fourth account's read is answered while theirs run.
    void accountsShareTheWorkers() {
        auto server = startServer({"--statement-time-limit", "60"});
        QVERIFY2(server, qPrintable(TestServer::lastError()));
        auto admin = signIn(*server, "Admin");
        QVERIFY(admin);
        std::vector<std::unique_ptr<WireClient>> flooders;
        std::vector<int> running;
        for (const char* who : {"U", "G", "A2"}) {
            flooders.push_back(signIn(*server, who));
            QVERIFY(flooders.back());
            for (int i = 0; i < 8; ++i) {
                running.push_back(startStatement(*server, *flooders.back(), kRunaway));
                QVERIFY(running.back() >= 0);
            }
        }
        QThread::msleep(500);
        const WireAnswer read = admin->sql("SELECT count(*) AS n FROM Recs");
        for (int fd : running) {
            QVERIFY2(!closedByServer(fd, 0), "a runaway statement ended before the read");
            ::close(fd);
        }
        QCOMPARE(read.status, 200);
        QCOMPARE(read.body, QByteArray("[{\"n\":30}]\n"));
    }

    // A statement stopped at the time limit counts against its account: for a while after, it
    // has half its share of workers (2 of 4), so a third statement waits where it would otherwise
    // run beside the others.
    void timeLimitShrinksTheShare() {
        auto server = startServer({"--statement-time-limit", "1"});
        QVERIFY2(server, qPrintable(TestServer::lastError()));
        auto guest = signIn(*server, "G");
        QVERIFY(guest);
        QCOMPARE(guest->sql(kRunaway).status, 408);
        QElapsedTimer timer;
        timer.start();
        std::vector<std::future<int>> three;
        for (int i = 0; i < 3; ++i)
            three.push_back(std::async(std::launch::async, [&] {
                auto c = signIn(*server, "G");
                return c ? c->sql(kRunaway).status : 0;
            }));
        for (auto& f : three)
            QCOMPARE(f.get(), 408);
        QVERIFY2(timer.elapsed() >= 1900, qPrintable(QString::number(timer.elapsed())));
    }

    // Connections that carry no signed request are bounded per address (answered, not reset) and
    // kept no longer than the header time-out; desks signed in behind one address are not.
    // Half-sent headers are dropped after the short time-out; other addresses are served meanwhile.
    void connectionsPerAddress() {
        auto server = startServer({"--max-connections-per-address", "4", "--header-timeout", "1"});
        QVERIFY2(server, qPrintable(TestServer::lastError()));
        auto user = signIn(*server, "U");
        QVERIFY(user);
        QThread::msleep(200); // the set-up's own connection is gone
        const QByteArray timestamp = "GET /root/Timestamp HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        const auto signedRequest = [&] { return request("GET", user->sign("/root/Recs/1"), {}); };
        std::vector<int> desks;
        for (int i = 0; i < 10; ++i) {
            const int fd = connectFrom("127.0.0.1", server->port(), 5);
            QVERIFY(fd >= 0 && sendAll(fd, signedRequest()));
            QVERIFY2(readHead(fd).startsWith("HTTP/1.1 200"), "a signed desk behind a busy address");
            desks.push_back(fd);
        }
        const std::vector<int> halfOpen =
            holdHalfHeaders({"127.0.0.1", "127.0.0.1", "127.0.0.1", "127.0.0.1"}, server->port());
        QCOMPARE(halfOpen.size(), size_t(4));
        QThread::msleep(100);
        const int fifth = connectFrom("127.0.0.1", server->port(), 2);
        QVERIFY(fifth >= 0 && sendAll(fifth, timestamp));
        const QByteArray refused = readAll(fifth);
        ::close(fifth);
        QVERIFY2(refused.startsWith("HTTP/1.1 503") &&
                     refused.contains("too many connections from your address"),
                 refused.constData());
        const int desk = connectFrom("127.0.0.1", server->port(), 2);
        QVERIFY(desk >= 0 && sendAll(desk, signedRequest()));
        QVERIFY2(readHead(desk).startsWith("HTTP/1.1 200"), "one more signed desk");
        ::close(desk);
        // An unsigned connection is not kept past the header time-out once answered.
        const int elsewhere = connectFrom("127.0.0.2", server->port(), 2);
        QVERIFY(elsewhere >= 0 && sendAll(elsewhere, timestamp));
        QVERIFY(readHead(elsewhere).startsWith("HTTP/1.1 200"));
        QVERIFY2(closedByServer(elsewhere, 4000), "an idle unsigned connection kept");
        ::close(elsewhere);
        for (int fd : desks)
            ::close(fd);
        for (int fd : halfOpen) {
            QVERIFY2(closedByServer(fd, 4000), "incomplete headers kept past the time-out");
            ::close(fd);
        }
        // The server frees an address's slots when it cleans the closed connections up, a
        // moment after the peer sees the close.
        bool servedAgain = false;
        for (int attempt = 0; attempt < 20 && !servedAgain; ++attempt) {
            const int again = connectFrom("127.0.0.1", server->port(), 2);
            servedAgain =
                again >= 0 && sendAll(again, timestamp) && readHead(again).startsWith("HTTP/1.1 200");
            if (again >= 0) ::close(again);
            if (!servedAgain) QThread::msleep(100);
        }
        QVERIFY2(servedAgain, "the address not served again after its connections closed");
    }

    // Unsigned connections take at most half of all connections, whatever the addresses: the
    // other half stays for signed ones.
    void unsignedConnectionsInAll() {
        auto server = startServer({"--max-connections", "8", "--header-timeout", "5"});
        QVERIFY2(server, qPrintable(TestServer::lastError()));
        auto user = signIn(*server, "U");
        QVERIFY(user);
        QThread::msleep(200); // the set-up's own connections are gone
        const QByteArray timestamp = "GET /root/Timestamp HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        const std::vector<int> held =
            holdHalfHeaders({"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}, server->port());
        QCOMPARE(held.size(), size_t(4));
        QThread::msleep(100);
        const int fifth = connectFrom("127.0.0.6", server->port(), 5);
        QVERIFY(fifth >= 0 && sendAll(fifth, timestamp));
        const QByteArray refused = readAll(fifth);
        ::close(fifth);
        QVERIFY2(refused.startsWith("HTTP/1.1 503") && refused.contains("too many connections"),
                 refused.constData());
        const int desk = connectFrom("127.0.0.7", server->port(), 5);
        QVERIFY(desk >= 0 && sendAll(desk, request("GET", user->sign("/root/Recs/1"), {})));
        QVERIFY(readHead(desk).startsWith("HTTP/1.1 200"));
        ::close(desk);
        for (int fd : held)
            ::close(fd);
    }

    // Failed sign-ins slow the next ones of the account; attempts sent at once are checked one
    // pause apart; the right password still gets in.
    void failedSignInsSlowDown() {
        auto server = startServer({"--signin-max-delay", "1"});
        QVERIFY2(server, qPrintable(TestServer::lastError()));
        const QByteArray wrong = AuthCrypto::PasswordHashHexa(QStringLiteral("guess"));
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < 3; ++i) {
            WireClient c(server->host(), server->port());
            QVERIFY(!c.login("U", wrong));
        }
        QVERIFY2(timer.elapsed() >= 700, qPrintable(QString::number(timer.elapsed()))); // 0.25 + 0.5 s

        // Four at once, after three failures: a pause (1 s) between each.
        timer.restart();
        std::vector<std::future<bool>> burst;
        for (int i = 0; i < 4; ++i)
            burst.push_back(std::async(std::launch::async, [&] {
                WireClient c(server->host(), server->port());
                return c.login("U", wrong);
            }));
        for (auto& f : burst)
            QVERIFY(!f.get());
        QVERIFY2(timer.elapsed() >= 3000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(signIn(*server, "U")); // the right password: in, after its turn
    }

    // One user's wrong passwords slow that account only, not another's sign-in from the same
    // address; the address is slowed past many failures across names. A name that does not exist
    // is answered as a wrong password is.
    void signInPauseBelongsToTheAccount() {
        auto server = startServer({"--signin-address-failures", "5"});
        QVERIFY2(server, qPrintable(TestServer::lastError()));
        const QByteArray wrong = AuthCrypto::PasswordHashHexa(QStringLiteral("guess"));
        WireAnswer unknown, mistyped;
        {
            WireClient a(server->host(), server->port()), b(server->host(), server->port());
            QVERIFY(!a.login("Nobody", kHash, &unknown));
            QVERIFY(!b.login("U", wrong, &mistyped));
        }
        QCOMPARE(unknown.status, 403);
        QCOMPARE(unknown.body, mistyped.body);
        for (int i = 0; i < 3; ++i) {
            WireClient c(server->host(), server->port());
            QVERIFY(!c.login("U", wrong));
        }
        // U's next turn is 2 s away; the address has had 5 failures, none past its allowance.
        QElapsedTimer timer;
        timer.start();
        QVERIFY(signIn(*server, "G"));
        QVERIFY2(timer.elapsed() < 1500, qPrintable(QString::number(timer.elapsed())));

        for (int i = 0; i < 6; ++i) {
            WireClient c(server->host(), server->port());
            QVERIFY(!c.login("Guess" + QByteArray::number(i), kHash));
        }
        timer.restart();
        QVERIFY(signIn(*server, "G"));
        QVERIFY2(timer.elapsed() >= 1000, qPrintable(QString::number(timer.elapsed())));
    }

    // One account signing in again and again drops its own oldest sessions, never another's.
    void sessionsPerAccount() {
        auto server = startServer({"--sessions-per-account", "2"});
        QVERIFY2(server, qPrintable(TestServer::lastError()));
        auto admin = signIn(*server, "Admin");
        auto first = signIn(*server, "G"), second = signIn(*server, "G"), third = signIn(*server, "G");
        QVERIFY(admin && first && second && third);
        QCOMPARE(first->call("GET", "/root/Recs/1").status, 403);
        QCOMPARE(second->call("GET", "/root/Recs/1").status, 200);
        QCOMPARE(third->call("GET", "/root/Recs/1").status, 200);
        QCOMPARE(admin->call("GET", "/root/Recs/1").status, 200);
    }

    // Request lines and headers read two ways are refused; nothing is deleted.
    void ambiguousRequestsRefused() {
        auto server = startServer({});
        QVERIFY2(server, qPrintable(TestServer::lastError()));
        auto admin = signIn(*server, "Admin");
        QVERIFY(admin);
        const QByteArray target = admin->sign("/root/Recs/1");
        const QByteArray cases[] = {
            "DELETE  " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n",
            "DELETE " + target +
                " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\nContent-Length: 0\r\n\r\n",
        };
        for (const QByteArray& bytes : cases) {
            const int fd = ConnectLoopback(server->port(), 3);
            QVERIFY(fd >= 0 && sendAll(fd, bytes));
            const QByteArray answer = readHead(fd);
            ::close(fd);
            QVERIFY2(answer.startsWith("HTTP/1.1 400"), answer.constData());
        }
        QCOMPARE(admin->call("GET", "/root/Recs/1").status, 200);
    }
};

QTEST_GUILESS_MAIN(TestServerLimits)
#include "test_server_limits.moc"
