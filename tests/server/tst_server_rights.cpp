// Access rights of the four default groups, enforced for REST verbs, batch rows and SQL. Unlike
// the reference, every table a statement reads is checked (joins and sub-queries too), and the
// password hash column is visible to the Admin group only.
#include <QtTest>

#include <map>
#include <memory>

#include "TestServer.h"
#include "WireClient.h"

namespace {
// The same hash is used for all four users, so as() can log any of them in by name alone.
const QByteArray kHash = AuthCrypto::PasswordHashHexa(QStringLiteral("pw"));
}

// Slots run in the order they are declared, and these rely on it: initTestCase creates the users
// and the first rows, cases() sends the table of requests, and refusedBatchWritesNothing looks
// afterwards for traces. They share one server, so a change made by one data row is seen by the
// next.
class TestServerRights : public QObject {
    Q_OBJECT
    std::unique_ptr<TestServer> m_server;
    std::map<QByteArray, std::unique_ptr<WireClient>> m_clients;

    // Logs a user in on first use and returns the same session afterwards. The map holds pointers,
    // so a reference stays valid while other users are added, as refusedBatchWritesNothing needs.
    // Failure ends in qFatal because QVERIFY does a plain return, which cannot compile in a
    // function that returns a reference.
    WireClient& as(const QByteArray& who) {
        auto& c = m_clients[who];
        if (!c) {
            c = std::make_unique<WireClient>(m_server->host(), m_server->port());
            if (!c->login(who, kHash)) qFatal("login %s failed", who.constData());
        }
        return *c;
    }

private slots:
    void initTestCase() {
        m_server = TestServer::startInit(QStringLiteral("Admin"), kHash);
        QVERIFY2(m_server, qPrintable(TestServer::lastError()));
        WireClient& admin = as("Admin");
        // The loop gives Supervisor GroupRights 2, User 3 and Guest 4, so the order of the names
        // decides who gets which rights.
        int group = 2;
        for (const char* name : {"Supervisor", "User", "Guest"}) {
            const QByteArray body = QStringLiteral(R"({"LogonName":"%1","DisplayName":"%1","PasswordHashHexa":"%2","GroupRights":%3})")
                                        .arg(QLatin1String(name), QLatin1String(kHash))
                                        .arg(group++)
                                        .toUtf8();
            QCOMPARE(admin.call("POST", "/root/User", body).status, 201);
        }
        QCOMPARE(admin.call("POST", "/root/MO", R"({"Name":"MO-1"})").status, 201);
        QCOMPARE(admin.call("POST", "/root/Recs", R"({"Fam":"A","MO":1})").status, 201);
    }

