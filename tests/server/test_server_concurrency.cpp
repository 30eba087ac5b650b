// Eight clients at once, 500 mixed adds, updates, reads and batches each, on one server: every
// committed row must be there with its last value, and no answer may be other than the protocol's.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "TestServer.h"
#include "WireClient.h"
#include "model/AuthCrypto.h"

// The two cases share nothing: each starts its own server with one Admin account and drives it
// through WireClient. A failed QVERIFY or QCOMPARE returns from the slot at once, so later steps
// may rely on the earlier ones having passed.
class TestServerConcurrency : public QObject {
    Q_OBJECT
  private slots:
    // Over HTTP: a transaction's owner works while another client's write waits for END; LOCK
    // answers the record.
    void transactionOverHttp() {
        // The same hash goes to the server's setup and to each login, so the two must be made from
        // one password.
        const QByteArray hash = AuthCrypto::PasswordHashHexa(QStringLiteral("pw"));
        auto server = TestServer::startInit(QStringLiteral("Admin"), hash);
        QVERIFY2(server, qPrintable(TestServer::lastError()));
        WireClient a(server->host(), server->port()), b(server->host(), server->port());
        QVERIFY(a.login("Admin", hash) && b.login("Admin", hash));
        QCOMPARE(a.call("POST", "/root/MO", R"({"Name":"first"})").status, 201);
        QCOMPARE(a.call("BEGIN", "/root").status, 200);
        // The call blocks until the server answers, so it needs a thread of its own while client a
        // goes on. Client b must not be used here again before waiting.get(); the future is
        // declared after b, and its destructor waits for the call, so b outlives it.
        auto waiting = std::async(std::launch::async,
                                  [&] { return b.call("POST", "/root/MO", R"({"Name":"second"})").status; });
        // Timeout is the passing result: after 150 ms client b still has no answer, because a's
        // transaction is open. A ready future would mean the write got in between BEGIN and END.
        QCOMPARE(waiting.wait_for(std::chrono::milliseconds(150)), std::future_status::timeout);
        const WireAnswer locked = a.call("LOCK", "/root/MO/1");
        QCOMPARE(locked.status, 200);
        QCOMPARE(QJsonDocument::fromJson(locked.body).object().value("Name").toString(),
                 QStringLiteral("first"));
        QCOMPARE(a.call("PUT", "/root/MO/1", R"({"Name":"renamed"})").status, 200);
        QCOMPARE(a.call("UNLOCK", "/root/MO/1").status, 200);
        QCOMPARE(a.call("END", "/root").status, 200);
        // get() joins the other thread and hands over its status: the write held back was carried
        // out after END, not refused.
        QCOMPARE(waiting.get(), 201);
        QCOMPARE(QJsonDocument::fromJson(b.sql("SELECT Name FROM MO ORDER BY ID").body).array().size(), 2);
        QVERIFY(b.sql("SELECT Name FROM MO WHERE ID=1").body.contains("renamed"));

        // A transaction still open when the server stops is rolled back, cleanly.
        QCOMPARE(a.call("BEGIN", "/root").status, 200);
        // No END follows, so this third row must be missing after the restart.
        QCOMPARE(a.call("POST", "/root/MO", R"({"Name":"uncommitted"})").status, 201);
        server->stop();
        // Taken after stop(), so that what the server printed while shutting down is included. The
        // two texts are what the compiler sanitizers print on a finding; on failure the last 3000
        // bytes are shown.
        const QByteArray log = server->serverLog();
        QVERIFY2(!log.contains("Sanitizer") && !log.contains("runtime error"), log.right(3000).constData());
        QVERIFY2(server->restart(), qPrintable(server->errorText()));
        WireClient c(server->host(), server->port());
        QVERIFY(c.login("Admin", hash));
        // Two rows, "renamed" and "second", outlived the restart; a third would be the uncommitted
        // one.
        QCOMPARE(QJsonDocument::fromJson(c.sql("SELECT Name FROM MO").body).array().size(), 2);
    }

