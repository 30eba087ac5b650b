// What each role may write, on the demo register over real sockets: the clinic (MO, organisation
// 1), the dispensary (KOD, organisation 15), the auditor, the pharmacist, the administrator, the
// service account and a guest. Every refused write answers 403 and leaves the register exactly as
// it was, read back whole; every allowed one is applied. Each way of writing (REST add, change and
// delete, batch, updates and deletes by a condition, client SQL, a transaction) meets a refusal.
#include <QtTest>

#include <map>
#include <memory>

#include "TestServer.h"
#include "WireClient.h"
#include "model/AuthCrypto.h"

namespace {

// Rows made afresh by the service account for a case: its target and body name the new row "{id}"
// (a body "{read}" is the row as the account reads it).
// "{clinic}" and "{other}" are records of organisations 1 and 2 made once.
const std::map<QByteArray, std::pair<QByteArray, QByteArray>> kFixtures = {
    {"clinic", {"Recs", R"({"Fam":"ПАЦИЕНТ","MO":1,"MOCreator":1})"}},
    {"other", {"Recs", R"({"Fam":"ПАЦИЕНТ","MO":2,"MOCreator":2})"}},
    {"clinicByOther", {"Recs", R"({"Fam":"ПАЦИЕНТ","MO":1,"MOCreator":2})"}},
    {"ended",
     {"Recs", R"({"Fam":"ПАЦИЕНТ","MO":1,"MOCreator":1,"DateKOD":"2024-03-01","DateKODOkon":"2024-05-01"})"}},
    {"naznClinic", {"RecsLS", R"({"Source":{clinic},"Dest":1,"DateNazn":"2024-01-10","Count":1})"}},
    {"vipisClinic", {"RecsLS", R"({"Source":{clinic},"Dest":1,"DateVipis":"2024-01-12","Count":1})"}},
    {"naznOther", {"RecsLS", R"({"Source":{other},"Dest":1,"DateNazn":"2024-01-10","Count":1})"}},
    {"vipisOther", {"RecsLS", R"({"Source":{other},"Dest":1,"DateVipis":"2024-01-12","Count":1})"}},
    {"doctorClinic", {"Vrach", R"({"MO":1,"Fam":"ВРАЧ","Im":"А","Ot":"Б","Spec":"ОНКОЛОГ"})"}},
    {"doctorOther", {"Vrach", R"({"MO":2,"Fam":"ВРАЧ","Im":"А","Ot":"Б","Spec":"ОНКОЛОГ"})"}},
    {"optionClinic", {"Options", R"({"MO":1,"Name":"Test","Value":"1"})"}},
    {"optionOther", {"Options", R"({"MO":2,"Name":"Test","Value":"1"})"}},
    {"global", {"Options", R"({"MO":0,"Name":"TestGlobal","Value":"1"})"}},
};

// The tables snapshot() reads, and so the measure of "nothing changed". A write to a table not
// listed here would go unseen by writes(), so a new table has to be entered. The names are pasted
// as they stand into a SELECT.
const char* const kTables[] = {"AuthGroup", "User",  "MO",     "Options", "Recs",  "Diagnose",
                               "Vrach",     "Podtv", "Naprav", "LS",      "LSDoz", "RecsLS"};

// What writes() expects of a row. Refused and Group share the status 403 and differ in the text
// looked for, "Нет прав на изменение" against "Forbidden", so a row also fixes which kind of
// refusal the server gives.
enum Outcome {
    Written, // 2xx, and the register changed
    Same,    // 2xx, nothing to change: a row sent back as it was read
    Refused, // 403 in the words the window shows, nothing changed
    Group,   // 403 by the rights of the group, as the reference words it, nothing changed
};

} // namespace

// Lets QMetaType carry the enum through addColumn<Outcome>() and QFETCH. The macro specialises a
// Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Outcome)