    void cases_data() {
        QTest::addColumn<QByteArray>("who");
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer"); // exact body when not empty

        // Both statements start from Recs, which Guest may read, so a check of the first table
        // alone would answer 200. The 405 for User and Guest comes from the table named further
        // on.
        const QByteArray recsJoinUser = "SELECT r.ID FROM Recs r JOIN User u ON u.MO = r.MO";
        const QByteArray recsSubUser = "SELECT ID FROM Recs WHERE MO NOT IN (SELECT ID FROM User)";
        const QByteArray hashSql = "SELECT PasswordHashHexa FROM User WHERE ID=1";
        struct Row {
            const char* action;
            QByteArray verb, target, body;
            int admin, supervisor, user, guest;
        };
        // Reading a closed table gives 405, writing to one 403, and SQL that the group, or
        // everyone, may not run 400. The four numbers stand in the order of who[] below. Allowed
        // requests change little: ID 999 and ID<0 match no row, and user X is added once because
        // only Admin gets through.
        const Row rows[] = {
            {"read Recs", "GET", "/root/Recs/1", {}, 200, 200, 200, 200},
            {"list Recs", "GET", "/root/Recs", {}, 200, 200, 200, 200},
            {"select Recs", "GET", "/root", "SELECT ID FROM Recs", 200, 200, 200, 200},
            {"add Recs", "POST", "/root/Recs", R"({"Fam":"N"})", 201, 201, 201, 403},
            {"update Recs", "PUT", "/root/Recs/1", R"({"Im":"B"})", 200, 200, 200, 403},
            {"delete Recs", "DELETE", "/root/Recs/999", {}, 200, 200, 200, 403},
            {"delete Recs by where", "DELETE", "/root/Recs?where=ID%3D999", {}, 200, 200, 200, 403},
            {"batch Recs", "PUT", "/root/Recs/Batch", R"({"Recs":["POST",{"Fam":"B"}]})", 200, 200, 200, 403},
            {"read User", "GET", "/root/User/1", {}, 200, 200, 405, 405},
            {"read AuthGroup", "GET", "/root/AuthGroup/1", {}, 200, 200, 405, 405},
            {"select User", "GET", "/root", "SELECT ID FROM User", 200, 200, 405, 405},
            {"join into User", "GET", "/root", recsJoinUser, 200, 200, 405, 405},
            {"sub-query into User", "GET", "/root", recsSubUser, 200, 200, 405, 405},
            {"sub-query into AuthGroup in a column", "GET", "/root",
             "SELECT ID, (SELECT Ident FROM AuthGroup LIMIT 1) AS g FROM MO", 200, 200, 405, 405},
            {"schema table", "GET", "/root", "SELECT name FROM sqlite_master", 200, 405, 405, 405},
            {"write AuthGroup", "PUT", "/root/AuthGroup/4", R"({"SessionTimeout":61})", 200, 403, 403, 403},
            {"add User", "POST", "/root/User", R"({"LogonName":"X","PasswordHashHexa":"00"})", 201, 403, 403, 403},
            {"batch into AuthGroup", "PUT", "/root/Batch", R"(["POST@MO",{"Name":"ok"},"PUT@AuthGroup",{"RowID":4,"SessionTimeout":1}])",
             200, 403, 403, 403},
            {"select without table", "GET", "/root", "SELECT date('now') AS d", 200, 200, 405, 405},
            {"update by SQL", "POST", "/root", "UPDATE MO SET Name='x' WHERE ID<0", 200, 400, 400, 400},
            {"update by GET SQL", "GET", "/root", "UPDATE MO SET Name='x' WHERE ID<0", 200, 400, 400, 400},
            {"pragma by GET SQL", "GET", "/root", "PRAGMA table_info(User)", 200, 400, 400, 400},
            {"attach", "POST", "/root", "ATTACH DATABASE '/tmp/orvista-attack.db' AS x", 400, 400, 400, 400},
            {"vacuum into a file", "POST", "/root", "VACUUM INTO '/tmp/orvista-attack.db'", 400, 400, 400, 400},
            {"SQL in the URL", "GET", "/root?sql=SELECT%20ID%20FROM%20MO", {}, 200, 200, 200, 400},
            {"two statements", "GET", "/root", "SELECT ID FROM MO; DELETE FROM MO", 400, 400, 400, 400},
        };
        const char* who[] = {"Admin", "Supervisor", "User", "Guest"};
        for (const Row& r : rows) {
            // Each row becomes four tests, such as "Guest: read User" with 405. The empty answer
            // makes cases() leave the body of a successful request unchecked.
            const int expected[] = {r.admin, r.supervisor, r.user, r.guest};
            for (int g = 0; g < 4; ++g)
                QTest::addRow("%s: %s", who[g], r.action)
                    << QByteArray(who[g]) << r.verb << r.target << r.body << expected[g] << QByteArray();
        }
        // The hash column: Admin only, the others read null.
        const QByteArray hashAnswer = "[{\"PasswordHashHexa\":\"" + kHash + "\"}]\n";
        QTest::addRow("Admin: hash by SQL") << QByteArray("Admin") << QByteArray("GET") << QByteArray("/root") << hashSql << 200
                                            << hashAnswer;
        QTest::addRow("Supervisor: hash by SQL") << QByteArray("Supervisor") << QByteArray("GET") << QByteArray("/root") << hashSql
                                                 << 200 << QByteArray("[{\"PasswordHashHexa\":null}]\n");
        // The column reads as null for a Supervisor inside the condition too, and null = 'text' is
        // never true in SQL. Even the correct hash finds no row, so a guess cannot be confirmed
        // this way.
        QTest::addRow("Supervisor: hash in WHERE matches nothing")
            << QByteArray("Supervisor") << QByteArray("GET") << QByteArray("/root")
            << QByteArray("SELECT ID FROM User WHERE PasswordHashHexa='" + kHash + "'") << 200
            << QByteArray("{\"fieldCount\":1,\"values\":[\"ID\"],\"rowCount\":0}\n");
    }

    void cases() {
        QFETCH(QByteArray, who);
        QFETCH(QByteArray, verb);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        const WireAnswer a = as(who).call(verb, target, body);
        QVERIFY2(a.status == status, qPrintable(QStringLiteral("status %1: %2").arg(a.status).arg(QString::fromUtf8(a.body))));
        if (!answer.isEmpty()) QCOMPARE(a.body, answer);
        if (status == 403) QCOMPARE(a.body, QByteArray("{\r\n\"errorCode\":403,\r\n\"errorText\":\"Forbidden\"\r\n}"));
        if (status == 405) QCOMPARE(a.body, QByteArray("{\r\n\"errorCode\":405,\r\n\"errorText\":\"Method Not Allowed\"\r\n}"));
    }

    void refusedBatchWritesNothing() {
        WireClient& sup = as("Supervisor");
        // The forbidden POST@User comes second, so a server that wrote entries as it met them
        // would leave the MO row "never" behind and the two listings would differ.
        const QByteArray before = as("Admin").sql("SELECT ID,Name FROM MO ORDER BY ID").body;
        QCOMPARE(sup.call("PUT", "/root/Batch", R"(["POST@MO",{"Name":"never"},"POST@User",{"LogonName":"Z"}])").status, 403);
        QCOMPARE(as("Admin").sql("SELECT ID,Name FROM MO ORDER BY ID").body, before);
        // The ATTACH and VACUUM INTO rows of cases() name this path and have already run; their
        // 400 must not come after the file was made.
        QVERIFY(!QFile::exists("/tmp/orvista-attack.db"));
    }

    void cleanupTestCase() {
        m_clients.clear();
        m_server.reset();
    }
};

// The Q_OBJECT class is defined in this .cpp, so its moc output is included below it. The GUILESS
// variant needs no display.
QTEST_GUILESS_MAIN(TestServerRights)
#include "tst_server_rights.moc"
