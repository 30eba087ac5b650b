// The history of changes on the demo register over real sockets: every way of writing leaves
// the row as it was, with who and how, in History; nothing a client sends writes History or
// switches its triggers off; a write that fails leaves no history; the Admin group reads it and
// restores a deleted record with its drug lines; a PUT made conditional on the row version a GET
// answered is refused once the row has changed.
#include <QtTest>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "TestServer.h"
#include "WireClient.h"
#include "model/AuthCrypto.h"

namespace {

// One expected row of History. The data tables fill it by position, so the order of the fields
// matters; org is compared with OrgID, which is 0 for the service and administrator accounts and 1
// for the clinic in these cases.
struct Change {
    QByteArray table, action, path, login;
    qint64 org;
};

// A body that is not a JSON array gives an empty array, so callers that must tell a failure from
// no rows check the status first.
QJsonArray rowsOf(const WireAnswer& a) {
    return QJsonDocument::fromJson(a.body).array();
}

} // namespace

// Lets a QList<Change> travel through a data column and QFETCH; it has to stand at global scope,
// after Change is complete.
Q_DECLARE_METATYPE(QList<Change>)

class TestServerHistory : public QObject {
    Q_OBJECT
    std::unique_ptr<TestServer> m_server;
    // One logged-in client per account, made on first use by as() and kept for all cases. A
    // transaction's requests rely on this: BEGIN and END go through the same client.
    std::map<QByteArray, std::unique_ptr<WireClient>> m_clients;
    qint64 m_since = 0; // the last row of History before the case's record was made
    // The accounts the cases act as; as() looks a name up with at(), so one not listed here
    // throws.
    const std::map<QByteArray, QByteArray> m_passwords{
        {"SERVICE", "SERVICE2024"}, {"ADMINISTRATOR", "ADMIN2024"}, {"MO", "MO2024"},
        {"KOD", "KOD2024"},         {"AUDITOR", "AUDITOR2024"},     {"PROVIZOR", "PROVIZOR2024"}};

    // Logs in on first use, then returns the same client. The reference stays valid when further
    // accounts are added, since the client is held by pointer. qFatal ends the run because QVERIFY
    // cannot return from a function that has a result.
    WireClient& as(const QByteArray& who) {
        auto& c = m_clients[who];
        if (!c) {
            c = std::make_unique<WireClient>(m_server->host(), m_server->port());
            if (!c->login(who, AuthCrypto::PasswordHashHexa(QString::fromLatin1(m_passwords.at(who)))))
                qFatal("login %s failed", who.constData());
        }
        return *c;
    }
    WireClient& service() { return as("SERVICE"); }

    // Inserts a row as the service account and returns its ID as text, the last part of Location:
    // "Recs/42" gives "42". Callers paste it straight into URLs, SQL and JSON. Without the row a
    // case makes no sense, so a refusal ends the run.
    QByteArray add(const QByteArray& table, const QByteArray& body) {
        const WireAnswer a = service().call("POST", "/root/" + table, body);
        if (a.status != 201) qFatal("fixture %s: %d %s", table.constData(), a.status, a.body.constData());
        return a.header("Location").split('/').last();
    }
    // A clinic's record with two drug lines; {id}, {line} and {line2} name them in a case's text.
    std::map<QByteArray, QByteArray> recordWithLines() {
        // Must come before the inserts below, so that history() sees what happens to this record
        // from its start. ifnull turns the NULL that max gives on an empty table into 0.
        m_since =
            rowsOf(service().sql("SELECT ifnull(max(ID),0) AS n FROM History")).at(0)["n"].toInteger(-1);
        // The data tables depend on these values: they look for "Пациент", "Анна" and Count 1 in
        // Previous, and one case writes Fam and MO back unchanged. Change them in both places.
        const QByteArray id = add("Recs", R"({"Fam":"Пациент","Im":"Анна","MO":1,"MOCreator":1})");
        // Both lines need the record's ID as their Source, so it is inserted first. A braced list
        // is evaluated left to right, hence {line} is made before {line2}.
        return {{"{id}", id},
                {"{line}",
                 add("RecsLS", R"({"Source":)" + id + R"(,"Dest":1,"DateNazn":"2024-01-10","Count":1})")},
                {"{line2}",
                 add("RecsLS", R"({"Source":)" + id + R"(,"Dest":1,"DateVipis":"2024-01-12","Count":2})")}};
    }
    // Puts the real IDs in: with {id} as 42, "/root/Recs/{id}" becomes "/root/Recs/42". The braces
    // belong to the names, so {line} does not match inside {line2}, and the braces of JSON objects
    // are left alone.
    static QByteArray filled(QByteArray text, const std::map<QByteArray, QByteArray>& names) {
        for (const auto& [k, v] : names)
            text.replace(k, v);
        return text;
    }