class TestServerRoles : public QObject {
    Q_OBJECT
    std::unique_ptr<TestServer> m_server;
    // One signed-in client for each logon name, made by as() at first use and kept until the test
    // object goes. Declared after m_server, so the clients are destroyed before the server they
    // talk to.
    std::map<QByteArray, std::unique_ptr<WireClient>> m_clients;
    // Plain passwords by logon name; as() hashes them. An account has to be entered here before
    // its first as(). GUEST's entry must agree with the hash posted in initTestCase(), the others
    // with the accounts of the demo register.
    std::map<QByteArray, QByteArray> m_passwords{
        {"SERVICE", "SERVICE2024"}, {"ADMINISTRATOR", "ADMIN2024"}, {"MO", "MO2024"},      {"KOD", "KOD2024"},
        {"AUDITOR", "AUDITOR2024"}, {"PROVIZOR", "PROVIZOR2024"},   {"GUEST", "GUEST2024"}};
    // IDs, as text, of the two shared records, set in initTestCase() and put in place of
    // "{clinic}" and "{other}". Later rows point at them, so no row may delete them: a row that
    // deletes takes a fixture of its own through "{id}".
    QByteArray m_clinic, m_other;

    // Gives the client of an account, signing it in at the first call; later calls go on in the
    // same session, which changedRoleHoldsAtOnce() depends on. The client lives on the heap, so a
    // reference kept by a caller stays good while other accounts are added to the map.
    WireClient& as(const QByteArray& who) {
        auto& c = m_clients[who];
        if (!c) {
            c = std::make_unique<WireClient>(m_server->host(), m_server->port());
            // at() throws for a name without a password, where operator[] would quietly enter an
            // empty one. A failed login ends the whole run, since the rows after it would report
            // refusals that have nothing to do with roles.
            if (!c->login(who, AuthCrypto::PasswordHashHexa(QString::fromLatin1(m_passwords.at(who)))))
                qFatal("login %s failed", who.constData());
        }
        return *c;
    }

    // Adds a row as the service account, whose writes are not bound by the roles under test, and
    // returns the new row's ID as text. It is called for preparation, never for the write being
    // judged.
    QByteArray add(const QByteArray& table, const QByteArray& body) {
        const WireAnswer a = as("SERVICE").call("POST", "/root/" + table, body);
        // qFatal and not QCOMPARE: the check macros merely return from the function they stand in,
        // and the caller would go on with an ID that does not exist.
        if (a.status != 201) qFatal("fixture %s: %d %s", table.constData(), a.status, a.body.constData());
        // The ID is the last part of the Location header: "Recs/57" gives "57".
        return a.header("Location").split('/').last();
    }

    // Takes its text by value because replace() edits in place. "{id}" and "{read}" are left alone
    // for writes() to fill. Before initTestCase() has set the two IDs the result would be broken
    // JSON, as in "Source":, with no number.
    QByteArray withFixtures(QByteArray text) const {
        return text.replace("{clinic}", m_clinic).replace("{other}", m_other);
    }

    // The whole register as the service account reads it.
    QByteArray snapshot() {
        // The answers are joined in the order of kTables with nothing between them: the result is
        // meant to be compared whole with another snapshot, not parsed.
        QByteArray all;
        // ORDER BY ID fixes the order of the rows, so that two reads of an unchanged table are
        // equal byte for byte.
        for (const char* t : kTables)
            all += as("SERVICE").sql(QByteArray("SELECT * FROM ") + t + " ORDER BY ID").body;
        return all;
    }

  private slots:
    void initTestCase() {
        // Runs once, before the first test function, and a failure here stops the rest. One server
        // and one register serve all the functions, so rows pile up from case to case; that is why
        // the checks compare before with after, or look at one ID, and expect no fixed content.
        m_server = TestServer::startDemo(20);
        QVERIFY2(m_server, qPrintable(TestServer::lastError()));
        // An account of group 4 with no Role, for the rows that expect Group. The hash is made
        // from the same word as GUEST's entry in m_passwords, or as("GUEST") could not sign in.
        const QByteArray guest =
            QStringLiteral(
                R"({"LogonName":"GUEST","DisplayName":"ГОСТЬ","PasswordHashHexa":"%1","GroupRights":4})")
                .arg(QLatin1String(AuthCrypto::PasswordHashHexa(QStringLiteral("GUEST2024"))))
                .toUtf8();
        QCOMPARE(as("SERVICE").call("POST", "/root/User", guest).status, 201);
        // These two bodies hold no placeholder, so they are posted without withFixtures(). Both
        // IDs have to be set before a row or a fixture that names "{clinic}" or "{other}" is used.
        m_clinic = add("Recs", kFixtures.at("clinic").second);
        m_other = add("Recs", kFixtures.at("other").second);
    }

