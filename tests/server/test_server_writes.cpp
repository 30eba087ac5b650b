// What a write may carry and what it answers when it cannot be kept: which IDs exist, text that
// is not UTF-8 or holds raw control characters, and a full disk.
#include <QtTest>

#include <memory>

#include "TestServer.h"
#include "WireClient.h"
#include "model/AuthCrypto.h"

namespace {
// Computed once and used for each account here: the tests set up Admin and Desk with this hash and
// log in with the same value, so one constant has to serve both sides.
const QByteArray kHash = AuthCrypto::PasswordHashHexa(QStringLiteral("pw"));
// Kept as text because the tests paste it into URIs, JSON bodies and expected answers. One more,
// 9223372036854775808, no longer fits a signed 64-bit integer.
const QByteArray kMaxId = "9223372036854775807";
} // namespace

// Runs one server with an Admin connection for the whole class and sends it real requests, then
// reads the tables back through SQL to see what was kept. Qt Test calls the slots in the order
// they are declared, and they share the MO table: row 1 from initTestCase is the one that later
// tests update, refer to and read, and idsLeftOnlyValidRows() checks what the rows of ids() have
// left. Only commitMeetsAFullDisk() starts a server of its own, because its fault has to be in
// place when that server starts.
class TestServerWrites : public QObject {
    Q_OBJECT
    std::unique_ptr<TestServer> m_server;
    // Declared after the server, so that it is destroyed before it even without cleanupTestCase().
    std::unique_ptr<WireClient> m_admin;

    // Returns the whole JSON answer, not the bare name, so the expected values in
    // textIsChecked_data() are complete bodies with their closing line feed.
    QByteArray firstName() { return m_admin->sql("SELECT Name FROM MO WHERE ID=1").body; }

  private slots:
    // A failed check here makes Qt Test skip the test functions, so they may rely on both pointers
    // being set.
    void initTestCase() {
        m_server = TestServer::startInit(QStringLiteral("Admin"), kHash);
        QVERIFY2(m_server, qPrintable(TestServer::lastError()));
        m_admin = std::make_unique<WireClient>(m_server->host(), m_server->port());
        QVERIFY(m_admin->login("Admin", kHash));
        // The first row of an empty table gets ID 1. firstName(), the "MO":1 fields and the
        // expected IDs in ids_data() all count on that.
        QCOMPARE(m_admin->call("POST", "/root/MO", R"({"Name":"first"})").status, 201);
    }