    // The history of a row since the case began: a deleted row's ID may be taken again.
    QJsonArray history(const QByteArray& table, const QByteArray& id) {
        // Read as the service account, which may see History whoever made the change. ORDER BY ID
        // gives the order of writing, which callers use when they take last().
        const WireAnswer a = service().sql(
            "SELECT ID,Action,Login,OrgID,ChangedAt,Path,Previous FROM History "
            "WHERE TableName='" +
            table + "' AND RowID=" + id + " AND ID>" + QByteArray::number(m_since) + " ORDER BY ID");
        if (a.status != 200) qFatal("history: %d %s", a.status, a.body.constData());
        return rowsOf(a);
    }
    // Counts the whole table, not just the case's record, so a history row left for any other row
    // shows too. An answer without the number gives -1.
    qint64 historyCount() {
        return rowsOf(service().sql("SELECT count(*) AS n FROM History")).at(0)["n"].toInteger(-1);
    }
    // The raw answer, not parsed: cases compare two of them byte for byte to show that a row did
    // not change or came back exactly.
    QByteArray row(const QByteArray& table, const QByteArray& id) {
        return service().call("GET", "/root/" + table + '/' + id).body;
    }

  private slots:
    void initTestCase() {
        // One server serves all cases and nothing is cleaned up between them. Each case therefore
        // makes its own record and compares counts taken within itself, not fixed totals.
        m_server = TestServer::startDemo(20);
        QVERIFY2(m_server, qPrintable(TestServer::lastError()));
    }