    // Qt Test calls this before writes(), which then runs once for each row. Nothing is sent from
    // here: the fixtures are named by key and made when their row runs, so a row run alone by its
    // name works too.
    void writes_data() {
        // writes() fetches the columns by these names, and the loop at the end of this function
        // fills them in this order.
        QTest::addColumn<QByteArray>("who");
        QTest::addColumn<QByteArray>("fixture");
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Outcome>("outcome");
        // Gives the table below named, typed places, so the compiler checks each entry before it
        // is streamed into Qt's untyped row. An empty fixture means that no row is made first, an
        // empty body that the request carries none.
        struct Row {
            const char* name;
            QByteArray who, fixture, verb, target, body;
            Outcome outcome;
        };
        // With the fixture "other" the service account first adds a record of organisation 2; if
        // its ID is 57, "/root/Recs/{id}" becomes "/root/Recs/57" and the account in the second
        // place sends the request. In a condition %3D is an encoded "=", so "where=ID%3D{id}" asks
        // for ID=57. The refused batches of the clinic put an allowed item before the forbidden
        // one: a server that wrote item by item would leave the first behind, and the snapshots
        // would differ.
        const Row rows[] = {
            // Adding a record: for one's own organisation only, and only what a new card holds.
            {"clinic adds its own record",
             "MO",
             {},
             "POST",
             "/root/Recs",
             R"({"Fam":"НОВЫЙ","MO":1})",
             Written},
            {"clinic adds for another organisation",
             "MO",
             {},
             "POST",
             "/root/Recs",
             R"({"Fam":"Н","MO":2})",
             Refused},
            {"clinic adds as created by another",
             "MO",
             {},
             "POST",
             "/root/Recs",
             R"({"Fam":"Н","MO":1,"MOCreator":2})",
             Refused},
            {"clinic adds with a final diagnosis",
             "MO",
             {},
             "POST",
             "/root/Recs",
             R"({"Fam":"Н","MO":1,"DSOkon":3})",
             Refused},
            {"auditor adds a record", "AUDITOR", {}, "POST", "/root/Recs", R"({"Fam":"Н","MO":1})", Refused},
            {"pharmacist adds a record",
             "PROVIZOR",
             {},
             "POST",
             "/root/Recs",
             R"({"Fam":"Н","MO":1})",
             Refused},
            {"guest adds a record", "GUEST", {}, "POST", "/root/Recs", R"({"Fam":"Н","MO":1})", Group},
            {"administrator adds for any organisation",
             "ADMINISTRATOR",
             {},
             "POST",
             "/root/Recs",
             R"({"Fam":"Н","MO":2})",
             Written},
            {"service account adds anything",
             "SERVICE",
             {},
             "POST",
             "/root/Recs",
             R"({"Fam":"Н","MO":3,"MOCreator":3,"DSOkon":1})",
             Written},

            // Changing a record: by column, as the card's pages allow, on one's own records.
            {"clinic changes its patient", "MO", "clinic", "PUT", "/root/Recs/{id}", R"({"Fam":"ИЗМ"})",
             Written},
            {"clinic changes another's patient", "MO", "other", "PUT", "/root/Recs/{id}", R"({"Fam":"ИЗМ"})",
             Refused},
            {"clinic sends another's record back unchanged", "MO", "other", "PUT", "/root/Recs/{id}",
             "{read}", Same},
            {"clinic sets the final diagnosis", "MO", "clinic", "PUT", "/root/Recs/{id}", R"({"DSOkon":3})",
             Refused},
            {"clinic hands its record to another", "MO", "clinic", "PUT", "/root/Recs/{id}", R"({"MO":2})",
             Refused},
            {"clinic rewrites who created it", "MO", "clinic", "PUT", "/root/Recs/{id}",
             R"({"MOCreator":15})", Refused},
            {"clinic ends the treatment", "MO", "clinic", "PUT", "/root/Recs/{id}",
             R"({"DateKODOkon":"2024-06-01"})", Refused},
            {"clinic writes a result before the end", "MO", "clinic", "PUT", "/root/Recs/{id}",
             R"({"LechHar":2})", Refused},
            {"clinic writes the result after the end", "MO", "ended", "PUT", "/root/Recs/{id}",
             R"({"LechHar":2})", Written},
            {"dispensary writes its page of any record", "KOD", "other", "PUT", "/root/Recs/{id}",
             R"({"DSOkon":3,"Stad":"T1N0M0","DateKODOkon":"2024-06-01","LechHar":1})", Written},
            {"dispensary writes any record's patient", "KOD", "other", "PUT", "/root/Recs/{id}",
             R"({"Fam":"ИЗМ"})", Written},
            {"pharmacist writes a patient", "PROVIZOR", "other", "PUT", "/root/Recs/{id}", R"({"Fam":"ИЗМ"})",
             Written},
            {"pharmacist writes the final diagnosis", "PROVIZOR", "other", "PUT", "/root/Recs/{id}",
             R"({"DSOkon":3})", Refused},
            {"pharmacist writes the last issue date", "PROVIZOR", "other", "PUT", "/root/Recs/{id}",
             R"({"DateLSLastVipis":"2024-02-01"})", Written},
            {"pharmacist writes the last prescription date", "PROVIZOR", "other", "PUT", "/root/Recs/{id}",
             R"({"DateLSLastNazn":"2024-02-01"})", Refused},
            {"auditor writes a patient", "AUDITOR", "clinic", "PUT", "/root/Recs/{id}", R"({"Fam":"ИЗМ"})",
             Refused},
            {"administrator writes the dispensary's page", "ADMINISTRATOR", "other", "PUT", "/root/Recs/{id}",
             R"({"DSOkon":3})", Written},
            {"administrator writes the last issue date", "ADMINISTRATOR", "other", "PUT", "/root/Recs/{id}",
             R"({"DateLSLastVipis":"2024-02-01"})", Refused},

            // Deleting a record: only the organisation that created it.
            {"clinic deletes its record", "MO", "clinic", "DELETE", "/root/Recs/{id}", {}, Written},
            {"clinic deletes another's record", "MO", "other", "DELETE", "/root/Recs/{id}", {}, Refused},
            {"clinic deletes its patient created by another",
             "MO",
             "clinicByOther",
             "DELETE",
             "/root/Recs/{id}",
             {},
             Refused},
            {"dispensary deletes another's record", "KOD", "other", "DELETE", "/root/Recs/{id}", {}, Refused},
            {"pharmacist deletes a record", "PROVIZOR", "clinic", "DELETE", "/root/Recs/{id}", {}, Refused},
            {"auditor deletes a record", "AUDITOR", "clinic", "DELETE", "/root/Recs/{id}", {}, Refused},
            {"administrator deletes any record",
             "ADMINISTRATOR",
             "other",
             "DELETE",
             "/root/Recs/{id}",
             {},
             Written},

            // Drug lines: prescriptions by the treating organisation, issues by the pharmacist.
            {"clinic prescribes",
             "MO",
             {},
             "POST",
             "/root/RecsLS",
             R"({"Source":{clinic},"Dest":1,"DateNazn":"2024-02-01","Count":1})",
             Written},
            {"clinic prescribes to another's patient",
             "MO",
             {},
             "POST",
             "/root/RecsLS",
             R"({"Source":{other},"Dest":1,"DateNazn":"2024-02-01","Count":1})",
             Refused},
            {"clinic issues",
             "MO",
             {},
             "POST",
             "/root/RecsLS",
             R"({"Source":{clinic},"Dest":1,"DateVipis":"2024-02-01","Count":1})",
             Refused},
            {"dispensary prescribes to any patient",
             "KOD",
             {},
             "POST",
             "/root/RecsLS",
             R"({"Source":{other},"Dest":1,"DateNazn":"2024-02-01","Count":1})",
             Written},
            {"pharmacist issues",
             "PROVIZOR",
             {},
             "POST",
             "/root/RecsLS",
             R"({"Source":{other},"Dest":1,"DateVipis":"2024-02-01","Count":2})",
             Written},
            {"pharmacist prescribes",
             "PROVIZOR",
             {},
             "POST",
             "/root/RecsLS",
             R"({"Source":{other},"Dest":1,"DateNazn":"2024-02-01","Count":1})",
             Refused},
            {"pharmacist changes an issue", "PROVIZOR", "vipisOther", "PUT", "/root/RecsLS/{id}",
             R"({"Count":3})", Written},
            {"pharmacist changes a prescription", "PROVIZOR", "naznOther", "PUT", "/root/RecsLS/{id}",
             R"({"Count":3})", Refused},
            {"clinic turns its prescription into an issue", "MO", "naznClinic", "PUT", "/root/RecsLS/{id}",
             R"({"DateVipis":"2024-02-02"})", Refused},
            {"clinic moves its prescription to another's patient", "MO", "naznClinic", "PUT",
             "/root/RecsLS/{id}", R"({"Source":{other}})", Refused},
            {"clinic deletes its prescription",
             "MO",
             "naznClinic",
             "DELETE",
             "/root/RecsLS/{id}",
             {},
             Written},
            {"clinic deletes an issue", "MO", "vipisClinic", "DELETE", "/root/RecsLS/{id}", {}, Refused},
            {"clinic deletes another's prescription",
             "MO",
             "naznOther",
             "DELETE",
             "/root/RecsLS/{id}",
             {},
             Refused},
            {"administrator issues",
             "ADMINISTRATOR",
             {},
             "POST",
             "/root/RecsLS",
             R"({"Source":{other},"Dest":1,"DateVipis":"2024-02-01","Count":1})",
             Refused},
            {"auditor prescribes",
             "AUDITOR",
             {},
             "POST",
             "/root/RecsLS",
             R"({"Source":{clinic},"Dest":1,"DateNazn":"2024-02-01","Count":1})",
             Refused},
            {"guest deletes a line", "GUEST", "naznClinic", "DELETE", "/root/RecsLS/{id}", {}, Group},

            // Doctors and settings: one's own organisation's.
            {"clinic adds its doctor", "MO", {}, "POST", "/root/Vrach", R"({"MO":1,"Fam":"НОВЫЙ"})", Written},
            {"clinic adds another's doctor",
             "MO",
             {},
             "POST",
             "/root/Vrach",
             R"({"MO":2,"Fam":"НОВЫЙ"})",
             Refused},
            {"clinic changes its doctor", "MO", "doctorClinic", "PUT", "/root/Vrach/{id}",
             R"({"Spec":"ХИРУРГ"})", Written},
            {"clinic changes another's doctor", "MO", "doctorOther", "PUT", "/root/Vrach/{id}",
             R"({"Spec":"ХИРУРГ"})", Refused},
            {"clinic hands its doctor to another", "MO", "doctorClinic", "PUT", "/root/Vrach/{id}",
             R"({"MO":2})", Refused},
            {"clinic deletes another's doctor",
             "MO",
             "doctorOther",
             "DELETE",
             "/root/Vrach/{id}",
             {},
             Refused},
            {"dispensary changes a clinic's doctor", "KOD", "doctorClinic", "PUT", "/root/Vrach/{id}",
             R"({"Spec":"ХИРУРГ"})", Refused},
            {"clinic stores its setting",
             "MO",
             {},
             "POST",
             "/root/Options",
             R"({"MO":1,"Name":"CurrentYear","Value":"2"})",
             Written},
            {"clinic changes another's setting", "MO", "optionOther", "PUT", "/root/Options/{id}",
             R"({"Value":"3"})", Refused},
            {"clinic changes a global setting", "MO", "global", "PUT", "/root/Options/{id}",
             R"({"Value":"99"})", Refused},
            {"clinic adds a global setting",
             "MO",
             {},
             "POST",
             "/root/Options",
             R"({"MO":0,"Name":"version","Value":"99"})",
             Refused},
            // The region-wide editions keep their reporting year under organisation 0.
            {"pharmacist stores its reporting year",
             "PROVIZOR",
             {},
             "POST",
             "/root/Options",
             R"({"MO":0,"Name":"CurrentYear","Value":"1"})",
             Written},
            {"auditor stores its reporting year",
             "AUDITOR",
             {},
             "POST",
             "/root/Options",
             R"({"MO":0,"Name":"CurrentYear","Value":"2"})",
             Written},
            {"pharmacist adds a global setting",
             "PROVIZOR",
             {},
             "POST",
             "/root/Options",
             R"({"MO":0,"Name":"version","Value":"99"})",
             Refused},
            {"auditor changes a global setting", "AUDITOR", "global", "PUT", "/root/Options/{id}",
             R"({"Value":"99"})", Refused},
            {"auditor renames a global setting to its year", "AUDITOR", "global", "PUT", "/root/Options/{id}",
             R"({"Name":"CurrentYear"})", Refused},
            {"administrator changes a global setting", "ADMINISTRATOR", "global", "PUT", "/root/Options/{id}",
             R"({"Value":"2"})", Written},

            // Organisations, the reference tables, accounts and groups: the Admin group's.
            {"clinic adds an organisation", "MO", {}, "POST", "/root/MO", R"({"Name":"НОВАЯ"})", Refused},
            {"clinic renames a diagnosis", "MO", {}, "PUT", "/root/Diagnose/1", R"({"Desc":"X"})", Refused},
            {"dispensary adds a drug", "KOD", {}, "POST", "/root/LS", R"({"Name":"X"})", Refused},
            {"pharmacist adds a dosage",
             "PROVIZOR",
             {},
             "POST",
             "/root/LSDoz",
             R"({"Form":"X","Doz":"1"})",
             Refused},
            {"clinic writes an account", "MO", {}, "PUT", "/root/User/4", R"({"Role":2})", Group},
            {"administrator adds an organisation",
             "ADMINISTRATOR",
             {},
             "POST",
             "/root/MO",
             R"({"Name":"НОВАЯ"})",
             Written},
            {"administrator renames a confirmation",
             "ADMINISTRATOR",
             {},
             "PUT",
             "/root/Podtv/1",
             R"({"Name":"ИЗМ"})",
             Written},

            // Many rows by one condition: the Admin group's, and even then row by row.
            {"auditor deletes the register by a condition",
             "AUDITOR",
             {},
             "DELETE",
             "/root/Recs?where=1%3D1",
             {},
             Refused},
            {"clinic deletes its records by a condition",
             "MO",
             "clinic",
             "DELETE",
             "/root/Recs?where=ID%3D{id}",
             {},
             Refused},
            {"clinic sets a column by a condition",
             "MO",
             "clinic",
             "PUT",
             "/root/Recs?setname=Stad&set=X&wherename=ID&where={id}",
             {},
             Refused},
            {"administrator sets the issue date by a condition",
             "ADMINISTRATOR",
             "other",
             "PUT",
             "/root/Recs?setname=DateLSLastVipis&set=2024-01-01&wherename=ID&where={id}",
             {},
             Refused},
            {"service account sets a column by a condition",
             "SERVICE",
             "clinic",
             "PUT",
             "/root/Recs?setname=Stad&set=X&wherename=ID&where={id}",
             {},
             Written},
            {"administrator deletes by a condition",
             "ADMINISTRATOR",
             "other",
             "DELETE",
             "/root/Recs?where=ID%3D{id}",
             {},
             Written},

            // Client SQL writes: only the service account's.
            {"administrator updates by SQL", "ADMINISTRATOR", "clinic", "POST", "/root",
             "UPDATE Recs SET Stad='X' WHERE ID={id}", Refused},
            {"administrator updates by SQL in a read", "ADMINISTRATOR", "clinic", "GET", "/root",
             "UPDATE Recs SET Stad='X' WHERE ID={id}", Refused},
            {"service account updates by SQL", "SERVICE", "clinic", "POST", "/root",
             "UPDATE Recs SET Stad='X' WHERE ID={id}", Written},

            // A batch is applied whole or not at all.
            {"clinic's batch with another's record", "MO", "other", "PUT", "/root/Batch",
             R"(["PUT@Recs",{"RowID":{clinic},"Fam":"Б"},"PUT@Recs",{"RowID":{id},"Fam":"Б"}])", Refused},
            {"clinic's batch deleting another's record", "MO", "other", "PUT", "/root/Recs/Batch",
             R"({"Recs":["POST",{"Fam":"Б","MO":1},"DELETE",{id}]})", Refused},
            {"clinic's batch of its own", "MO", "clinic", "PUT", "/root/Recs/Batch",
             R"({"Recs":["POST",{"Fam":"Б","MO":1},"PUT",{"RowID":{id},"Fam":"Б"},"DELETE",{id}]})", Written},
            {"auditor's batch",
             "AUDITOR",
             {},
             "PUT",
             "/root/Batch",
             R"(["POST@Recs",{"Fam":"Б","MO":1}])",
             Refused},
        };
        // The values must follow the order of the addColumn() calls. The first five are of one
        // type, so two of them swapped would pass Qt's type check and show up merely as odd
        // requests.
        for (const Row& r : rows)
            QTest::newRow(r.name) << r.who << r.fixture << r.verb << r.target << r.body << r.outcome;
    }

