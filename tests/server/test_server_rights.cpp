// Access rights of the four default groups, enforced for REST verbs, batch rows and SQL. Unlike
// the reference, every table a statement reads is checked (joins and sub-queries too), only the
// usual SQL functions may be called, no group reads the password hash, and an account past its
// end date is refused.
#include <QtTest>

#include <map>
#include <memory>

#include "TestServer.h"
#include "WireClient.h"
#include "model/AuthCrypto.h"
#include "model/uClientAppConst.h"

namespace {
// The accounts made in initTestCase() and addAccount() share this one hash, so as() can sign any
// of them in, and the hash tests know exactly which text must not turn up in an answer.
const QByteArray kHash = AuthCrypto::PasswordHashHexa(QStringLiteral("pw"));
}

// Qt Test runs the private slots in the order they are declared, with initTestCase() first and
// cleanupTestCase() last, and a slot named with _data supplies the rows of its namesake. All slots
// share one server and its database, so rows written by one are seen by the next. Tests therefore
// compare with a snapshot taken beforehand, or make accounts of their own, instead of assuming
// fixed contents.
class TestServerRights : public QObject {
    Q_OBJECT
    std::unique_ptr<TestServer> m_server;
    // Signed-in clients by login name, filled by as() on first use and kept, so the many rows of
    // cases() reuse one session per group.
    std::map<QByteArray, std::unique_ptr<WireClient>> m_clients;
    // Number appended to login names, shared by hashUpdates() and sessionsEndWithTheirAccount()
    // and never reset, so that no two of their rows ask for the same name.
    int m_accounts = 0;

    // A User-group account with the test's password; its ID.
    long long addAccount(const QByteArray& login, const QByteArray& dateE) {
        // Group 3 is the one initTestCase() gives to the "User" account. The closing brace is left
        // off here so that DateE can still be appended; the POST below adds it.
        QByteArray body =
            QStringLiteral(R"({"LogonName":"%1","DisplayName":"x","PasswordHashHexa":"%2","GroupRights":3)")
                .arg(QLatin1String(login), QLatin1String(kHash))
                .toUtf8();
        // An empty dateE leaves the field out altogether, which makes an account with no end date
        // instead of one with an empty date.
        if (!dateE.isEmpty()) body += ",\"DateE\":\"" + dateE + "\"";
        const WireAnswer a = as("Admin").call("POST", "/root/User", body + '}');
        // The new ID is the last path segment of the Location header, so a value ending in /User/7
        // gives 7. A refused POST or a segment that is no number gives 0, which is why callers
        // check for an ID above 0.
        return a.status == 201 ? a.header("Location").split('/').last().toLongLong() : 0;
    }

    // Works only for accounts whose password hash is kHash. A failed login ends the whole run
    // through qFatal, since a helper that returns a reference has no way to fail a single test.
    WireClient& as(const QByteArray& who) {
        // The lookup inserts an empty pointer for an unknown name, so a null here means first use.
        // As c is a reference into the map, the assignment below fills that same entry.
        auto& c = m_clients[who];
        if (!c) {
            c = std::make_unique<WireClient>(m_server->host(), m_server->port());
            if (!c->login(who, kHash)) qFatal("login %s failed", who.constData());
        }
        return *c;
    }