    // Each way of writing, by a clinic's desk or the service account: the rows of History it
    // leaves (table, action, path, who) and, in the first one, the changed column as it was.
    void everyWayOfWritingKeepsTheRowBefore_data() {
        QTest::addColumn<QByteArray>("who");
        // A flat list read in threes, so a request without a body still needs an empty third
        // entry.
        QTest::addColumn<QByteArrayList>("requests");  // verb, target, body, … ; {id} etc. replaced
        QTest::addColumn<QList<Change>>("changes");    // of the record's and its lines' history, in order
        QTest::addColumn<QByteArray>("previousHolds"); // a piece of the first change's Previous
        // Hides the member add() inside this function: here it appends a data row and sends
        // nothing.
        const auto add = [](const char* name, const QByteArray& who, const QByteArrayList& requests,
                            const QList<Change>& changes, const QByteArray& previous) {
            QTest::newRow(name) << who << requests << changes << previous;
        };
        const Change mo{"Recs", "update", "rest", "MO", 1};
        add("REST change", "MO", {"PUT", "/root/Recs/{id}", R"({"Fam":"Изменён"})"}, {mo},
            R"("Fam":"Пациент")");
        // Only the letter case differs. A comparison that ignored case would take this for no
        // change and leave no history.
        add("REST change of case only", "MO", {"PUT", "/root/Recs/{id}", R"({"Im":"АННА"})"}, {mo},
            R"("Im":"Анна")");
        // Writing the values the row already holds must leave no history. With no changes
        // expected, the piece of Previous is not looked at, hence the empty last argument.
        add("REST change to the same values", "MO", {"PUT", "/root/Recs/{id}", R"({"Fam":"Пациент","MO":1})"},
            {}, {});
        // Three rows for one request: the record's deletion first, then an update of each line,
        // whose Source is cleared.
        add("REST delete, detaching the lines", "SERVICE", {"DELETE", "/root/Recs/{id}", {}},
            {{"Recs", "delete", "rest", "SERVICE", 0},
             {"RecsLS", "update", "rest", "SERVICE", 0},
             {"RecsLS", "update", "rest", "SERVICE", 0}},
            R"("Fam":"Пациент")");
        add("REST delete by a condition", "SERVICE", {"DELETE", "/root/RecsLS?where=ID={line}", {}},
            {{"RecsLS", "delete", "rest", "SERVICE", 0}}, R"("Count":1)");
        add("drug line change", "MO", {"PUT", "/root/RecsLS/{line}", R"({"Count":5})"},
            {{"RecsLS", "update", "rest", "MO", 1}}, R"("Count":1)");
        // Two tables in one request: the rows are expected in the order of the batch, and Previous
        // is checked for the first, the record.
        add("batch change and delete", "SERVICE",
            {"PUT", "/root/Batch", R"(["PUT@Recs",{"RowID":{id},"Fam":"Б"},"DELETE@RecsLS",{line2}])"},
            {{"Recs", "update", "batch", "SERVICE", 0}, {"RecsLS", "delete", "batch", "SERVICE", 0}},
            R"("Fam":"Пациент")");
        add("update by setname", "SERVICE",
            {"PUT", "/root/Recs?setname=Fam&set=Zhukov&wherename=ID&where={id}", {}},
            {{"Recs", "update", "setname", "SERVICE", 0}}, R"("Fam":"Пациент")");
        add("SQL update", "SERVICE", {"POST", "/root", "UPDATE Recs SET Fam='С' WHERE ID={id}"},
            {{"Recs", "update", "sql", "SERVICE", 0}}, R"("Fam":"Пациент")");
        // The ID is taken, so SQLite deletes the old line and inserts a new one. The deletion
        // alone is kept, with the old Count of 1; the insert leaves no row.
        add("SQL replace deletes the row before", "SERVICE",
            {"POST", "/root", "INSERT OR REPLACE INTO RecsLS(ID,Source,Count) VALUES({line},{id},9)"},
            {{"RecsLS", "delete", "sql", "SERVICE", 0}}, R"("Count":1)");
        // The same conflict, but the row is changed in place, so the action is update, not delete.
        add("SQL upsert", "SERVICE",
            {"POST", "/root",
             "INSERT INTO RecsLS(ID,Source,Count) VALUES({line},{id},9) ON CONFLICT(ID) DO UPDATE SET "
             "Count=7"},
            {{"RecsLS", "update", "sql", "SERVICE", 0}}, R"("Count":1)");
        // Four requests in twelve entries: BEGIN, a change, a deletion, END. The same PUT and
        // DELETE that give "rest" on their own are kept with the path "transaction".
        add("transaction", "ADMINISTRATOR",
            {"BEGIN",
             "/root",
             {},
             "PUT",
             "/root/Recs/{id}",
             R"({"Fam":"Т"})",
             "DELETE",
             "/root/RecsLS/{line}",
             {},
             "END",
             "/root",
             {}},
            {{"Recs", "update", "transaction", "ADMINISTRATOR", 0},
             {"RecsLS", "delete", "transaction", "ADMINISTRATOR", 0}},
            R"("Fam":"Пациент")");
    }
    void everyWayOfWritingKeepsTheRowBefore() {
        QFETCH(QByteArray, who);
        QFETCH(QByteArrayList, requests);
        QFETCH(QList<Change>, changes);
        QFETCH(QByteArray, previousHolds);
        // Made here and not in the data function, which runs in full before the first case: each
        // data row gets a fresh record and its own m_since.
        const auto names = recordWithLines();
        // Read before the requests run; below it stands for the row as Previous must describe it.
        const QByteArray before = row("Recs", names.at("{id}"));
        // Every step must answer 200, BEGIN and END included. The bound i + 2 keeps an incomplete
        // last group from being read past the end.
        for (qsizetype i = 0; i + 2 < requests.size(); i += 3) {
            const WireAnswer a =
                as(who).call(requests[i], filled(requests[i + 1], names), filled(requests[i + 2], names));
            QVERIFY2(a.status == 200,
                     qPrintable(requests[i + 1] + ": " + QByteArray::number(a.status) + ' ' + a.body));
        }
        // Collects the history of the record and both lines. It arrives table by table, so the
        // sort by History ID is needed to compare it with the order expected across tables.
        std::vector<QJsonValue> kept;
        for (const auto& [table, name] :
             {std::pair{"Recs", "{id}"}, {"RecsLS", "{line}"}, {"RecsLS", "{line2}"}})
            for (const QJsonValue& v : history(table, names.at(name)))
                kept.push_back(v);
        // By the order the rows were written.
        std::sort(kept.begin(), kept.end(), [](const QJsonValue& a, const QJsonValue& b) {
            return a["ID"].toInteger() < b["ID"].toInteger();
        });
        // Must come before the loop: a mismatch returns here, which keeps kept[i] in range. For
        // the case without changes this is the whole check.
        QCOMPARE(qsizetype(kept.size()), changes.size());
        for (qsizetype i = 0; i < changes.size(); ++i) {
            const QJsonValue h = kept[size_t(i)];
            const Change& c = changes[i];
            QCOMPARE(h["Action"].toString().toUtf8(), c.action);
            QCOMPARE(h["Path"].toString().toUtf8(), c.path);
            QCOMPARE(h["Login"].toString().toUtf8(), c.login);
            QCOMPARE(h["OrgID"].toInteger(), c.org);
            // The moment of the write is not known here, so it is enough that the text is a valid
            // ISO date and time.
            QVERIFY(QDateTime::fromString(h["ChangedAt"].toString(), Qt::ISODate).isValid());
            // Previous is JSON text inside a JSON string, so it is parsed a second time.
            const QJsonObject previous = QJsonDocument::fromJson(h["Previous"].toString().toUtf8()).object();
            QVERIFY2(previous.contains("ID"), qPrintable(h["Previous"].toString()));
        }
        if (!changes.isEmpty()) {
            // Searched as text, so the pieces in the data table must match the stored form
            // exactly, with no space after the colon.
            const QByteArray previous = kept[0]["Previous"].toString().toUtf8();
            QVERIFY2(previous.contains(previousHolds), previous.constData());
            if (changes[0].table == "Recs") {
                // Every column of the row as it was, ID included.
                const QJsonObject was = QJsonDocument::fromJson(previous).object();
                // Goes through the columns GET answered and asks for each in Previous; a column
                // found only in Previous would not fail. This runs for the record alone, since
                // before holds no line.
                QJsonObject read = QJsonDocument::fromJson(before).object();
                for (auto it = read.begin(); it != read.end(); ++it)
                    QVERIFY2(was.value(it.key()) == it.value(), qPrintable(it.key()));
            }
        }
    }

