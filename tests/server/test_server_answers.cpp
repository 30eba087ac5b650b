// List answers: one answer's size is capped with a clear error, and a repeated SELECT answered
// from the cache is never older than the last write, by any path, nor given to other rights.
#include <QtTest>

#include <functional>
#include <memory>
#include <string>

#include "Compression.h"
#include "TestServer.h"
#include "WireClient.h"
#include "model/AuthCrypto.h"

namespace {
const QByteArray kHash = AuthCrypto::PasswordHashHexa(QStringLiteral("pw"));
const QByteArray kMoList = "SELECT ID,Name FROM MO ORDER BY ID";

// n rows of {"i":…,"t":"…"} from a recursive CTE: about 45 bytes a row.
QByteArray rowsSql(int n) {
    return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" + QByteArray::number(n) +
           ") SELECT i, 'abcdefghijklmnopqrstuvwxyz' AS t FROM n";
}
} // namespace

class TestServerAnswers : public QObject {
    Q_OBJECT
    std::unique_ptr<TestServer> m_server;
    std::unique_ptr<WireClient> m_admin, m_user;

    std::unique_ptr<WireClient> login(const QByteArray& who) {
        auto c = std::make_unique<WireClient>(m_server->host(), m_server->port());
        if (!c->login(who, kHash)) return nullptr;
        return c;
    }

  private slots:
    void initTestCase() {
        // A 1 MB cap so that a test answer crosses it quickly; with bodies of 1 MB at most, no
        // single value may be longer either.
        m_server = TestServer::startInit(QStringLiteral("Admin"), kHash,
                                         {QStringLiteral("--max-answer"), QStringLiteral("1048576"),
                                          QStringLiteral("--max-body"), QStringLiteral("1048576")});
        QVERIFY2(m_server, qPrintable(TestServer::lastError()));
        m_admin = login("Admin");
        QVERIFY(m_admin);
        const QByteArray user = "{\"LogonName\":\"U\",\"DisplayName\":\"U\",\"PasswordHashHexa\":\"" + kHash +
                                "\",\"GroupRights\":3,\"MO\":2}";
        QCOMPARE(m_admin->call("POST", "/root/User", user).status, 201);
        m_user = login("U");
        QVERIFY(m_user);
        for (const char* name : {"MO-1", "MO-2"})
            QCOMPARE(m_admin->call("POST", "/root/MO", "{\"Name\":\"" + QByteArray(name) + "\"}").status,
                     201);
    }

    void answerSizeCap() {
        const WireAnswer below = m_admin->sql(rowsSql(20000)); // about 0.9 MB
        QCOMPARE(below.status, 200);
        QVERIFY(below.body.size() > 800000 && below.body.size() <= 1048576);
        QVERIFY(below.body.endsWith("}]\n"));

        const WireAnswer above = m_admin->sql(rowsSql(1000000)); // about 45 MB
        QCOMPARE(above.status, 413);
        const QJsonObject error = QJsonDocument::fromJson(above.body).object();
        QCOMPARE(error.value("errorCode").toInt(), 413);
        QVERIFY2(error.value("errorText").toString().contains("Answer too large: over 1048576 bytes"),
                 above.body.constData());
        // One value of 2.6 MB in a single row: refused while SQLite builds it.
        const WireAnswer value =
            m_admin->sql("WITH RECURSIVE s(x) AS (SELECT 'abcdefghij' UNION ALL SELECT x||x FROM s "
                         "WHERE length(x)<2000000) SELECT x FROM s WHERE length(x)>=2000000");
        QCOMPARE(value.status, 413);
        QCOMPARE(m_admin->sql(kMoList).status, 200); // and the server goes on answering
    }

    // Every path that writes, each after the list was read (and so cached): the list read again
    // must be what a statement never read before answers.
    void writesDropCachedAnswers_data() {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");
        const QByteArray users = "SELECT ID,LogonName,MO FROM User ORDER BY ID";
        QTest::newRow("REST add") << kMoList << QByteArray("POST") << QByteArray("/root/MO")
                                  << QByteArray(R"({"Name":"added"})");
        QTest::newRow("REST update") << kMoList << QByteArray("PUT") << QByteArray("/root/MO/1")
                                     << QByteArray(R"({"Name":"renamed"})");
        QTest::newRow("REST delete") << kMoList << QByteArray("DELETE") << QByteArray("/root/MO/3")
                                     << QByteArray();
        QTest::newRow("set by name") << kMoList << QByteArray("PUT")
                                     << QByteArray("/root/MO?setname=Name&set=set&wherename=ID&where=2")
                                     << QByteArray();
        QTest::newRow("batch") << kMoList << QByteArray("PUT") << QByteArray("/root/MO/Batch")
                               << QByteArray(R"({"MO":["POST",{"Name":"b1"},"PUT",{"ID":1,"Name":"b2"}]})");
        QTest::newRow("root batch") << kMoList << QByteArray("PUT") << QByteArray("/root/Batch")
                                    << QByteArray(R"(["POST@MO",{"Name":"rb"}])");
        QTest::newRow("SQL") << kMoList << QByteArray("POST") << QByteArray("/root")
                             << QByteArray("UPDATE MO SET Name='sql' WHERE ID=2");
        // Deleting an MO clears the User references to it: a User list is dropped too.
        QTest::newRow("reference in another table")
            << users << QByteArray("DELETE") << QByteArray("/root/MO/2") << QByteArray();
        QTest::newRow("delete where")
            << kMoList << QByteArray("DELETE") << QByteArray("/root/MO?where=Name='b1'") << QByteArray();
    }
    void writesDropCachedAnswers() {
        QFETCH(QByteArray, list);
        QFETCH(QByteArray, verb);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        const WireAnswer before = m_admin->sql(list);
        QCOMPARE(before.status, 200);
        QCOMPARE(m_admin->sql(list).body, before.body);       // served again, now from the cache
        const QByteArray userBefore = m_user->sql(list).body; // the User group's own answer, or refusal
        QCOMPARE(m_user->sql(list).body, userBefore);
        const WireAnswer w = m_admin->call(verb, target, body);
        QVERIFY2(w.status == 200 || w.status == 201, w.body.constData());
        const WireAnswer after = m_admin->sql(list);
        QCOMPARE(after.body, m_admin->sql(list + " ").body);
        QVERIFY(after.body != before.body);
        QCOMPARE(m_user->sql(list).body, m_user->sql(list + " ").body);
        if (!userBefore.startsWith("{")) QCOMPARE(m_user->sql(list).body, after.body);
    }