  private slots:
    void initTestCase() {
        m_server =
            TestServer::startInit(QStringLiteral("Admin"), kHash,
                                  {QStringLiteral("--signin-max-delay"),
                                   QStringLiteral("0")}); // its wrong passwords test rights, not pauses
        // Stops here with the server's own error text; without a running server the later calls
        // would dereference a null pointer.
        QVERIFY2(m_server, qPrintable(TestServer::lastError()));
        WireClient& admin = as("Admin");
        // The administrator's role, so that what is refused here is the group's doing; what each
        // role may write is test_server_roles'.
        int group = 2;
        // The counter runs along with the names: Supervisor gets group 2, User 3 and Guest 4.
        // Admin already exists, made by startInit().
        for (const char* name : {"Supervisor", "User", "Guest"}) {
            const QByteArray body =
                QStringLiteral(
                    R"({"LogonName":"%1","DisplayName":"%1","PasswordHashHexa":"%2","GroupRights":%3,"Role":%4})")
                    .arg(QLatin1String(name), QLatin1String(kHash))
                    .arg(group++)
                    .arg(QString::number(int(urAdmin)))
                    .toUtf8();
            QCOMPARE(admin.call("POST", "/root/User", body).status, 201);
        }
        // The first MO and Recs rows. Later tests address them as ID 1, for instance /root/Recs/1
        // in cases() and /root/MO/1 in sessionsEndWithTheirAccount(), so neither may be removed on
        // the way.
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

        // Both statements start from Recs, which the User and Guest groups may read, and reach
        // User only in the join or the sub-query. A check that stopped at the first table would
        // answer 200 instead of the 405 expected below.
        const QByteArray recsJoinUser = "SELECT r.ID FROM Recs r JOIN User u ON u.MO = r.MO";
        const QByteArray recsSubUser = "SELECT ID FROM Recs WHERE MO NOT IN (SELECT ID FROM User)";
        // Kept to one ID so that the answer is a single row and its whole body can be compared.
        const QByteArray hashSql = "SELECT PasswordHashHexa FROM User WHERE ID=1";
        struct Row {
            const char* action;
            QByteArray verb, target, body;
            // Expected statuses, in the same order as who[] below; the two must be changed
            // together.
            int admin, supervisor, user, guest;
        };
        // In this table 403 goes with refused REST writes, 405 with refused reads, and 400 with
        // SQL that is refused as a statement. Targets such as ID 999 or ID<0 match no row, so the
        // status depends on rights alone and the data stays as it was for the rows that follow.
        const Row rows[] = {
            {"read Recs", "GET", "/root/Recs/1", {}, 200, 200, 200, 200},
            {"list Recs", "GET", "/root/Recs", {}, 200, 200, 200, 200},
            {"select Recs", "GET", "/root", "SELECT ID FROM Recs", 200, 200, 200, 200},
            {"add Recs", "POST", "/root/Recs", R"({"Fam":"N"})", 201, 201, 201, 403},
            {"update Recs", "PUT", "/root/Recs/1", R"({"Im":"B"})", 200, 200, 200, 403},
            {"delete Recs", "DELETE", "/root/Recs/999", {}, 200, 200, 200, 403},
            // Many rows by one condition: the Admin group's alone.
            {"delete Recs by where", "DELETE", "/root/Recs?where=ID%3D999", {}, 200, 403, 403, 403},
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
            {"add User", "POST", "/root/User", R"({"LogonName":"X","PasswordHashHexa":"00"})", 201, 403, 403,
             403},
            {"batch into AuthGroup", "PUT", "/root/Batch",
             R"(["POST@MO",{"Name":"ok"},"PUT@AuthGroup",{"RowID":4,"SessionTimeout":1}])", 200, 403, 403,
             403},
            {"select without table", "GET", "/root", "SELECT date('now') AS d", 200, 200, 405, 405},
            {"update by SQL", "POST", "/root", "UPDATE MO SET Name='x' WHERE ID<0", 200, 400, 400, 400},
            {"update by GET SQL", "GET", "/root", "UPDATE MO SET Name='x' WHERE ID<0", 200, 400, 400, 400},
            {"pragma by GET SQL", "GET", "/root", "PRAGMA table_info(User)", 200, 400, 400, 400},
            {"attach", "POST", "/root", "ATTACH DATABASE '/tmp/orvista-attack.db' AS x", 400, 400, 400, 400},
            {"vacuum into a file", "POST", "/root", "VACUUM INTO '/tmp/orvista-attack.db'", 400, 400, 400,
             400},
            {"SQL in the URL", "GET", "/root?sql=SELECT%20ID%20FROM%20MO", {}, 200, 200, 200, 400},
            {"two statements", "GET", "/root", "SELECT ID FROM MO; DELETE FROM MO", 400, 400, 400, 400},
            {"the usual functions", "GET", "/root",
             "SELECT count(*) AS n, min(ID) AS a, max(ID) AS b, upper(substr(Name, 1, 2)) AS s, date('now') "
             "AS d, "
             "ifnull(NULL, 1) AS i, length(Name) AS l FROM MO",
             200, 200, 200, 200},
            // One form answers a library address, the other overwrites a tokenizer pointer.
            {"tokenizer address", "GET", "/root", "SELECT fts3_tokenizer('simple') AS p FROM MO", 400, 400,
             400, 400},
            {"tokenizer overwrite", "GET", "/root",
             "SELECT fts3_tokenizer('simple', x'4141414141414141') AS p FROM MO", 400, 400, 400, 400},
            {"extension", "GET", "/root", "SELECT load_extension('/nonexistent') AS x FROM MO", 400, 400, 400,
             400},
            {"library details", "GET", "/root", "SELECT sqlite_compileoption_get(0) AS o FROM MO", 400, 400,
             400, 400},
            {"refused function by SQL", "POST", "/root",
             "UPDATE MO SET Name=fts3_tokenizer('simple') WHERE ID<0", 400, 400, 400, 400},
            {"schema written through writable_schema", "POST", "/root",
             "PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql=sql WHERE name='MO'", 400, 400, 400,
             400},
        };
        const char* who[] = {"Admin", "Supervisor", "User", "Guest"};
        for (const Row& r : rows) {
            // Turns the four named fields into an array that can be indexed by group, so one table
            // line becomes four test rows. "add Recs" gives "Admin: add Recs" expecting 201 and,
            // at index 3, "Guest: add Recs" expecting 403.
            const int expected[] = {r.admin, r.supervisor, r.user, r.guest};
            for (int g = 0; g < 4; ++g)
                QTest::addRow("%s: %s", who[g], r.action)
                    << QByteArray(who[g]) << r.verb << r.target << r.body << expected[g] << QByteArray();
        }
        // The hash column reads null, for the Admin group too.
        for (const char* reader : {"Admin", "Supervisor"}) {
            // Status 200 with a null in place of the value: the column is withheld, the statement
            // is not refused.
            QTest::addRow("%s: hash by SQL", reader)
                << QByteArray(reader) << QByteArray("GET") << QByteArray("/root") << hashSql << 200
                << QByteArray("[{\"PasswordHashHexa\":null}]\n");
            // kHash is the hash these accounts really have, so a comparison against the stored
            // value would return rows. Zero rows shows that the condition sees null as well, and
            // that a guess cannot be confirmed through WHERE.
            QTest::addRow("%s: hash in WHERE matches nothing", reader)
                << QByteArray(reader) << QByteArray("GET") << QByteArray("/root")
                << QByteArray("SELECT ID FROM User WHERE PasswordHashHexa='" + kHash + "'") << 200
                << QByteArray("{\"fieldCount\":1,\"values\":[\"ID\"],\"rowCount\":0}\n");
        }
    }