    // Neither SQL of the Admin group nor a REST or batch write reaches History or the triggers
    // that write it; a statement that tries is refused whole, with what else it did.
    void nothingWritesOrStopsTheHistory_data() {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");
        // Text posted to /root is run as SQL, so these cases differ in the body alone.
        const auto sql = [](const char* name, const QByteArray& text) {
            QTest::newRow(name) << QByteArray("POST") << QByteArray("/root") << text;
        };
        sql("delete", "DELETE FROM History");
        sql("update", "UPDATE History SET Login='никто'");
        sql("insert", "INSERT INTO History(TableName,RowID,Action) VALUES('Recs',1,'delete')");
        // The first statement is allowed by itself. The later comparison of the record shows that
        // it did not stay when the second was refused.
        sql("a change and a delete in one text",
            "UPDATE Recs SET Fam='Х' WHERE ID={id}; DELETE FROM History");
        sql("drop the table", "DROP TABLE History");
        sql("rename the table", "ALTER TABLE History RENAME TO Old");
        sql("rename a kept table", "ALTER TABLE Recs RENAME TO RecsOld");
        sql("drop a kept table", "DROP TABLE RecsLS");
        sql("drop a trigger", "DROP TRIGGER History_update_Recs");
        // RAISE(IGNORE) before an insert would drop each new history row without an error, so
        // writes would go on succeeding and leave no trace.
        sql("a trigger on History",
            "CREATE TRIGGER Skip BEFORE INSERT ON History BEGIN SELECT RAISE(IGNORE); END");
        sql("a trigger on a kept table",
            "CREATE TRIGGER Undo BEFORE DELETE ON Recs BEGIN SELECT RAISE(IGNORE); END");
        // SQLite keeps temporary objects in a schema of their own, so this name would not clash
        // with the real trigger; the refusal cannot be left to a duplicate-name error.
        sql("a temporary trigger of the history's name",
            "CREATE TEMP TRIGGER History_update_Recs AFTER UPDATE ON MO BEGIN DELETE FROM History; END");
        sql("a view of the history's name", "CREATE TEMP VIEW History_delete_Recs AS SELECT 1");
        // SQLite fires delete triggers for the rows a REPLACE removes only while this setting is
        // on. Turned off, such deletions would vanish from History.
        sql("recursive triggers off", "PRAGMA recursive_triggers=OFF");
        // The table written is an ordinary one; what must be refused is the call of the function
        // from a client's SQL.
        sql("the writer function", "UPDATE Recs SET Fam=orvista_history_writer(0) WHERE ID={id}");
        // From here on the same is tried without SQL: through the batch, then by REST verbs on the
        // table itself.
        QTest::newRow("batch delete")
            << QByteArray("PUT") << QByteArray("/root/Batch") << QByteArray(R"(["DELETE@History",1])");
        QTest::newRow("batch add") << QByteArray("PUT") << QByteArray("/root/Batch")
                                   << QByteArray(R"(["POST@History",{"Action":"x"}])");
        QTest::newRow("REST change") << QByteArray("PUT") << QByteArray("/root/History/1")
                                     << QByteArray(R"({"Login":"x"})");
        QTest::newRow("REST delete") << QByteArray("DELETE") << QByteArray("/root/History/1") << QByteArray();
        QTest::newRow("REST add") << QByteArray("POST") << QByteArray("/root/History") << QByteArray("{}");
    }
    void nothingWritesOrStopsTheHistory() {
        QFETCH(QByteArray, verb);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        const auto names = recordWithLines();
        // Leaves at least one history row, so that the deletes and updates tried next have
        // something to hit. The count and the record are taken after it.
        QVERIFY(
            service().call("PUT", filled("/root/Recs/{id}", names), R"({"Fam":"Первая правка"})").status ==
            200);
        const qint64 count = historyCount();
        const QByteArray record = row("Recs", names.at("{id}"));
        const WireAnswer a = service().call(verb, target, filled(body, names));
        // The refusals come from different paths, so any error status will do; the two comparisons
        // below show that nothing was written.
        QVERIFY2(a.status >= 400, qPrintable(QByteArray::number(a.status) + ' ' + a.body));
        QCOMPARE(historyCount(), count);
        QCOMPARE(row("Recs", names.at("{id}")), record);
        // The triggers still write, a REPLACE's deletion included.
        QCOMPARE(service().call("PUT", filled("/root/Recs/{id}", names), R"({"Fam":"Вторая правка"})").status,
                 200);
        QCOMPARE(service()
                     .call("POST", "/root",
                           filled("REPLACE INTO RecsLS(ID,Source,Count) VALUES({line},{id},3)", names))
                     .status,
                 200);
        // One row for the PUT and one for the line the REPLACE removed; its insert adds none. From
        // a count of 57 this gives 59.
        QCOMPARE(historyCount(), count + 2);
        QCOMPARE(history("RecsLS", names.at("{line}")).last()["Action"].toString(), QStringLiteral("delete"));
    }