    // Runs one row: make the fixture, fill in the placeholders, read the register, send the
    // request, read the register again and judge both the answer and the difference.
    void writes() {
        QFETCH(QByteArray, who);
        QFETCH(QByteArray, fixture);
        QFETCH(QByteArray, verb);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        QFETCH(Outcome, outcome);
        if (!fixture.isEmpty()) {
            // at() throws on a misspelt fixture name, so the row cannot run without its fixture.
            const auto& [table, row] = kFixtures.at(fixture);
            // The row's own body may need filling in first: the drug lines say "Source":{clinic},
            // which is no JSON until the number stands there.
            const QByteArray id = add(table, withFixtures(row));
            target.replace("{id}", id);
            body.replace("{id}", id);
        }
        // Done for rows without a fixture as well: "clinic prescribes" has none, yet names
        // "{clinic}" in its body.
        target = withFixtures(target);
        body = withFixtures(body);
        // Needs the finished target, with the real ID in it. The row is read by the account under
        // test, so what goes back is exactly what that account was shown.
        if (body == "{read}")
            body = as(who).call("GET", target).body; // the whole row, as the window sends it
        // Taken after the fixture is made; before it, the added fixture alone would count as a
        // change and fail each refused row.
        const QByteArray before = snapshot();
        const WireAnswer a = as(who).call(verb, target, body);
        const QByteArray after = snapshot();
        // For the failure messages. The body goes in last, since a "%2" inside it would otherwise
        // be taken for a placeholder by the next arg().
        const QString answer = QStringLiteral("%1 %2").arg(a.status).arg(QString::fromUtf8(a.body));
        switch (outcome) {
        case Written:
            // Integer division takes in the whole class: 200 for a change and 201 for an added row
            // both give 2.
            QVERIFY2(a.status / 100 == 2, qPrintable(answer));
            // A success answer alone does not prove a write, so the register must differ as well.
            // Any difference will do; which column changed is not looked at.
            QVERIFY2(after != before, "nothing was written");
            break;
        case Same: {
            QVERIFY2(a.status / 100 == 2, qPrintable(answer));
            // An update stamps Modified, changed or not.
            static const QRegularExpression stamp(QStringLiteral("\"Modified\":\\d+"));
            // The stamps are cut from both sides, key and number together: "Modified":123,"MO":2
            // leaves ,"MO":2 in each. The rest is no longer JSON but still compares exactly, so a
            // change in another column is found.
            QCOMPARE(QString::fromUtf8(after).remove(stamp), QString::fromUtf8(before).remove(stamp));
            break;
        }
        case Refused:
            // The status alone would not do: a refusal by the rights of the group is a 403 too.
            QVERIFY2(a.status == 403 && a.body.contains("Нет прав на изменение"), qPrintable(answer));
            // The tables are compared whole, not just the row aimed at, so a side effect on
            // another record or table fails the case as well.
            QCOMPARE(after, before);
            break;
        case Group:
            QVERIFY2(a.status == 403 && a.body.contains("Forbidden"), qPrintable(answer));
            QCOMPARE(after, before);
            break;
        }
    }