    // A transaction's own reads see its writes; other sessions, with the same rights or not, see
    // the state before it until its END, and then the new one.
    void transactionEndDropsCachedAnswers() {
        std::unique_ptr<WireClient> other = login("Admin");
        QVERIFY(other);
        const QByteArray before = m_admin->sql(kMoList).body;
        QCOMPARE(other->sql(kMoList).body, before);
        QCOMPARE(m_admin->call("BEGIN", "/root").status, 200);
        QCOMPARE(m_admin->call("POST", "/root/MO", R"({"Name":"in transaction"})").status, 201);
        const QByteArray inside = m_admin->sql(kMoList).body;
        QVERIFY(inside.contains("in transaction"));
        QCOMPARE(other->sql(kMoList).body, before);
        QCOMPARE(m_user->sql(kMoList).body, before);
        QCOMPARE(m_admin->call("END", "/root").status, 200);
        QCOMPARE(other->sql(kMoList).body, inside);
        QCOMPARE(m_user->sql(kMoList).body, inside);
        QCOMPARE(m_admin->sql(kMoList).body, inside);

        // Rolled back: the answer from before it stays right.
        QCOMPARE(m_admin->call("BEGIN", "/root").status, 200);
        QCOMPARE(m_admin->call("POST", "/root/MO", R"({"Name":"aborted"})").status, 201);
        QVERIFY(m_admin->sql(kMoList).body.contains("aborted"));
        QCOMPARE(other->sql(kMoList).body, inside);
        QCOMPARE(m_admin->call("ABORT", "/root").status, 200);
        QCOMPARE(other->sql(kMoList).body, inside);
        QCOMPARE(m_admin->sql(kMoList).body, inside);
    }

    // An answer cached for one group is not what another group with other rights gets.
    void cachedAnswerKeepsRights() {
        const QByteArray users = "SELECT ID,LogonName FROM User ORDER BY ID";
        const WireAnswer admin = m_admin->sql(users);
        QCOMPARE(admin.status, 200);
        QCOMPARE(m_admin->sql(users).body, admin.body);
        QCOMPARE(m_user->sql(users).status, 405);
        const QByteArray joined = "SELECT m.Name FROM MO m JOIN User u ON u.MO=m.ID";
        QCOMPARE(m_admin->sql(joined).status, 200);
        QCOMPARE(m_user->sql(joined).status, 405);
    }

    // A cached answer compressed for a client that asks: the same bytes as the plain one, and
    // the new ones after a write.
    void compressedCachedAnswers_data() {
        QTest::addColumn<QByteArray>("encoding");
        QTest::newRow("synlz") << QByteArray("synlz");
        QTest::newRow("gzip") << QByteArray("gzip");
    }
    void compressedCachedAnswers() {
        QFETCH(QByteArray, encoding);
        const QByteArray list = "SELECT ID,Name,'" + QByteArray(1200, 'p') + "' AS Pad FROM MO ORDER BY ID";
        auto packedList = [&] {
            const WireAnswer a =
                m_admin->raw("GET", m_admin->sign("/root"), list, {{"Accept-Encoding", encoding}});
            std::string plain;
            if (a.status != 200 || a.header("Content-Encoding") != encoding)
                return QByteArray("not compressed");
            const std::string packed = a.body.toStdString();
            const bool ok = encoding == "synlz" ? orvista::server::SynLZDecompress(packed, 1 << 20, plain)
                                                : orvista::server::GzipDecompress(packed, 1 << 20, plain);
            return ok ? QByteArray::fromStdString(plain) : QByteArray("undecodable");
        };
        const QByteArray plain = m_admin->sql(list).body;
        QCOMPARE(packedList(), plain);
        QCOMPARE(packedList(), plain);
        QCOMPARE(m_admin->call("POST", "/root/MO", R"({"Name":"packed"})").status, 201);
        const QByteArray after = packedList();
        QVERIFY(after.contains("packed"));
        QCOMPARE(after, m_admin->sql(list).body);
    }

    // Statements whose answer changes without a write are run every time.
    void volatileStatementsNotCached() {
        const QByteArray sql = "SELECT random() AS r FROM MO LIMIT 1";
        const WireAnswer a = m_admin->sql(sql), b = m_admin->sql(sql);
        QCOMPARE(a.status, 200);
        QVERIFY(a.body != b.body);
    }

    void cleanupTestCase() {
        m_admin.reset();
        m_user.reset();
        m_server.reset();
    }
};

QTEST_GUILESS_MAIN(TestServerAnswers)

#include "test_server_answers.moc"