    // What is not kept leaves no history: a batch that fails on its last row, a transaction
    // rolled back.
    void whatIsNotKeptLeavesNoHistory() {
        const auto names = recordWithLines();
        const QByteArray record = row("Recs", names.at("{id}"));
        const qint64 count = historyCount();
        // The third entry adds a line under the ID of {line2}, which exists, so it fails after the
        // change and the deletion before it have run. Their history has to go together with them.
        const WireAnswer batch = service().call(
            "PUT", "/root/Batch",
            filled(
                R"(["PUT@Recs",{"RowID":{id},"Fam":"Б"},"DELETE@RecsLS",{line},"POST@RecsLS",{"ID":{line2}}])",
                names));
        QCOMPARE(batch.status, 500);
        // The three requests below must come from one client, the owner of the transaction.
        WireClient& admin = as("ADMINISTRATOR");
        QCOMPARE(admin.call("BEGIN", "/root").status, 200);
        QCOMPARE(admin.call("PUT", filled("/root/Recs/{id}", names), R"({"Fam":"Т"})").status, 200);
        QCOMPARE(admin.call("ABORT", "/root").status, 200);
        // One count covers both failures: a history row left by the batch or by the aborted
        // transaction would raise it.
        QCOMPARE(historyCount(), count);
        QCOMPARE(row("Recs", names.at("{id}")), record);
        // The batch had deleted this line before it failed, so finding it with its old Count shows
        // the deletion was undone.
        QVERIFY(row("RecsLS", names.at("{line}")).contains("\"Count\":1"));
    }

