// The doctors directory and the maintenance runs: the position rule, the corrections file and
// doctors.csv as pure functions; adding without duplicates, the position run, the corrections
// run and the seeding on orvista-server's core in this process.
#include <QTemporaryDir>
#include <QtTest>

#include "InProcessRegister.h"
#include "data/orm/RestClient.h"
#include "maintenance/Maintenance.h"
#include "model/AuthCrypto.h"
#include "model/uData.h"
#include "register/Doctors.h"
#include "register/RegisterStore.h"

namespace {

using IdVector = std::vector<qint64>;

// Hands every request to the real transport and keeps what was sent.
class RecordingTransport : public HttpTransport {
  public:
    RecordingTransport(std::unique_ptr<HttpTransport> inner, QList<QByteArray>* bodies)
        : m_inner(std::move(inner)), m_bodies(bodies) {}
    HttpResponse Request(const QByteArray& method, const QByteArray& url, const QByteArray& body) override {
        *m_bodies << method + ' ' + body;
        return m_inner->Request(method, url, body);
    }
    QString Address() const override { return m_inner->Address(); }

  private:
    std::unique_ptr<HttpTransport> m_inner;
    QList<QByteArray>* m_bodies;
};

} // namespace

class TestDoctors : public QObject {
    Q_OBJECT
    QList<QByteArray> m_sent; // outlives the client, which signs out through it
    QTemporaryDir m_dir;
    std::unique_ptr<InProcessRegister> m_register;
    std::unique_ptr<TSQLHttpClient> m_client;

    SQLListQuery query() {
        return [this](const QString& sql) { return m_client->Select(sql); };
    }
    qint64 count(const QString& sql) {
        auto t = m_client->Select(sql);
        return t && (*t)->RowCount() > 0 ? (*t)->GetAsInteger(1, 0) : -1;
    }
    // id > 0: stored under that ID.
    qint64 addDoctor(qint64 mo, const char* fam, qint64 id = 0) {
        TSQLVrach d;
        d.ID = id;
        d.MO = mo;
        d.Fam = QString::fromUtf8(fam);
        d.Im = QStringLiteral("ИВАН");
        d.Ot = QStringLiteral("ИВАНОВИЧ");
        d.Spec = QStringLiteral("ТЕРАПЕВТ");
        return m_client->Add(d, true, id > 0);
    }
    qint64 addRecord(qint64 mo, qint64 vrachMO, qint64 vrachKOD) {
        TSQLRecs r;
        r.Fam = QStringLiteral("ПАЦИЕНТ");
        r.MO = mo;
        r.VrachMO = vrachMO;
        r.VrachKOD = vrachKOD;
        return m_client->Add(r);
    }
    DoctorRefs refsOf(qint64 id) {
        TSQLRecs r;
        m_client->Retrieve(id, r);
        return {r.VrachMO, r.VrachKOD};
    }

  private slots:
    void initTestCase() {
        QString error;
        m_register = InProcessRegister::start(m_dir.filePath(QStringLiteral("register.db")), &error);
        QVERIFY2(m_register, qPrintable(error));
        m_client = std::make_unique<TSQLHttpClient>(std::make_unique<RecordingTransport>(
            CreateHttpTransport(QStringLiteral("127.0.0.1"), m_register->port()), &m_sent));
        QVERIFY(m_client->SetUser(QStringLiteral("ADMIN"), QStringLiteral("pw")));
    }

    void init() {
        QVERIFY(m_client->Execute(QStringLiteral("delete from Vrach")));
        QVERIFY(m_client->Execute(QStringLiteral("delete from Recs")));
        m_sent.clear();
    }

    // ---- pure rules