    void cases() {
        QFETCH(QByteArray, who);
        QFETCH(QByteArray, verb);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        // The session is the one cached for the group, so a row must not end it or change the
        // account behind it.
        const WireAnswer a = as(who).call(verb, target, body);
        // Puts the server's answer into the failure message, where a plain comparison would show
        // only two numbers.
        QVERIFY2(a.status == status,
                 qPrintable(QStringLiteral("status %1: %2").arg(a.status).arg(QString::fromUtf8(a.body))));
        if (!answer.isEmpty()) QCOMPARE(a.body, answer);
        // Refused by the group's rights as the reference words it, or by the role's in the window's words.
        if (status == 403)
            QVERIFY2(a.body == QByteArray("{\r\n\"errorCode\":403,\r\n\"errorText\":\"Forbidden\"\r\n}") ||
                         a.body.contains("Нет прав на изменение"),
                     a.body.constData());
        // A refused read has just one wording, whatever table was asked for, so the answer does
        // not tell which table caused it.
        if (status == 405)
            QCOMPARE(a.body,
                     QByteArray("{\r\n\"errorCode\":405,\r\n\"errorText\":\"Method Not Allowed\"\r\n}"));
    }

    // A batch must be refused as a whole. Here the row for User is what the Supervisor group may
    // not write, and it comes second, so an implementation that wrote row by row would already
    // have stored "never".
    void refusedBatchWritesNothing() {
        WireClient& sup = as("Supervisor");
        // A snapshot, since cases() has already added rows to MO. ORDER BY keeps the text
        // comparable between the two reads.
        const QByteArray before = as("Admin").sql("SELECT ID,Name FROM MO ORDER BY ID").body;
        QCOMPARE(
            sup.call("PUT", "/root/Batch", R"(["POST@MO",{"Name":"never"},"POST@User",{"LogonName":"Z"}])")
                .status,
            403);
        QCOMPARE(as("Admin").sql("SELECT ID,Name FROM MO ORDER BY ID").body, before);
        // The file named by the ATTACH and VACUUM INTO rows of cases(). The check says something
        // only after those rows have run, so this slot has to stay below cases().
        QVERIFY(!QFile::exists("/tmp/orvista-attack.db"));
    }