    // The Admin group reads History, with the client's inline parameters too, and sees a write
    // made after its first read; the other groups get the usual refusal.
    void onlyTheAdminGroupReads() {
        const auto names = recordWithLines();
        const QByteArray select =
            "SELECT Action,Path FROM History WHERE TableName='Recs' AND RowID=:(" + names.at("{id}") + "):";
        // Creating a record leaves no history, so the first read finds nothing. If this empty
        // answer were reused for the same query later, the check for one row below would fail.
        QCOMPARE(rowsOf(as("ADMINISTRATOR").sql(select)).size(), 0);
        QCOMPARE(as("MO").call("PUT", "/root/Recs/" + names.at("{id}"), R"({"Fam":"Новая"})").status, 200);
        const WireAnswer admin = as("ADMINISTRATOR").sql(select);
        QCOMPARE(admin.status, 200);
        QCOMPARE(rowsOf(admin).size(), 1);
        for (const QByteArray who : {"MO", "KOD", "AUDITOR", "PROVIZOR"}) {
            const WireAnswer a = as(who).sql(select);
            // The single matching row has the action "update", so that word in the body would mean
            // the row came out along with the refusal.
            QVERIFY2(a.status >= 400 && !a.body.contains("update"), qPrintable(who + ' ' + a.body));
        }
    }