    void positionRule_data() {
        QTest::addColumn<qint64>("vrachMO");
        QTest::addColumn<qint64>("vrachKOD");
        QTest::addColumn<IdVector>("own");
        QTest::addColumn<IdVector>("dispensary");
        QTest::addColumn<qint64>("newMO");
        QTest::addColumn<qint64>("newKOD");
        const IdVector seven{3, 7, 9, 11, 12, 13, 14};
        QTest::newRow("position 2 is ID 7, not the seventh doctor")
            << 2ll << 0ll << seven << IdVector{} << 7ll << 0ll;
        QTest::newRow("first and last") << 1ll << 2ll << seven << IdVector{40, 41} << 3ll << 41ll;
        QTest::newRow("past the list stays") << 8ll << 3ll << seven << IdVector{40, 41} << 8ll << 3ll;
        QTest::newRow("0 and negative stay") << 0ll << -1ll << seven << IdVector{40} << 0ll << -1ll;
        QTest::newRow("no doctors") << 1ll << 1ll << IdVector{} << IdVector{} << 1ll << 1ll;
        // Each list is its own: the receiving doctor never comes from the organisation's list.
        QTest::newRow("lists apart") << 2ll << 2ll << IdVector{5, 6} << IdVector{50, 60} << 6ll << 60ll;
    }
    void positionRule() {
        QFETCH(qint64, vrachMO);
        QFETCH(qint64, vrachKOD);
        QFETCH(IdVector, own);
        QFETCH(IdVector, dispensary);
        QFETCH(qint64, newMO);
        QFETCH(qint64, newKOD);
        const DoctorRefs got = ConvertDoctorPositions({vrachMO, vrachKOD}, own, dispensary);
        QCOMPARE(got.vrachMO, newMO);
        QCOMPARE(got.vrachKOD, newKOD);
    }

    void correctionsParsing() {
        const QString text = QStringLiteral("-- heading\r\n"
                                            "update Recs set Region = 'А;Б' where ID = 3;\r\n"
                                            "\r\n"
                                            "   \r\n"
                                            "   -- indented comment\r\n"
                                            "  update Recs set Locality = 'X' where Locality = 'Y'  \n"
                                            "update Recs set Region = '--' where ID = 4");
        const std::vector<CorrectionStatement> want{
            {2, QStringLiteral("update Recs set Region = 'А;Б' where ID = 3;")},
            {6, QStringLiteral("update Recs set Locality = 'X' where Locality = 'Y'")},
            {7, QStringLiteral("update Recs set Region = '--' where ID = 4")}};
        QCOMPARE(ParseCorrections(text), want);
        QVERIFY(ParseCorrections(QStringLiteral("\n-- only a comment\n\n")).empty());

        QTemporaryDir dir;
        const auto missing = ReadCorrectionsFile(dir.filePath(QStringLiteral("corrections.sql")));
        QVERIFY(missing.ok());
        QVERIFY(!missing->exists);
        QVERIFY(!ReadCorrectionsFile(dir.path()).ok()); // there, but not a readable file
    }