    // An overwritten tokenizer pointer made the next FTS3 table crash the server.
    void fts3TablesStillWork() {
        WireClient& admin = as("Admin");
        // Admin may select without a table, as the date('now') row of cases() shows, so the 400
        // here is due to the function.
        QCOMPARE(admin.sql("SELECT fts3_tokenizer('simple', x'4141414141414141') AS p").status, 400);
        // With no tokenizer named, FTS3 takes "simple", the very one the refused statement tried
        // to replace. Creating, filling and reading the table therefore goes through that pointer.
        QCOMPARE(admin.call("POST", "/root", "CREATE VIRTUAL TABLE Notes USING fts3(t)").status, 200);
        QCOMPARE(admin.call("POST", "/root", "INSERT INTO Notes(t) VALUES('first note')").status, 200);
        QCOMPARE(admin.sql("SELECT count(*) AS n FROM Notes").body, QByteArray("[{\"n\":1}]\n"));
        QCOMPARE(admin.call("POST", "/root", "DROP TABLE Notes").status, 200);
        // A last ordinary request shows that the process is still there and answering after the
        // table is gone.
        QCOMPARE(admin.raw("GET", "/root/Timestamp").status, 200);
    }

    // Every way an Admin might get at a stored hash answers without it.
    void hashIsReadByNoPath_data() {
        // The steps of a row run in order on one session and hashIsReadByNoPath() expects 200 from
        // each, so a row may set up an object, read through it and drop it again.
        QTest::addColumn<QList<QByteArrayList>>("steps"); // {verb, target, body}, all by Admin
        const auto sql = [](const QByteArray& select) { return QByteArrayList{"GET", "/root", select}; };
        const auto exec = [](const QByteArray& statement) {
            return QByteArrayList{"POST", "/root", statement};
        };
        QTest::newRow("record") << QList<QByteArrayList>{{"GET", "/root/User/1", {}}};
        QTest::newRow("list") << QList<QByteArrayList>{{"GET", "/root/User?select=*", {}}};
        QTest::newRow("every column") << QList<QByteArrayList>{sql("SELECT * FROM User")};
        // hex() answers the character codes of the text, not the text itself, so "a" would come
        // back as 61. That is why hashIsReadByNoPath() also looks for the hex form of kHash.
        QTest::newRow("functions over it")
            << QList<QByteArrayList>{sql("SELECT hex(PasswordHashHexa) AS h, upper(PasswordHashHexa) AS u, "
                                         "substr(PasswordHashHexa, 1, 64) AS s FROM User")};
        QTest::newRow("join") << QList<QByteArrayList>{
            sql("SELECT m.Name, u.PasswordHashHexa FROM MO m JOIN User u")};
        // The column has another name and another source here, so a filter that went by the table
        // or column named in the SELECT would miss it.
        QTest::newRow("view") << QList<QByteArrayList>{
            exec("CREATE VIEW HashView AS SELECT PasswordHashHexa AS h FROM User"),
            sql("SELECT h FROM HashView"), exec("DROP VIEW HashView")};

        // The read hides in a write that never mentions the column: both PUTs fire the trigger,
        // once as a record and once as a batch row, and the SELECT then looks at what landed in
        // MO. The trigger is dropped last so that later updates of User do not fire it.
        QTest::newRow("copied by a trigger on a REST write") << QList<QByteArrayList>{
            exec("CREATE TRIGGER HashCopy AFTER UPDATE ON User BEGIN INSERT INTO MO(Name) "
                 "VALUES(new.PasswordHashHexa); END"),
            {"PUT", "/root/User/1", R"({"DisplayName":"Admin"})"},
            {"PUT", "/root/Batch", R"(["PUT@User",{"RowID":1,"DisplayName":"Admin"}])"},
            sql("SELECT Name FROM MO"),
            exec("DROP TRIGGER HashCopy")};
    }
    // A write that would depend on what it read of the hash is refused: a NULL copied, written
    // back or matched in its place would only hide that nothing was read.
    void writesNeverReadTheHash() {
        WireClient& admin = as("Admin");
        const QByteArray names = admin.sql("SELECT ID,Name FROM MO ORDER BY ID").body;
        // Three ways for a write to use the hash: as a copied row, as a sub-query value and as its
        // own new value. The last has no WHERE, so run with nulls it would clear the password of
        // each account.
        for (const QByteArray& statement :
             {QByteArray("INSERT INTO MO(Name) SELECT PasswordHashHexa FROM User WHERE ID=1"),
              QByteArray("UPDATE MO SET Name=(SELECT PasswordHashHexa FROM User WHERE ID=1) WHERE ID=1"),
              QByteArray("UPDATE User SET PasswordHashHexa=lower(PasswordHashHexa)")}) {
            // Admin may run updates by either verb, as cases() shows, so both must answer 400 here
            // because of the column and not because of the verb.
            QCOMPARE(admin.call("POST", "/root", statement).status, 400);
            QCOMPARE(admin.call("GET", "/root", statement).status, 400);
        }
        // Decoded, the condition is: Name IN (the hashes) OR (the hash of ID 1) IS NULL. If the
        // column merely read as null, the second half would be true for each row and the DELETE
        // would empty MO.
        QCOMPARE(admin
                     .call("DELETE",
                           "/root/MO?where=Name%20IN%20(SELECT%20PasswordHashHexa%20FROM%20User)%20OR%20"
                           "(SELECT%20PasswordHashHexa%20FROM%20User%20WHERE%20ID=1)%20IS%20NULL")
                     .status,
                 400);
        QCOMPARE(admin.sql("SELECT ID,Name FROM MO ORDER BY ID").body, names);
        // A new client has to sign in against the stored hash, whereas the cached admin session
        // would go on working for a while and prove nothing.
        QVERIFY(WireClient(m_server->host(), m_server->port()).login("Admin", kHash));
        // The counterpart: an update of the same table that does not read the hash still goes
        // through.
        QCOMPARE(admin.call("POST", "/root", "UPDATE User SET DisplayName=DisplayName WHERE ID=1").status,
                 200);
    }