    // An organisation's new record is stamped as created by it: the window never sends MOCreator.
    void addStampsTheCreator() {
        // KOD belongs to organisation 15 and sends MOCreator 0. The server has to put 15 there
        // itself, which the query below reads back.
        const WireAnswer a = as("KOD").call("POST", "/root/Recs", R"({"Fam":"НОВЫЙ","MO":15,"MOCreator":0})");
        QCOMPARE(a.status, 201);
        const QByteArray id = a.header("Location").split('/').last();
        // Read by the service account and compared as raw text, so the order of the columns and
        // the closing line feed count too.
        QCOMPARE(as("SERVICE").sql("SELECT MO,MOCreator FROM Recs WHERE ID=" + id).body,
                 QByteArray("[{\"MO\":15,\"MOCreator\":15}]\n"));
        // And so the organisation that added it may delete it.
        QCOMPARE(as("KOD").call("DELETE", "/root/Recs/" + id).status, 200);
    }

    // Inside a transaction (the Admin group's) the same rules hold; a refused write leaves the
    // transaction's earlier writes to its END.
    void transactionWrites() {
        // One client sends everything from BEGIN to END. The reference stays good while
        // as("SERVICE") is called in between.
        WireClient& admin = as("ADMINISTRATOR");
        // Added before BEGIN, so that the transaction holds the administrator's writes alone. It
        // is a fresh record, whose DateLSLastVipis is not set.
        const QByteArray record = add("Recs", kFixtures.at("other").second);
        QCOMPARE(admin.call("BEGIN", "/root").status, 200);
        QCOMPARE(admin.call("PUT", "/root/Recs/" + record, R"({"Fam":"В ТРАНЗАКЦИИ"})").status, 200);
        // The same column is refused to the administrator outside a transaction in writes_data();
        // here the refusal must not undo the change of Fam made just before.
        const WireAnswer refused =
            admin.call("PUT", "/root/Recs/" + record, R"({"DateLSLastVipis":"2024-03-03"})");
        QVERIFY2(refused.status == 403 && refused.body.contains("Нет прав на изменение"),
                 refused.body.constData());
        // END has to succeed although a write in between was refused.
        QCOMPARE(admin.call("END", "/root").status, 200);
        // Shows both halves at once: Fam has the new value, so the earlier write was kept, and
        // DateLSLastVipis is still null, so the refused one left nothing.
        QCOMPARE(as("SERVICE").sql("SELECT Fam, DateLSLastVipis FROM Recs WHERE ID=" + record).body,
                 QByteArray("[{\"Fam\":\"В ТРАНЗАКЦИИ\",\"DateLSLastVipis\":null}]\n"));
    }