    void doctorsCsv_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error"); // empty: parses
        QTest::addColumn<int>("rows");
        QTest::newRow("heading, blank line, CRLF")
            << QByteArray("MO;Fam;Im;Ot;Spec\r\n1;Иванов;Иван;Иванович;Терапевт\r\n\r\n 15 "
                          ";ПЕТРОВА;ОЛЬГА;ИВАНОВНА;ОНКОЛОГ\r\n")
            << QString() << 2;
        QTest::newRow("Windows-1251")
            << QByteArray(
                   "MO;Fam;Im;Ot;Spec\n2;\xc8\xe2\xe0\xed\xee\xe2;\xc8;\xc8;\xd5\xe8\xf0\xf3\xf0\xe3\n")
            << QString() << 1;
        QTest::newRow("short line") << QByteArray("MO;Fam;Im;Ot;Spec\n1;А;Б;В;Г\n1;А;Б\n")
                                    << QStringLiteral("doctors.csv, строка 3, поле Ot") << 0;
        QTest::newRow("organisation not a number") << QByteArray("MO;Fam;Im;Ot;Spec\nГП1;А;Б;В;Г\n")
                                                   << QStringLiteral("doctors.csv, строка 2, поле MO") << 0;
        QTest::newRow("organisation 0") << QByteArray("MO;Fam;Im;Ot;Spec\n0;А;Б;В;Г\n")
                                        << QStringLiteral("doctors.csv, строка 2, поле MO") << 0;
        QTest::newRow("heading only") << QByteArray("MO;Fam;Im;Ot;Spec\n") << QString() << 0;
    }
    void doctorsCsv() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        QFETCH(int, rows);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("doctors.csv"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        f.close();
        const auto got = ReadDoctorsCSV(path);
        if (!error.isEmpty()) {
            QVERIFY(!got.ok());
            QVERIFY2(got.error().startsWith(error), qPrintable(got.error()));
            return;
        }
        QVERIFY2(got.ok(), qPrintable(got.error()));
        QCOMPARE(int(got->size()), rows);
        if (QByteArray(QTest::currentDataTag()) == "heading, blank line, CRLF") {
            const DoctorSeedRow& first = got->at(0);
            QCOMPARE(first.line, 2);
            QCOMPARE(first.mo, 1);
            QCOMPARE(QStringList({first.fam, first.im, first.ot, first.spec}),
                     QStringList({"ИВАНОВ", "ИВАН", "ИВАНОВИЧ", "ТЕРАПЕВТ"}));
            QCOMPARE(got->at(1).line, 4);
            QCOMPARE(got->at(1).mo, 15);
        }
        if (QByteArray(QTest::currentDataTag()) == "Windows-1251") {
            QCOMPARE(got->at(0).fam, QStringLiteral("ИВАНОВ"));
            QCOMPARE(got->at(0).spec, QStringLiteral("ХИРУРГ"));
        }
    }

    // ---- on the server

    void addDoctorIfAbsent() {
        auto add = [this](qint64 mo, const char* fam, const char* spec = "ТЕРАПЕВТ") {
            return AddDoctorIfAbsent(*m_client, mo, QString::fromUtf8(fam), QStringLiteral("ИВАН"),
                                     QStringLiteral("ИВАНОВИЧ"), QString::fromUtf8(spec));
        };
        QCOMPARE(add(1, "ИВАНОВ").valueOr(false), true);
        m_sent.clear();
        QCOMPARE(add(1, "ИВАНОВ").valueOr(true), false);
        // One look-up, the five values inline in their order, and nothing added.
        QCOMPARE(m_sent.size(), 1);
        QVERIFY2(m_sent[0].contains("WHERE mo = :(1): and fam = :('ИВАНОВ'): and im = :('ИВАН'): and ot = "
                                    ":('ИВАНОВИЧ'): and spec = :('ТЕРАПЕВТ'): LIMIT 1"),
                 m_sent[0].constData());
        QCOMPARE(count(QStringLiteral("select count(*) from Vrach")), 1);
        // Another organisation or speciality is another doctor; so is other case or a blank.
        QCOMPARE(add(2, "ИВАНОВ").valueOr(false), true);
        QCOMPARE(add(1, "ИВАНОВ", "ХИРУРГ").valueOr(false), true);
        QCOMPARE(add(1, "Иванов").valueOr(false), true);
        QCOMPARE(add(1, "ИВАНОВ ").valueOr(false), true);
        QCOMPARE(count(QStringLiteral("select count(*) from Vrach")), 5);
        QCOMPARE(FindIdenticalDoctor(query(), 2, {"ИВАНОВ", "ИВАН", "ИВАНОВИЧ", "ТЕРАПЕВТ"}).valueOr(0) > 0,
                 true);
    }

    // A server that cannot be asked is an error, never "the doctor is there".
    void addDoctorServerGone() {
        TSQLHttpClient gone(QStringLiteral("127.0.0.1"), QStringLiteral("1"));
        const auto r = AddDoctorIfAbsent(gone, 1, QStringLiteral("А"), QStringLiteral("Б"),
                                         QStringLiteral("В"), QStringLiteral("Г"));
        QVERIFY(!r.ok());
        QVERIFY2(r.error().contains(QStringLiteral("127.0.0.1:1")), qPrintable(r.error()));
    }

    void doctorInUse() {
        const qint64 a = addDoctor(1, "А"), b = addDoctor(15, "Б"), c = addDoctor(1, "В");
        addRecord(1, a, 0);
        addRecord(1, 0, b);
        addRecord(1, a, b);
        QCOMPARE(DoctorUseCount(query(), a).valueOr(-1), 2);
        QCOMPARE(DoctorUseCount(query(), b).valueOr(-1), 2);
        QCOMPARE(DoctorUseCount(query(), c).valueOr(-1), 0);
    }

    // Position 2 of the organisation is the doctor with ID 7; the organisation has seven doctors,
    // so a second comparison would turn 7 into the seventh one's ID.
    void positionsOnServer() {
        QCOMPARE(addDoctor(1, "ААА", 1), 1);
        qint64 id = 2;
        for (const char* fam : {"ЯА", "ЯБ", "ЯВ", "ЯГ", "ЯД"}) {
            QCOMPARE(addDoctor(1, fam, id), id);
            ++id;
        }
        QCOMPARE(addDoctor(1, "ААБ", 7), 7);
        const qint64 kodSecond = addDoctor(15, "Б"), kodFirst = addDoctor(15, "А");
        const qint64 example = addRecord(1, 2, 1);
        const qint64 unknown = addRecord(1, 9, 0);   // no ninth doctor: stays
        const qint64 elsewhere = addRecord(3, 1, 2); // no doctors of its own: only VrachKOD changes
        const auto run = ConvertDoctorPositionsOnServer(*m_client);
        QVERIFY2(run.ok(), qPrintable(run.error()));
        QCOMPARE(run->records, 3);
        QCOMPARE(run->converted, 2);
        QCOMPARE(refsOf(example), (DoctorRefs{7, kodFirst}));
        QCOMPARE(refsOf(unknown), (DoctorRefs{9, 0}));
        QCOMPARE(refsOf(elsewhere), (DoctorRefs{1, kodSecond}));
    }

    void correctionsOnServer() {
        const qint64 a = addRecord(1, 0, 0);
        const std::vector<CorrectionStatement> statements{
            {1, QStringLiteral("update Recs set Region = 'ЦЕНТРАЛЬНЫЙ' where ID = %1").arg(a)},
            {3, QStringLiteral("update Recs set Locality = 'ОРЕНБУРГ' where ID = %1").arg(a)},
            {4, QStringLiteral("update Recs set NoSuchField = 1")},
            {5, QStringLiteral("update Recs set Fam = 'ПОСЛЕ' where ID = %1").arg(a)}};
        const auto ran = RunCorrections(*m_client, statements);
        QVERIFY(!ran.ok());
        QVERIFY2(ran.error().startsWith(QStringLiteral("Строка 4 не выполнена")), qPrintable(ran.error()));
        QVERIFY2(ran.error().contains(QStringLiteral("Выполнено до неё: 2 из 4")), qPrintable(ran.error()));
        TSQLRecs r;
        QVERIFY(m_client->Retrieve(a, r));
        QCOMPARE(r.Region, QStringLiteral("ЦЕНТРАЛЬНЫЙ"));
        QCOMPARE(r.Locality, QStringLiteral("ОРЕНБУРГ"));
        QCOMPARE(r.Fam, QStringLiteral("ПАЦИЕНТ")); // the run stopped
        QCOMPARE(RunCorrections(*m_client, {statements[0], statements[1]}).valueOr(-1), 2);
    }

    void seedingTwice() {
        const auto rows =
            ParseDoctorsCSV(QStringLiteral("MO;Fam;Im;Ot;Spec\n1;А;Б;В;Г\n1;А;Б;В;Д\n15;А;Б;В;Г\n"),
                            QStringLiteral("doctors.csv"));
        QVERIFY(rows.ok());
        const auto first = SeedDoctors(*m_client, rows.value());
        QVERIFY2(first.ok(), qPrintable(first.error()));
        QCOMPARE(first->added, 3);
        QCOMPARE(first->present, 0);
        const auto second = SeedDoctors(*m_client, rows.value());
        QVERIFY2(second.ok(), qPrintable(second.error()));
        QCOMPARE(second->added, 0);
        QCOMPARE(second->present, 3);
        QCOMPARE(count(QStringLiteral("select count(*) from Vrach")), 3);
    }
};

QTEST_GUILESS_MAIN(TestDoctors)
#include "test_doctors.moc"