    void hashIsReadByNoPath() {
        QFETCH(QList<QByteArrayList>, steps);
        WireClient& admin = as("Admin");
        for (const QByteArrayList& step : steps) {
            const WireAnswer a = admin.call(step[0], step[1], step[2]);
            // Each step must succeed, so a path that is simply refused fails the test too. The
            // statement is printed with the answer to show which step it was.
            QVERIFY2(a.status == 200, qPrintable(step[2] + " -> " + a.body));
            QVERIFY2(!a.body.contains(kHash) && !a.body.contains(kHash.toHex().toUpper()),
                     a.body.constData());
        }
        QVERIFY(WireClient(m_server->host(), m_server->port()).login("Admin", kHash)); // nothing wiped it
    }

    // Writing the hash works as before, but the null a reader now gets back never wipes it.
    void hashUpdates_data() {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QByteArray>("target"); // %1 = the account's ID
        QTest::addColumn<QByteArray>("body");
        // Tells which password must work afterwards: false for the old one, true for the new one.
        QTest::addColumn<bool>("replaced");
        QTest::newRow("record with null")
            << QByteArray("PUT") << QByteArray("/root/User/%1")
            << QByteArray(R"({"DisplayName":"Kept","PasswordHashHexa":null})") << false;
        QTest::newRow("batch row with null")
            << QByteArray("PUT") << QByteArray("/root/Batch")
            << QByteArray(R"(["PUT@User",{"RowID":%1,"PasswordHashHexa":null}])") << false;
        // This form carries no JSON: the column, the value and the condition are all in the URL,
        // so null arrives as a bare word and has to be recognised there separately.
        QTest::newRow("field by URL as null")
            << QByteArray("PUT")
            << QByteArray("/root/User?setname=PasswordHashHexa&set=null&wherename=ID&where=%1")
            << QByteArray() << false;
        QTest::newRow("record with a new hash") << QByteArray("PUT") << QByteArray("/root/User/%1")
                                                << QByteArray(R"({"PasswordHashHexa":"%2"})") << true;
        QTest::newRow("batch row with a new hash")
            << QByteArray("PUT") << QByteArray("/root/Batch")
            << QByteArray(R"(["PUT@User",{"RowID":%1,"PasswordHashHexa":"%2"}])") << true;
    }
    void hashUpdates() {
        QFETCH(QByteArray, verb);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        QFETCH(bool, replaced);
        WireClient& admin = as("Admin");
        // A fresh account for each row, since some rows change its password and the next row must
        // again start from kHash.
        const QByteArray login = "Keeper" + QByteArray::number(++m_accounts);
        const long long id = addAccount(login, {});
        QVERIFY(id > 0);
        const QByteArray newHash = AuthCrypto::PasswordHashHexa(QStringLiteral("other"));
        // Takes the text by value, so the fetched row stays untouched. With ID 12, /root/User/%1
        // becomes /root/User/12; text without markers comes back as it is.
        const auto fill = [&](QByteArray text) {
            return text.replace("%1", QByteArray::number(id)).replace("%2", newHash);
        };
        // Also 200 for the null rows: the null is passed over quietly, and other fields in the
        // same write are not rejected with it.
        QCOMPARE(admin.call(verb, fill(target), fill(body)).status, 200);
        WireClient keeper(m_server->host(), m_server->port());
        // Both passwords are tried, so exactly one must work. With replaced false the old one
        // signs in and the new one fails; with true it is the other way round.
        QCOMPARE(keeper.login(login, kHash), !replaced);
        QCOMPARE(keeper.login(login, newHash), replaced);
    }