    // A deleted record comes back as it was, under its ID, with the lines deleted from it and
    // those its deletion detached; each put back is in History as restored.
    void restoreDeletedRecordWithLines() {
        const auto names = recordWithLines();
        const QByteArray id = names.at("{id}"), line = names.at("{line}"), line2 = names.at("{line2}");
        // The three lines end up in two states: {line} and this one are deleted before the record,
        // while {line2} is still attached when the record goes.
        const QByteArray third =
            add("RecsLS", R"({"Source":)" + id + R"(,"Dest":1,"DateNazn":"2024-02-01","Count":3})");
        // Restoring must bring back this last name, not the one the record was created with, so
        // the rows to compare with are read after this change.
        QCOMPARE(as("MO").call("PUT", "/root/Recs/" + id, R"({"Fam":"Последняя"})").status, 200);
        const QByteArray record = row("Recs", id), lineRow = row("RecsLS", line),
                         thirdRow = row("RecsLS", third);
        // A separate request ahead of the record's deletion: the restore has to find lines that
        // were already gone by then.
        QCOMPARE(service()
                     .call("PUT", "/root/Batch",
                           "[\"DELETE@RecsLS\"," + line + ",\"DELETE@RecsLS\"," + third + ']')
                     .status,
                 200);
        QCOMPARE(service().call("DELETE", "/root/Recs/" + id).status, 200);
        QCOMPARE(service().call("GET", "/root/Recs/" + id).status, 404);
        // Source 0 is what a detached line holds; the line itself remains.
        QVERIFY(row("RecsLS", line2).contains("\"Source\":0"));

        const WireAnswer restored = service().call("POST", "/root/Recs/" + id + "/RestoreRecord");
        QVERIFY2(restored.status == 200, restored.body.constData());
        // Three lines: two put back and one attached again. The whole object is compared, so an
        // extra key would fail as well.
        QCOMPARE(QJsonDocument::fromJson(restored.body).object(),
                 QJsonObject({{"ID", id.toLongLong()}, {"lines", 3}}));
        QCOMPARE(row("Recs", id), record);
        QCOMPARE(row("RecsLS", line), lineRow);
        QCOMPARE(row("RecsLS", third), thirdRow);
        // The comma ends the number: without it, ID 42 would also match a Source of 421.
        QVERIFY(row("RecsLS", line2).contains("\"Source\":" + id + ','));
        const QJsonArray kept = history("Recs", id);
        QCOMPARE(kept.last()["Action"].toString(), QStringLiteral("restore"));
        QCOMPARE(kept.last()["Path"].toString(), QStringLiteral("restore"));
        QCOMPARE(kept.last()["Login"].toString(), QStringLiteral("SERVICE"));
        QCOMPARE(history("RecsLS", line).last()["Action"].toString(), QStringLiteral("restore"));
        // This line was detached, not deleted, so its last history row is recognised by the path
        // of the restore.
        QCOMPARE(history("RecsLS", line2).last()["Path"].toString(), QStringLiteral("restore"));
    }

    // Who may restore, and what there is to restore.
    void restoreRefusals_data() {
        QTest::addColumn<QByteArray>("who");
        QTest::addColumn<QByteArray>("verb");
        // The two flags set the scene before the request under test: whether the record is deleted
        // first, and whether it has been restored once by then.
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<bool>("restoredBefore");
        QTest::addColumn<int>("status");
        QTest::newRow("clinic") << QByteArray("MO") << QByteArray("POST") << true << false << 403;
        QTest::newRow("dispensary") << QByteArray("KOD") << QByteArray("POST") << true << false << 403;
        QTest::newRow("administrator")
            << QByteArray("ADMINISTRATOR") << QByteArray("POST") << true << false << 200;
        // A record that is still there answers 409, the same as one restored already: in both, the
        // ID is in use.
        QTest::newRow("not deleted") << QByteArray("SERVICE") << QByteArray("POST") << false << false << 409;
        QTest::newRow("restored already")
            << QByteArray("SERVICE") << QByteArray("POST") << true << true << 409;
        QTest::newRow("by GET") << QByteArray("SERVICE") << QByteArray("GET") << true << false << 400;
    }
    void restoreRefusals() {
        QFETCH(QByteArray, who);
        QFETCH(QByteArray, verb);
        QFETCH(bool, deleted);
        QFETCH(bool, restoredBefore);
        QFETCH(int, status);
        const QByteArray id = recordWithLines().at("{id}");
        // The preparation is done by the service account in every case, so that who decides
        // nothing but the outcome of the last request.
        if (deleted) QCOMPARE(service().call("DELETE", "/root/Recs/" + id).status, 200);
        if (restoredBefore)
            QCOMPARE(service().call("POST", "/root/Recs/" + id + "/RestoreRecord").status, 200);
        // Taken after the preparation, which writes history itself; only rows from the request
        // under test can change it.
        const qint64 count = historyCount();
        const WireAnswer a = as(who).call(verb, "/root/Recs/" + id + "/RestoreRecord");
        QVERIFY2(a.status == status, qPrintable(QByteArray::number(a.status) + ' ' + a.body));
        // The statuses that users meet are tied to their message too: 403 speaks of missing
        // rights, 409 of a record that exists.
        if (status == 403) QVERIFY2(a.body.contains("Нет прав"), a.body.constData());
        if (status == 409) QVERIFY2(a.body.contains("существует"), a.body.constData());
        if (status != 200) QCOMPARE(historyCount(), count);
    }
    void restoreOfWhatWasNeverDeleted() {
        // An ID with no deletion in History answers 404, unlike the 409 for a record that is
        // present.
        const WireAnswer a = service().call("POST", "/root/Recs/987654321/RestoreRecord");
        QCOMPARE(a.status, 404);
        QVERIFY2(a.body.contains("нет удаления"), a.body.constData());
    }