    // A role taken away holds for the sessions already signed in, from their next request.
    void changedRoleHoldsAtOnce() {
        // An account of organisation 1 with the role 1, made for this test so that changing its
        // role does not disturb the accounts the other functions use.
        const QByteArray account =
            QStringLiteral(
                R"({"LogonName":"CLERK","DisplayName":"К","PasswordHashHexa":"%1","GroupRights":3,"Role":1,"MO":1})")
                .arg(QLatin1String(AuthCrypto::PasswordHashHexa(QStringLiteral("CLERK2024"))))
                .toUtf8();
        const QByteArray id = add("User", account);
        // Has to come before the first as("CLERK"), which looks the password up with at().
        m_passwords["CLERK"] = "CLERK2024";
        const QByteArray record = add("Recs", kFixtures.at("clinic").second);
        // Signs CLERK in while the role is still 1. The 200 matters: it shows that the account
        // could write this record, so that the 403 below can be put down to the new role.
        QCOMPARE(as("CLERK").call("PUT", "/root/Recs/" + record, R"({"Fam":"ДО"})").status, 200);
        QCOMPARE(as("SERVICE").call("PUT", "/root/User/" + id, R"({"Role":3})").status, 200);
        // as() hands back the client that signed in before the change, so this goes through the
        // old session; a fresh login here would prove nothing about sessions already open.
        QCOMPARE(as("CLERK").call("PUT", "/root/Recs/" + record, R"({"Fam":"ПОСЛЕ"})").status, 403);
        // "ДО" is the value of the first, allowed change: the second one was not applied.
        QCOMPARE(as("SERVICE").sql("SELECT Fam FROM Recs WHERE ID=" + record).body,
                 QByteArray("[{\"Fam\":\"ДО\"}]\n"));
    }

    // The attack that emptied the register: refused, and the records and their lines stay.
    void auditorCannotEmptyTheRegister() {
        // The answer is kept as text, as it is merely compared with the later one. The count takes
        // in the records other functions have left, so no fixed number can be expected.
        const QByteArray before = as("SERVICE").sql("SELECT count(*) AS n FROM Recs").body;
        // The condition reads 1=1 once decoded and so fits each row of the table. Recs and RecsLS
        // are tried separately, each with a request of its own.
        for (const QByteArray& target :
             {QByteArray("/root/Recs?where=1%3D1"), QByteArray("/root/RecsLS?where=1%3D1")})
            QCOMPARE(as("AUDITOR").call("DELETE", target).status, 403);
        QCOMPARE(as("SERVICE").sql("SELECT count(*) AS n FROM Recs").body, before);
    }
};

QTEST_GUILESS_MAIN(TestServerRoles)
#include "test_server_roles.moc"