    // One rule, 1 … 2^63−1, for IDs in URIs and in bodies. The rows run in order on one table.
    void ids_data() {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("location"); // checked when not empty
        const QByteArray last = "/root/MO/" + kMaxId;
        const auto row = [](const char* name, const QByteArray& verb, const QByteArray& target,
                            const QByteArray& body, int status, const QByteArray& location = {}) {
            QTest::newRow(name) << verb << target << body << status << location;
        };
        // A double cannot hold this number exactly, it would round up to 2^63. The Location with
        // the same digits shows that the ID came through unrounded.
        row("the last ID forced", "POST", "/root/MO", R"({"ID":9223372036854775807,"Name":"last"})", 201,
            "MO/" + kMaxId);
        row("the last ID read", "GET", last, {}, 200);
        row("the last ID updated", "PUT", last, R"({"Name":"last!"})", 200);
        row("the last ID locked", "LOCK", last, {}, 200);
        row("the last ID unlocked", "UNLOCK", last, {}, 200);
        // The highest taken: the next after the highest below it (SQLite would go on with random
        // IDs); that one taken too, the first free ID from 1 up.
        row("a free ID after the last", "POST", "/root/MO", R"({"Name":"after"})", 201, "MO/2");
        // This takes ID 3. The row checks no Location; that 3 is taken shows further down, where
        // the first free ID after 2 is 4.
        row("a free ID after the last in a batch", "PUT", "/root/MO/Batch",
            R"({"MO":["POST",{"Name":"after"}]})", 200);
        row("the one below the last forced", "POST", "/root/MO",
            R"({"ID":9223372036854775806,"Name":"below"})", 201, "MO/9223372036854775806");
        // Leaves 1, 3 and the two highest IDs taken. With no room next to the top, the following
        // adds have to search from 1: they get 2, then skip 3 and get 4.
        row("the first gap from 1", "PUT", "/root/Batch", R"(["DELETE@MO",2])", 200);
        row("fills the first gap", "POST", "/root/MO", R"({"Name":"gap"})", 201, "MO/2");
        row("and the next one", "POST", "/root/MO", R"({"Name":"gap"})", 201, "MO/4");
        row("the last ID deleted", "DELETE", last, {}, 200);
        row("the one below deleted", "DELETE", "/root/MO/9223372036854775806", {}, 200);
        // With both top IDs gone the highest is 4, so the ordinary rule of highest plus one gives
        // 5.
        row("IDs follow the highest again", "POST", "/root/MO", R"({"Name":"after"})", 201, "MO/5");
        // Digits in quotes are accepted as an ID, and RowID serves as well as ID. The last row of
        // this table deletes 77 again, also by text.
        row("forced ID as text", "POST", "/root/MO", R"({"RowID":"77","Name":"text"})", 201, "MO/77");
        row("forced 0", "POST", "/root/MO", R"({"ID":0,"Name":"zero"})", 400);
        row("forced negative", "POST", "/root/MO", R"({"RowID":-5,"Name":"negative"})", 400);
        row("forced INT64_MIN", "POST", "/root/MO", R"({"ID":-9223372036854775808,"Name":"min"})", 400);
        row("forced past the last", "POST", "/root/MO", R"({"ID":9223372036854775808,"Name":"past"})", 400);
        row("forced fraction", "POST", "/root/MO", R"({"ID":2.5,"Name":"half"})", 400);
        // Text counts as an ID only as plain digits: "77" passed above, but a sign is refused
        // although the number itself would be in range.
        row("forced signed text", "POST", "/root/MO", R"({"ID":"+7","Name":"plus"})", 400);
        row("URI 0", "GET", "/root/MO/0", {}, 400);
        row("URI negative", "DELETE", "/root/MO/-1", {}, 400);
        row("URI past the last", "GET", "/root/MO/9223372036854775808", {}, 400);
        row("URI far past the last", "PUT", "/root/MO/99999999999999999999", R"({"Name":"x"})", 400);
        row("batch delete of 0", "PUT", "/root/Batch", R"(["DELETE@MO",0])", 400);
        row("batch delete of a fraction", "PUT", "/root/Batch", R"(["DELETE@MO",1.5])", 400);
        row("batch delete by text", "PUT", "/root/Batch", R"(["DELETE@MO","77"])", 200);
    }
    void ids() {
        QFETCH(QByteArray, verb);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QByteArray, location);
        const WireAnswer a = m_admin->call(verb, target, body);
        QVERIFY2(a.status == status,
                 qPrintable(QStringLiteral("%1: %2").arg(a.status).arg(QString::fromUtf8(a.body))));
        // Rows that leave the location empty, among them all the refused ones, are checked by
        // their status alone.
        if (!location.isEmpty()) QCOMPARE(a.header("Location"), location);
    }
    void idsLeftOnlyValidRows() {
        // Depends on ids() having run completely: 1 is from initTestCase, 2 to 5 were given by the
        // server, and the forced IDs were deleted again. An ID from a refused row would show up
        // here.
        QCOMPARE(m_admin->sql("SELECT ID FROM MO ORDER BY ID").body,
                 QByteArray("[{\"ID\":1},{\"ID\":2},{\"ID\":3},{\"ID\":4},{\"ID\":5}]\n"));
    }

    // Outside the Admin group the server chooses every new row's ID, by every path that adds; a
    // table whose highest ID is taken still takes rows.
    void idsChosenByTheServer() {
        // Role and rights are those of an ordinary user, and MO 1 is the row from initTestCase.
        // Admin has to create the account, since the rest of the test needs a login outside the
        // Admin group.
        QCOMPARE(m_admin
                     ->call("POST", "/root/User",
                            R"({"LogonName":"Desk","DisplayName":"Desk","PasswordHashHexa":")" + kHash +
                                R"(","GroupRights":3,"Role":1,"MO":1})")
                     .status,
                 201);
        WireClient desk(m_server->host(), m_server->port());
        QVERIFY(desk.login("Desk", kHash));
        const QByteArray fields = R"("Fam":"F","MO":1,"MOCreator":1)";
        // Each body names an ID somewhere, as ID or RowID, alone or in a batch. In the Recs batch
        // only the second row does, yet the whole request must be refused.
        for (const auto& [target, body] :
             {std::pair<QByteArray, QByteArray>{"/root/Recs", "{\"ID\":" + kMaxId + "," + fields + "}"},
              {"/root/Recs", R"({"RowID":5,)" + fields + "}"},
              {"/root/Recs/Batch",
               "{\"Recs\":[\"POST\",{" + fields + "},\"POST\",{\"RowID\":" + kMaxId + "," + fields + "}]}"},
              {"/root/Batch", "[\"POST@Recs\",{\"ID\":7," + fields + "}]"}}) {
            // Batches go by PUT, single adds by POST; the end of the target tells them apart.
            const WireAnswer a = desk.call(target.endsWith("Batch") ? "PUT" : "POST", target, body);
            QVERIFY2(a.status == 403, qPrintable(QString::number(a.status) + ' ' + QString::fromUtf8(body)));
        }
        // Zero rows also proves that the first row of the mixed batch, which named no ID, was not
        // added before the second was refused.
        QCOMPARE(m_admin->sql("SELECT count(*) AS n FROM Recs").body, QByteArray("[{\"n\":0}]\n"));

        // Admin may force an ID, and here takes the highest one while the table is empty. Nothing
        // lies below it, so the next row Desk adds gets 1 and the batch after that gets 2 and 3.
        QCOMPARE(m_admin->call("POST", "/root/Recs", "{\"ID\":" + kMaxId + "," + fields + "}").status, 201);
        const WireAnswer added = desk.call("POST", "/root/Recs", "{" + fields + "}");
        QCOMPARE(added.status, 201);
        QCOMPARE(added.header("Location"), QByteArray("Recs/1"));
        QCOMPARE(desk.call("PUT", "/root/Recs/Batch",
                           "{\"Recs\":[\"POST\",{" + fields + "},\"POST\",{" + fields + "}]}")
                     .body,
                 QByteArray("[2,3]"));
        QCOMPARE(m_admin->sql("SELECT ID FROM Recs ORDER BY ID").body,
                 QByteArray("[{\"ID\":1},{\"ID\":2},{\"ID\":3},{\"ID\":" + kMaxId + "}]\n"));
    }

    // The framework's inline markers are data inside a quoted value: a name that looks like one
    // is found by every kind of look-up.
    void markersInQuotedValuesAreData() {
        // The name has the form of an inline parameter, :(1):, so a look-up that replaced markers
        // inside quotes would search for something else and miss the row.
        QCOMPARE(m_admin->call("POST", "/root/MO", R"({"Name":":(1):"})").status, 201);
        const QByteArray found = m_admin->sql("SELECT Name FROM MO WHERE Name=':(1):'").body;
        QCOMPARE(found, QByteArray("[{\"Name\":\":(1):\"}]\n"));
        // The where clause decodes to Name=':(1):', the same condition as in the SQL above, so the
        // answers must be equal byte for byte.
        QCOMPARE(m_admin->call("GET", "/root/MO?select=Name&where=Name%3D%27%3A%281%29%3A%27").body, found);
        // Mixes real markers with quoted look-alikes. The first real one carries ':(1):' as its
        // value; then the literal ':(2):' is compared with the parameter 'x'. They differ, so the
        // condition holds and the row is found.
        QCOMPARE(m_admin->sql("SELECT Name FROM MO WHERE Name=:(':(1):'): AND ':(2):'<>:('x'):").body, found);
        QCOMPARE(m_admin->call("DELETE", "/root/MO?where=Name%3D%27%3A%281%29%3A%27").status, 200);
        QCOMPARE(m_admin->sql("SELECT count(*) AS n FROM MO WHERE Name=':(1):'").body,
                 QByteArray("[{\"n\":0}]\n"));
    }

    // Every path that writes text refuses what is not UTF-8 (the client would then refuse every
    // list holding the row) and raw control characters inside JSON strings.
    void textIsChecked_data() {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("name"); // of MO 1 afterwards
        // Sets Name of the MO row with ID 1; each row of the table appends its percent-encoded
        // value after "set=".
        const QByteArray field = "/root/MO?setname=Name&wherename=ID&where=1&set=";
        const QByteArray unchanged = "[{\"Name\":\"first\"}]\n";
        const auto row = [](const char* name, const QByteArray& verb, const QByteArray& target,
                            const QByteArray& body, int status, const QByteArray& after) {
            QTest::newRow(name) << verb << target << body << status << after;
        };
        // FF occurs nowhere in UTF-8. It is sent bare here and inside quotes in the next row, so
        // that both forms of the value are checked.
        row("field by URL, stray byte", "PUT", field + "%FF", {}, 400, unchanged);
        row("field by URL, quoted stray byte", "PUT", field + "%27a%FFb%27", {}, 400, unchanged);
        // C0 AF is the slash, 2F, spread over two bytes, a form UTF-8 forbids. Next come ED A0 80,
        // which would be the surrogate U+D800, and D0, a lead byte with nothing after it.
        row("field by URL, overlong slash", "PUT", field + "%C0%AF", {}, 400, unchanged);
        row("field by URL, surrogate", "PUT", field + "%ED%A0%80", {}, 400, unchanged);
        row("field by URL, cut sequence", "PUT", field + "%D0", {}, 400, unchanged);
        row("record", "PUT", "/root/MO/1", "{\"Name\":\"\xff\"}", 400, unchanged);
        row("batch", "PUT", "/root/Batch", "[\"PUT@MO\",{\"RowID\":1,\"Name\":\"\xC0\xAF\"}]", 400,
            unchanged);
        row("SQL literal", "POST", "/root", "UPDATE MO SET Name='\xED\xA0\x80' WHERE ID=1", 400, unchanged);
        // F8 would open a five-byte sequence, and UTF-8 ends at four. The text sits in an inline
        // parameter, so it reaches the database by another way than the literal above.
        row("SQL inline parameter", "GET", "/root",
            "UPDATE MO SET Name=:('\xF8\x88\x80\x80\x80'): WHERE ID=1", 400, unchanged);
        row("raw control character in a record", "PUT", "/root/MO/1", "{\"Name\":\"a\x01z\"}", 400,
            unchanged);
        row("raw line feed in a batch", "PUT", "/root/MO/Batch",
            "{\"MO\":[\"PUT\",{\"RowID\":1,\"Name\":\"a\nz\"}]}", 400, unchanged);
        row("raw tab in an add", "POST", "/root/MO", "{\"Name\":\"a\tz\"}", 400, unchanged);
        // NUL cuts the text short wherever it is read.
        row("escaped NUL in a record", "PUT", "/root/MO/1", "{\"Name\":\"a\\u0000z\"}", 400, unchanged);
        row("escaped NUL in a batch", "PUT", "/root/Batch", "[\"PUT@MO\",{\"RowID\":1,\"Name\":\"\\u0000\"}]",
            400, unchanged);
        row("NUL by URL", "PUT", field + "%27a%00z%27", {}, 400, unchanged);
        // The length is given because a QByteArray made from a plain literal would end at the NUL.
        // The statement has 35 bytes with the NUL counted; change the text and the number has to
        // follow.
        row("NUL in SQL", "POST", "/root", QByteArray("UPDATE MO SET Name='a\0z' WHERE ID=1", 35), 400,
            unchanged);
        // A text starting with the marks of a date or a blob would read as one in look-ups.
        row("date mark in a record", "PUT", "/root/MO/1",
            "{\"Name\":\"\xEF\xBF\xB1"
            "2024-03-01\"}",
            400, unchanged);
        row("blob mark in an add", "POST", "/root/MO", "{\"Name\":\"\\ufff0QUJD\"}", 400, unchanged);
        row("date mark by URL", "PUT",
            field + "%EF%BF%B1"
                    "2024-03-01",
            {}, 400, unchanged);
        // What stays accepted: escapes, line breaks between tokens, Cyrillic by every path.
        row("escaped control characters", "PUT", "/root/MO/1", "{\r\n\t\"Name\":\"a\\u0001\\t\\n\"\r\n}", 200,
            "[{\"Name\":\"a\\u0001\\t\\n\"}]\n");
        row("an escaped backslash, then u0000", "PUT", "/root/MO/1", "{\"Name\":\"a\\\\u0000\"}", 200,
            "[{\"Name\":\"a\\\\u0000\"}]\n");
        // The same U+FFF1 as in the refused date, but after an "a": only a text that starts with a
        // mark is refused.
        row("the marks inside a text", "PUT", "/root/MO/1", "{\"Name\":\"a\xEF\xBF\xB1\"}", 200,
            "[{\"Name\":\"a\xEF\xBF\xB1\"}]\n");
        row("Cyrillic by URL", "PUT", field + "%27%D0%90%D0%AF%27", {}, 200, "[{\"Name\":\"АЯ\"}]\n");
        row("Cyrillic by SQL", "POST", "/root", "UPDATE MO SET Name='Ёж' WHERE ID=1", 200,
            "[{\"Name\":\"Ёж\"}]\n");
        row("four-byte character", "PUT", "/root/MO/1", "{\"Name\":\"\xF0\x9F\x98\x80\"}", 200,
            "[{\"Name\":\"\xF0\x9F\x98\x80\"}]\n");
    }
    void textIsChecked() {
        QFETCH(QByteArray, verb);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QByteArray, name);
        // Puts the name back before each row, so that "unchanged" means the same whatever an
        // accepted row wrote before it.
        QCOMPARE(m_admin->call("PUT", "/root/MO/1", R"({"Name":"first"})").status, 200);
        const WireAnswer a = m_admin->call(verb, target, body);
        QVERIFY2(a.status == status,
                 qPrintable(QStringLiteral("%1: %2").arg(a.status).arg(QString::fromUtf8(a.body))));
        QCOMPARE(firstName(), name);
    }

    // A full disk is said as such, by every kind of write, and nothing of the write is kept. The
    // page limit of the one connection these sequential requests use stands in for the disk.
    void diskFull() {
        // 64 KiB of text needs many new pages, while a short name still fits into pages the file
        // already has. The test relies on that difference once the limit is set.
        const QByteArray big = "{\"Name\":\"" + QByteArray(64 * 1024, 'x') + "\"}";
        const QByteArray before = m_admin->sql("SELECT count(*) AS n FROM MO").body;
        const QByteArray pages = m_admin->sql("PRAGMA page_count").body;
        // The answer looks like [{"page_count":50}]; the text between the colon and the brace is
        // the number. Without a colon indexOf gives -1, and the check stops the test before a
        // wrong limit is set.
        const qsizetype at = pages.indexOf(':');
        QVERIFY2(at > 0, pages.constData());
        // Sets the limit to the present size, so the file cannot grow by a single page.
        QCOMPARE(
            m_admin->call("POST", "/root", "PRAGMA max_page_count=" + pages.mid(at + 1).split('}').value(0))
                .status,
            200);

        const QByteArray full = "{\r\n\"errorCode\":507,\r\n\"errorText\":\"database or disk is full\"\r\n}";
        // One add, one record update, one field update by URL and one plain SQL insert. In the
        // last, SQLite's printf repeats the z 65536 times, so the request itself stays short.
        for (const auto& [verb, target, body] :
             {std::tuple<QByteArray, QByteArray, QByteArray>{"POST", "/root/MO", big},
              {"PUT", "/root/MO/1", big},
              {"PUT", "/root/MO?setname=Name&wherename=ID&where=1&set=" + QByteArray(64 * 1024, 'y'), {}},
              {"POST", "/root", "INSERT INTO MO(Name) VALUES(printf('%.*c', 65536, 'z'))"}}) {
            const WireAnswer a = m_admin->call(verb, target, body);
            QCOMPARE(a.status, 507);
            QCOMPARE(a.body, full);
        }
        // The small row fits and only the big one fails, so the batch breaks off halfway. The row
        // count at the end of the test shows that the small row was not kept either.
        const WireAnswer batch = m_admin->call(
            "PUT", "/root/MO/Batch", "{\"MO\":[\"POST\",{\"Name\":\"small\"},\"POST\"," + big + "]}");
        QCOMPARE(batch.status, 500);
        QVERIFY2(batch.body.contains("\"SQLite3ErrorCode\": \"secFULL\"") &&
                     batch.body.contains("database or disk is full"),
                 batch.body.constData());

        // Inside a transaction SQLite gives up the whole of it: nothing more runs in it, END says
        // so, ABORT is answered as usual.
        for (const QByteArray& end : {QByteArray("END"), QByteArray("ABORT")}) {
            // The first add fits and the big one fails, which ends the transaction in SQLite. The
            // next small add would fit too, but gets 507: kept outside the lost transaction, it
            // would survive the ABORT.
            QCOMPARE(m_admin->call("BEGIN", "/root").status, 200);
            QCOMPARE(m_admin->call("POST", "/root/MO", R"({"Name":"lost"})").status, 201);
            QCOMPARE(m_admin->call("POST", "/root/MO", big).status, 507);
            QCOMPARE(m_admin->call("POST", "/root/MO", R"({"Name":"lost too"})").status, 507);
            QCOMPARE(m_admin->call(end, "/root").status, end == "END" ? 507 : 200);
        }
        QCOMPARE(m_admin->sql("SELECT count(*) AS n FROM MO").body, before);

        // With the limit raised, the body refused before is accepted, so it was the limit and
        // nothing else that stopped it.
        QCOMPARE(m_admin->call("POST", "/root", "PRAGMA max_page_count=1073741823").status, 200);
        QCOMPARE(m_admin->call("POST", "/root/MO", big).status, 201);
    }

    // The real thing: a commit that cannot write the WAL. SQLite's words for it, not those of the
    // ROLLBACK that follows, and nothing kept.
    void commitMeetsAFullDisk() {
        // Declared before the server and its client, so the directory with the flag file is
        // removed only after both are gone.
        QTemporaryDir flagDir;
        const QString flag = flagDir.filePath(QStringLiteral("full"));
        const QByteArray preload = qgetenv("LD_PRELOAD"), asan = qgetenv("ASAN_OPTIONS");
        // The dynamic linker reads LD_PRELOAD when a program starts, so the variables must be set
        // before startInit() and concern only what is started until they are restored.
        qputenv("LD_PRELOAD", FULL_DISK_PRELOAD);
        // AddressSanitizer stops a program when another library is loaded ahead of its runtime, as
        // a preload is; this option turns that check off. It is appended with a colon so that
        // options already set stay in force.
        qputenv("ASAN_OPTIONS", asan + (asan.isEmpty() ? "" : ":") + "verify_asan_link_order=0");
        qputenv("ORVISTA_TEST_DISK_FULL", flag.toUtf8());
        auto server = TestServer::startInit(QStringLiteral("Admin"), kHash);
        // qgetenv() gives a null array for an unset variable and an empty one for a variable set
        // to nothing, so isNull() restores either state exactly.
        preload.isNull() ? qunsetenv("LD_PRELOAD") : qputenv("LD_PRELOAD", preload);
        asan.isNull() ? qunsetenv("ASAN_OPTIONS") : qputenv("ASAN_OPTIONS", asan);
        qunsetenv("ORVISTA_TEST_DISK_FULL");
        // Checked only after the environment is restored: a failing QVERIFY2 returns from the
        // function at once and would leave the preload set for the rest of the process.
        QVERIFY2(server, qPrintable(TestServer::lastError()));
        WireClient c(server->host(), server->port());
        QVERIFY(c.login("Admin", kHash));
        QCOMPARE(c.call("POST", "/root/MO", R"({"Name":"first"})").status, 201);
        // Names are read along with the IDs, since a count would not notice the updates tried
        // below.
        const QByteArray before = c.sql("SELECT ID,Name FROM MO").body;

        // From here on the disk counts as full: the empty file at the path given to the server is
        // the switch, and removing it later gives the space back.
        QFile full(flag);
        QVERIFY(full.open(QIODevice::WriteOnly));
        full.close();
        const QByteArray fullBody =
            "{\r\n\"errorCode\":507,\r\n\"errorText\":\"database or disk is full\"\r\n}";
        for (const auto& [verb, target, body] :
             {std::tuple<QByteArray, QByteArray, QByteArray>{"POST", "/root/MO", R"({"Name":"new"})"},
              {"PUT", "/root/MO/1", R"({"Name":"changed"})"},
              {"DELETE", "/root/MO/1", {}},
              {"POST", "/root", "UPDATE MO SET Name='changed'"}}) {
            const WireAnswer a = c.call(verb, target, body);
            QCOMPARE(a.status, 507);
            QCOMPARE(a.body, fullBody);
        }
        const WireAnswer batch =
            c.call("PUT", "/root/MO/Batch", R"({"MO":["POST",{"Name":"b1"},"PUT",{"RowID":1,"Name":"b2"}]})");
        QCOMPARE(batch.status, 500);
        QVERIFY2(batch.body.contains("\"SQLite3ErrorCode\": \"secFULL\"") &&
                     batch.body.contains("database or disk is full") && !batch.body.contains("rollback"),
                 batch.body.constData());
        // Inside the transaction the add still succeeds, as the WAL is written at the commit. So
        // it is END that has to report the full disk.
        QCOMPARE(c.call("BEGIN", "/root").status, 200);
        QCOMPARE(c.call("POST", "/root/MO", R"({"Name":"in a transaction"})").status, 201);
        QCOMPARE(c.call("END", "/root").body, fullBody);

        // Only the flag changes, the server keeps running: the old rows must read as before and a
        // new add must work on the same connection, so the failed commits left nothing open.
        QVERIFY(QFile::remove(flag));
        QCOMPARE(c.sql("SELECT ID,Name FROM MO").body, before);
        QCOMPARE(c.call("POST", "/root/MO", R"({"Name":"new"})").status, 201);
    }

    void cleanupTestCase() {
        // The client goes first, while the server it is connected to still exists. Both resets do
        // nothing if initTestCase failed before the pointers were set.
        m_admin.reset();
        m_server.reset();
    }
};

QTEST_GUILESS_MAIN(TestServerWrites)
#include "test_server_writes.moc"