    // GET by ID carries the row's version; a PUT carrying it applies only while the row has it.
    void conditionalUpdate() {
        const auto names = recordWithLines();
        const QByteArray target = "/root/Recs/" + names.at("{id}");
        const WireAnswer read = as("MO").call("GET", target);
        // Treated as opaque: the case sends it back or compares it with another, and reads nothing
        // from its content.
        const QByteArray version = read.header("X-Orvista-Row-Version");
        QVERIFY(!version.isEmpty());
        QVERIFY(!as("MO")
                     .call("GET", "/root/RecsLS/" + names.at("{line}"))
                     .header("X-Orvista-Row-Version")
                     .isEmpty());
        // Uses raw() because the condition travels as an extra header, with the target signed for
        // the account that sends it. An empty ifVersion adds no header, which makes the PUT
        // unconditional.
        const auto put = [&](const QByteArray& who, const QByteArray& body, const QByteArray& ifVersion) {
            QList<QPair<QByteArray, QByteArray>> headers;
            if (!ifVersion.isEmpty()) headers.append({"X-Orvista-If-Row-Version", ifVersion});
            return as(who).raw("PUT", as(who).sign(target), body, headers);
        };
        // Unchanged since the read: applied.
        QCOMPARE(put("MO", R"({"Fam":"Первый"})", version).status, 200);
        // Read again because the PUT changed the row. If the version stayed the same, the outdated
        // write below could not be told from a current one.
        const QByteArray now = as("MO").call("GET", target).header("X-Orvista-Row-Version");
        QVERIFY(now != version);
        // Changed since: refused, nothing written.
        const QByteArray record = row("Recs", names.at("{id}"));
        const qint64 count = historyCount();
        // KOD sends the version read before MO's change, as an editor would who opened the record
        // first and saved last.
        const WireAnswer late = put("KOD", R"({"Fam":"Второй"})", version);
        QCOMPARE(late.status, 412);
        QVERIFY2(late.body.contains("изменена другим пользователем"), late.body.constData());
        QCOMPARE(row("Recs", names.at("{id}")), record);
        QCOMPARE(historyCount(), count);
        // Without the condition, as before; a deleted row fails the condition.
        QCOMPARE(put("KOD", R"({"Fam":"Третий"})", {}).status, 200);
        QCOMPARE(service().call("DELETE", target).status, 200);
        // The answer is 412, not 404: with a condition, a missing row counts as changed.
        QCOMPARE(put("KOD", R"({"Fam":"Четвёртый"})", now).status, 412);
    }
};

// Runs the slots in order of declaration, initTestCase first, under a QCoreApplication. The moc
// include has to follow the class, whose Q_OBJECT code it contains.
QTEST_GUILESS_MAIN(TestServerHistory)
#include "test_server_history.moc"