    void eightClientsMixedWrites() {
        const QByteArray hash = AuthCrypto::PasswordHashHexa(QStringLiteral("pw"));
        auto server = TestServer::startInit(QStringLiteral("Admin"), hash);
        QVERIFY2(server, qPrintable(TestServer::lastError()));

        constexpr int kThreads = 8, kOps = 500;
        std::mutex errorsMutex;
        QStringList errors;
        // Sized before the threads start and never resized; each thread touches its own element
        // alone, so no lock is needed, and the main thread reads them after the joins.
        std::vector<std::map<long long, QString>> expected(kThreads); // per client: ID -> Fam
        // Threads report here because QVERIFY in a lambda would leave the lambda, not the test.
        // The mutex guards the shared list, which stops growing at 20 entries.
        auto fail = [&](int t, int i, const QString& what) {
            std::lock_guard lock(errorsMutex);
            if (errors.size() < 20) errors << QStringLiteral("client %1 op %2: %3").arg(t).arg(i).arg(what);
        };

        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // t is captured by value, since the loop changes it while threads run; the other
            // captures are references to locals that live past the joins.
            threads.emplace_back([&, t] {
                WireClient c(server->host(), server->port());
                if (!c.login("Admin", hash)) return fail(t, -1, QStringLiteral("login"));
                auto& mine = expected[size_t(t)];
                // Marks the client's rows, T0 to T7; the listing below and the final check select
                // by it.
                const QByteArray polis = "T" + QByteArray::number(t);
                // A fixed seed per client (1 for client 0, 7920 for client 1) repeats the same
                // sequence of numbers on each run. The unsigned arithmetic wraps at 32 bits by
                // design.
                quint32 seed = quint32(t) * 7919u + 1;
                auto next = [&] { return seed = seed * 1103515245u + 12345u; };
                for (int i = 0; i < kOps; ++i) {
                    // The low bits of such a generator repeat quickly, so 8 are dropped; what is
                    // left fits in 24 bits and stays positive as an int. Client 0 starts with
                    // 1103527590, shifted 4310654, so op is 4.
                    const int op = int(next() >> 8) % 10;
                    // With no rows yet an add is forced whatever op is, which also keeps the %
                    // mine.size() below from dividing by zero. Client 0's first op, 4, would be an
                    // update but becomes an add.
                    if (op < 4 || mine.empty()) { // add
                        const QString fam = QStringLiteral("Ф%1-%2").arg(t).arg(i);
                        const WireAnswer a = c.call("POST", "/root/Recs",
                                                    QStringLiteral(R"({"Fam":"%1","Polis":"%2","Status":0})")
                                                        .arg(fam, QString::fromLatin1(polis))
                                                        .toUtf8());
                        // For "Recs/42", mid(5) below leaves 42, the new row's ID.
                        const QByteArray loc = a.header("Location");
                        if (a.status != 201 || !loc.startsWith("Recs/")) {
                            fail(t, i,
                                 QStringLiteral("add: %1 %2").arg(a.status).arg(QString::fromUtf8(a.body)));
                            continue;
                        }
                        mine[loc.mid(5).toLongLong()] = fam;
                    } else if (op < 6) { // update one of its own rows
                        // Walks to a random entry of the map. Nothing is inserted before the
                        // answer comes, so the iterator can still be written through afterwards.
                        auto it = std::next(mine.begin(), long(next() % mine.size()));
                        const QString fam = QStringLiteral("U%1-%2").arg(t).arg(i);
                        const WireAnswer a = c.call("PUT", "/root/Recs/" + QByteArray::number(it->first),
                                                    QStringLiteral(R"({"Fam":"%1"})").arg(fam).toUtf8());
                        // The expected value moves on only when the server confirmed the update.
                        if (a.status != 200)
                            fail(t, i, QStringLiteral("update: %1").arg(a.status));
                        else
                            it->second = fam;
                    } else if (op < 8) { // read back
                        // No other client writes this row, so the read must give this client's
                        // last confirmed value.
                        auto it = std::next(mine.begin(), long(next() % mine.size()));
                        const WireAnswer a = c.call("GET", "/root/Recs/" + QByteArray::number(it->first));
                        const QString fam = QJsonDocument::fromJson(a.body).object().value("Fam").toString();
                        if (a.status != 200 || fam != it->second)
                            fail(t, i,
                                 QStringLiteral("read: %1 %2 != %3").arg(a.status).arg(fam, it->second));
                    } else if (op < 9) { // list its own rows
                        const WireAnswer a = c.sql("SELECT ID FROM Recs WHERE Polis=:('" + polis + "'):");
                        // Only the ID column is selected, so the key occurs once per row and
                        // counting it counts the rows.
                        const qsizetype n = a.body.count("\"ID\"");
                        if (a.status != 200 || n != qsizetype(mine.size()))
                            fail(t, i,
                                 QStringLiteral("list: %1, %2 rows of %3")
                                     .arg(a.status)
                                     .arg(n)
                                     .arg(mine.size()));
                    } else { // a batch of two adds
                        const QString f1 = QStringLiteral("B%1-%2a").arg(t).arg(i),
                                      f2 = QStringLiteral("B%1-%2b").arg(t).arg(i);
                        const WireAnswer a = c.call(
                            "PUT", "/root/Recs/Batch",
                            QStringLiteral(
                                R"({"Recs":["automaticTransactionPerRow",100,"POST",{"Fam":"%1","Polis":"%3"},"POST",{"Fam":"%2","Polis":"%3"}]})")
                                .arg(f1, f2, QString::fromLatin1(polis))
                                .toUtf8());
                        // The answer is an array of new IDs in the order of the adds: the first
                        // belongs to f1, the second to f2.
                        const QJsonArray ids = QJsonDocument::fromJson(a.body).array();
                        if (a.status != 200 || ids.size() != 2 || ids[0].toInteger() <= 0 ||
                            ids[1].toInteger() <= 0) {
                            fail(t, i,
                                 QStringLiteral("batch: %1 %2").arg(a.status).arg(QString::fromUtf8(a.body)));
                            continue;
                        }
                        mine[ids[0].toInteger()] = f1;
                        mine[ids[1].toInteger()] = f2;
                    }
                }
            });
        }
        // After the joins no thread is left, so errors and expected can be read without the lock.
        for (auto& th : threads)
            th.join();
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));

        WireClient check(server->host(), server->port());
        QVERIFY(check.login("Admin", hash));
        qsizetype total = 0;
        for (int t = 0; t < kThreads; ++t) {
            const WireAnswer a =
                check.sql("SELECT ID,Fam FROM Recs WHERE Polis='T" + QByteArray::number(t) + "' ORDER BY ID");
            QCOMPARE(a.status, 200);
            std::map<long long, QString> stored;
            for (const QJsonValue& v : QJsonDocument::fromJson(a.body).array())
                stored[v.toObject().value("ID").toInteger()] = v.toObject().value("Fam").toString();
            // Map equality covers IDs and values together: a lost row, an extra one and a stale
            // Fam each break it.
            QVERIFY2(stored == expected[size_t(t)], qPrintable(QStringLiteral("client %1").arg(t)));
            total += qsizetype(stored.size());
        }
        // Counts the whole table, so a row stored under some other Polis, which the selects above
        // would miss, shows up too. The body is compared as exact text, final newline included.
        QCOMPARE(check.sql("SELECT count(*) AS n FROM Recs").body,
                 "[{\"n\":" + QByteArray::number(total) + "}]\n");
    }
};

// Runs the slots under a QCoreApplication, without a GUI. The moc include after it is needed
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestServerConcurrency)
#include "test_server_concurrency.moc"