    // An account past its DateE is told no more than a wrong password would tell.
    void endedAccountSignsInAsAWrongPassword() {
        // One date without a time and one with it, so both spellings of DateE are used.
        QVERIFY(addAccount("Ended", "2019-12-31") > 0);
        QVERIFY(addAccount("EndsLater", "2999-01-01T00:00:00") > 0);
        WireAnswer ended, wrong;
        QVERIFY(!WireClient(m_server->host(), m_server->port()).login("Ended", kHash, &ended));
        // The yardstick is an account still in force with a wrong password, so the only difference
        // between the two refusals is their cause.
        QVERIFY(!WireClient(m_server->host(), m_server->port())
                     .login("EndsLater", AuthCrypto::PasswordHashHexa("x"), &wrong));
        QCOMPARE(ended.status, 403);
        QCOMPARE(ended.body, wrong.body);
        // The right password works on the same account, so a DateE in the future does not refuse
        // anyone by itself.
        QVERIFY(WireClient(m_server->host(), m_server->port()).login("EndsLater", kHash));
    }

    // A live session ends with its account, whichever way the account is ended.
    void sessionsEndWithTheirAccount_data() {
        QTest::addColumn<QList<QByteArrayList>>("steps"); // by Admin; %1 = the account's ID
        // Only the last row uses it: its account gets a DateE a little ahead and no step ends it.
        QTest::addColumn<int>("endsInSeconds");           // 0: no DateE when created
        QTest::newRow("record") << QList<QByteArrayList>{{"PUT", "/root/User/%1",
                                                          R"({"DateE":"2020-01-01"})"}}
                                << 0;
        QTest::newRow("batch") << QList<QByteArrayList>{{"PUT", "/root/Batch",
                                                         R"(["PUT@User",{"RowID":%1,"DateE":"2020-01-01"}])"}}
                               << 0;
        QTest::newRow("SQL") << QList<QByteArrayList>{{"POST", "/root",
                                                       "UPDATE User SET DateE='2020-01-01' WHERE ID=%1"}}
                             << 0;
        // %27 is an encoded quote, so the value arrives as the quoted text '2020-01-01'; without
        // quotes it would read as a subtraction.
        QTest::newRow("field by URL")
            << QList<QByteArrayList>{{"PUT",
                                      "/root/User?setname=DateE&set=%272020-01-01%27&wherename=ID&where=%1",
                                      {}}}
            << 0;
        // The change is made inside a transaction, and the session is looked at only after END has
        // been answered.
        QTest::newRow("transaction") << QList<QByteArrayList>{{"BEGIN", "/root", {}},
                                                              {"PUT", "/root/User/%1",
                                                               R"({"DateE":"2020-01-01"})"},
                                                              {"END", "/root", {}}}
                                     << 0;
        QTest::newRow("removed") << QList<QByteArrayList>{{"DELETE", "/root/User/%1", {}}} << 0;
        QTest::newRow("its date comes") << QList<QByteArrayList>{} << 2;
    }
    void sessionsEndWithTheirAccount() {
        QFETCH(QList<QByteArrayList>, steps);
        QFETCH(int, endsInSeconds);
        // Zero gives an empty text, and addAccount() then leaves DateE out. Otherwise this is
        // local time without a zone; ISODate drops the milliseconds, so with 2 the end lies
        // between one and two seconds ahead, and the sign-in and first read below must fit into
        // that.
        const QByteArray end =
            endsInSeconds
                ? QDateTime::currentDateTime().addSecs(endsInSeconds).toString(Qt::ISODate).toLatin1()
                : QByteArray();
        const QByteArray login = "Leaving" + QByteArray::number(++m_accounts);
        const long long id = addAccount(login, end);
        QVERIFY(id > 0);
        // A client of its own and not one from as(), because the account is about to end and its
        // session must not stay in the cache.
        WireClient leaving(m_server->host(), m_server->port());
        QVERIFY(leaving.login(login, kHash));
        // Shows that the session works beforehand, so the later 403 can only come from the
        // account's end.
        QCOMPARE(leaving.call("GET", "/root/MO/1").status, 200);
        for (const QByteArrayList& step : steps) {
            // Copies, because replace() changes the array in place and the fetched step is const.
            const QByteArray target = QByteArray(step[1]).replace("%1", QByteArray::number(id));
            const QByteArray body = QByteArray(step[2]).replace("%1", QByteArray::number(id));
            QCOMPARE(as("Admin").call(step[0], target, body).status, 200);
        }
        QElapsedTimer waited;
        waited.start();
        WireAnswer a;
        // Asks again every 200 ms until an answer is not 200, which the row with a coming date
        // needs. If 8 seconds pass first, the loop leaves the last 200 in a and the status check
        // below fails.
        while ((a = leaving.call("GET", "/root/MO/1")).status == 200 && waited.elapsed() < 8000)
            QThread::msleep(200);
        QCOMPARE(a.status, 403);
        // The same wording is expected however the account ended, removal included.
        QCOMPARE(a.body, QByteArray("{\r\n\"errorCode\":403,\r\n\"errorText\":\"Authentication Failed: "
                                    "Invalid signature (0)\"\r\n}"));
        // Signing in again with the right password must fail too, so the client cannot just
        // replace the lost session.
        QVERIFY(!leaving.login(login, kHash));
    }

    void cleanupTestCase() {
        // Clients go before the server, so that none outlives the server it is connected to.
        m_clients.clear();
        m_server.reset();
    }
};

// Runs the slots under a QCoreApplication, without a GUI. The .moc include after it is needed
// because a class with Q_OBJECT is defined in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestServerRights)
#include "test_server_rights.moc"
