// The register's statements on a real register: orvista-server's core in this process, a small
// register written through the client, and every statement the list, the search and the card's
// look-ups send, answered by SQLite as the server runs it.
#include <QTemporaryDir>
#include <QtTest>

#include "InProcessRegister.h"
#include "data/orm/RestClient.h"
#include "model/AuthCrypto.h"
#include "model/TimeLog.h"
#include "model/uClientAppData.h"
#include "model/uData.h"
#include "register/ListRowColour.h"
#include "register/RegisterStore.h"
#include "register/uClientAppSQL.h"
#include "register/uValidators.h"

namespace {
// Checks the statements of the list, the search and the card look-ups, and the refusal of a write,
// against a server running in this process. initTestCase starts the server, signs in over HTTP and
// stores two organisations, a diagnosis, a doctor and three patients, keeping the IDs that later
// tests compare with. Those tests read the one register through the shared client, so they depend
// on its exact contents. The single attempt to change a patient must be refused and must leave the
// record as stored.
TDateTime day(int y, int m, int d) {
    return TDateTime::fromDate(QDate(y, m, d));
}
} // namespace

// Qt Test runs initTestCase first, then the other private slots in declaration order, then
// cleanupTestCase. A new test that stores a patient would upset the row counts and ID lists
// expected here, unless it removes the record again.
class TestRegisterServer : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Members are destroyed in reverse order of declaration: the client before the server, and the
    // server before the temporary directory that holds its database.
    std::unique_ptr<InProcessRegister> m_register;
    std::unique_ptr<TSQLHttpClient> m_client;
    qint64 m_ivanov = 0, m_ivanova = 0, m_petrov = 0, m_c18 = 0, m_doctor = 0, m_crb = 0;

    // The look-ups take a function rather than a client. This one captures the fixture and reads
    // m_client at the time of the call, so it must not be called once cleanupTestCase has released
    // the client.
    SQLListQuery query() {
        return [this](const QString& sql) { return m_client->Select(sql); };
    }
    // Keeps the IDs in the order the server sent them, so the sort is tested along with the
    // filter. A failed statement gives the single ID -1, which no expected list holds; an empty
    // list would let the tests that expect no rows pass on an error.
    std::vector<qint64> listIDs(const QString& year, int category, int districtIndex, const QString& district,
                                const QString& sort = QStringLiteral(" ORDER BY r.id ASC")) {
        auto t = m_client->Select(RegisterListSQL(year, category, districtIndex, district, sort));
        if (!t) qWarning("%s", qPrintable(t.error()));
        return t ? t.value()->GetColumnIntegers(0) : std::vector<qint64>{qint64(-1)};
    }

  private slots:
    void initTestCase() {
        QString error;
        m_register = InProcessRegister::start(m_dir.filePath(QStringLiteral("register.db")), &error);
        QVERIFY2(m_register, qPrintable(error));
        m_client = std::make_unique<TSQLHttpClient>(QStringLiteral("127.0.0.1"), m_register->port());
        QVERIFY(m_client->SetUser(QStringLiteral("ADMIN"), QStringLiteral("pw")));

        TSQLMO crb, ood;
        crb.Name = QStringLiteral("ЦРБ");
        ood.Name = QStringLiteral("ООД");
        // Add fills in the ID of the object passed, and later records refer to crb.ID and ood.ID.
        // ЦРБ goes in first: cardLookups relies on this order and on organisation 1 being ЦРБ.
        QVERIFY(m_client->Add(crb) && m_client->Add(ood));
        TSQLDiagnose c18;
        c18.Code = QStringLiteral("C18.2");
        c18.Desc = QStringLiteral("ЗНО поперечной ободочной кишки");
        m_c18 = m_client->Add(c18);
        QVERIFY(m_c18 != 0);
        TSQLVrach doctor;
        doctor.MO = crb.ID;
        doctor.Fam = QStringLiteral("Сидоров");
        doctor.Im = QStringLiteral("Олег");
        doctor.Ot = QStringLiteral("Ильич");
        doctor.Spec = QStringLiteral("хирург");
        m_doctor = m_client->Add(doctor);
        QVERIFY(m_doctor != 0);

        TSQLRecs r;
        r.Fam = QStringLiteral("ИВАНОВ");
        r.Im = QStringLiteral("ИВАН");
        r.SS = QStringLiteral("112-233-445 95");
        r.Region = QStringLiteral("Д'АРК");
        r.MO = crb.ID;
        m_crb = crb.ID;
        r.DSPred = m_c18;
        r.DateMO = day(2018, 3, 1);
        r.DateKOD = day(2018, 3, 5);
        m_ivanov = m_client->Add(r);
        QVERIFY(m_ivanov != 0);
        // A fresh object clears the previous patient's fields. Otherwise ИВАНОВА would inherit the
        // arrival date and match category 1 as well.
        r = TSQLRecs();
        r.Fam = QStringLiteral("ИВАНОВА");
        r.Im = QStringLiteral("МАРИЯ");
        r.Region = QStringLiteral("КИРОВСКИЙ");
        r.MO = crb.ID;
        r.Status = 1;
        m_ivanova = m_client->Add(r);
        QVERIFY(m_ivanova != 0);
        r = TSQLRecs();
        // The blanks are stored as they stand: cardLookups expects them trimmed from the list of
        // surnames, and the refused write expects them still in the record.
        r.Fam = QStringLiteral(" ПЕТРОВ ");
        r.Region = QStringLiteral("КИРОВСКИЙ");
        r.MO = ood.ID;
        r.MOCreator = crb.ID;
        r.DateLSLastNazn = day(2018, 3, 10);
        m_petrov = m_client->Add(r);
        QVERIFY(m_petrov != 0);
    }

    void listColumns() {
        auto t = m_client->Select(
            RegisterListSQL(QStringLiteral("Все года"), 0, 0, {}, QStringLiteral(" ORDER BY r.id ASC")));
        QVERIFY2(t.ok(), qPrintable(t.error()));
        const TSQLTableJSON& table = *t.value();
        // The order matters as much as the names, because the row colours are read by position:
        // DateMO at 9, DateKOD at 10, mo at 13, MOCreator at 14, DateLSLastNazn at 15 and status
        // at 17. A column inserted before one of these would shift it.
        const QStringList names = {"id",
                                   "ss",
                                   "Fam",
                                   "Im",
                                   "Ot",
                                   "Sex",
                                   "dr",
                                   "Region",
                                   "Locality",
                                   "DateMO",
                                   "DateKOD",
                                   "DSPredCode",
                                   "MOName",
                                   "mo",
                                   "MOCreator",
                                   "DateLSLastNazn",
                                   "DateLSLastVipis",
                                   "status"};
        QCOMPARE(table.FieldCount(), int(names.size()));
        for (int col = 0; col < names.size(); ++col)
            QVERIFY2(table.FieldName(col).compare(names[col], Qt::CaseInsensitive) == 0,
                     qPrintable(table.FieldName(col)));
        QCOMPARE(table.RowCount(), 3);
        // Data rows count from 1, so row 1 is ИВАНОВ under the ascending sort.
        QCOMPARE(table.GetString(1, u"ss"), QStringLiteral("112-233-445 95"));
        QCOMPARE(table.GetString(1, u"DSPredCode"), QStringLiteral("C18.2"));
        QCOMPARE(table.GetString(1, u"MOName"), QStringLiteral("ЦРБ"));
        QCOMPARE(table.GetString(3, u"DSPredCode"), QString()); // no diagnosis: still listed
        QCOMPARE(table.GetString(3, u"MOName"), QStringLiteral("ООД"));

        // The colour rules read the answer's cells by position.
        const QDate today(2018, 3, 14);
        // Row 1 has arrived, has no prescription and does not belong to organisation 15, hence
        // green. Row 2 is a refusal, status 1. Row 3 has a last prescription date.
        QCOMPARE(ListRowColour(ListRowValuesAt(&table, 1), 1, false, today),
                 RowBackground(RGBColour{100, 250, 100}));
        QCOMPARE(ListRowColour(ListRowValuesAt(&table, 2), 2, false, today),
                 RowBackground(RGBColour{244, 164, 96}));
        QCOMPARE(ListRowColour(ListRowValuesAt(&table, 3), 3, false, today),
                 RowBackground(RGBColour{250, 150, 250}));
    }

    void listFilters() {
        const QString all = QStringLiteral("Все года");
        // The year filter works on the creation stamp, not on the 2018 dates in the records, so
        // the matching year is taken from the server's own clock.
        const QString thisYear =
            QString::number(TimeLog::toDateTime(m_client->ServerTimestamp()).date().year());
        using IDs = std::vector<qint64>;
        QCOMPARE(listIDs(all, 0, 0, {}), (IDs{m_ivanov, m_ivanova, m_petrov}));
        QCOMPARE(listIDs(all, 0, 0, {}, QStringLiteral(" ORDER BY r.id DESC")),
                 (IDs{m_petrov, m_ivanova, m_ivanov}));
        QCOMPARE(listIDs(thisYear, 0, 0, {}), (IDs{m_ivanov, m_ivanova, m_petrov}));
        QCOMPARE(listIDs(QStringLiteral("2015"), 0, 0, {}), IDs{});
        QCOMPARE(listIDs(thisYear, 1, 0, {}), IDs{m_ivanov});
        QCOMPARE(listIDs(all, 4, 0, {}), IDs{m_ivanova});
        QCOMPARE(listIDs(all, 6, 0, {}), IDs{m_ivanova});
        QCOMPARE(listIDs(all, 0, 1, QStringLiteral("Д'АРК")), IDs{m_ivanov});
        QCOMPARE(listIDs(all, 0, 2, QStringLiteral("КИРОВСКИЙ")), (IDs{m_ivanova, m_petrov}));
        QCOMPARE(listIDs(thisYear, 4, 2, QStringLiteral("КИРОВСКИЙ")), IDs{m_ivanova});
        // As a plain value this is a region no patient has. If its quotes could end the literal,
        // the condition would hold for each row and all three patients would be listed.
        QCOMPARE(listIDs(all, 0, 2, QStringLiteral("' OR ''='")), IDs{});
    }

    void search() {
        const QString all = QStringLiteral("Все года");
        // A failed statement gives -1, to keep it apart from 0, which means that nobody matched.
        const auto found = [&](const QString& text, const QString& year) {
            auto id = FindInList(query(), text, year);
            if (!id) qWarning("%s", qPrintable(id.error()));
            return id.valueOr(-1);
        };
        QCOMPARE(found(QStringLiteral("ИВАНОВА"), all), m_ivanova);
        // The first word is matched with the surname and the second with the first name: ИВ fits
        // two patients, and М leaves only МАРИЯ.
        QCOMPARE(found(QStringLiteral("ИВ М"), all), m_ivanova);
        // Two patients match, and the first row returned wins.
        QCOMPARE(found(QStringLiteral("ИВ"), all), m_ivanov);
        QCOMPARE(found(QStringLiteral("112-2"), all), m_ivanov);
        QCOMPARE(found(QStringLiteral("ИВ"), QStringLiteral("2015")), qint64(0));
        QCOMPARE(found(QStringLiteral("Д'"), all), qint64(0));
        QCOMPARE(found(QStringLiteral("X'): OR 1=1 --"), all), qint64(0)); // stays one bound value
    }

    void cardLookups() {
        auto d = LookupDiagnosis(query(), QStringLiteral("C18.2"));
        QVERIFY2(d.ok(), qPrintable(d.error()));
        QCOMPARE(d->id, m_c18);
        QCOMPARE(d->label, QStringLiteral("ЗНО поперечной ободочной кишки"));
        // An unknown code is a successful answer with ID -1, not an error.
        d = LookupDiagnosis(query(), QStringLiteral("C18.'"));
        QVERIFY2(d.ok(), qPrintable(d.error()));
        QCOMPARE(d->id, qint64(-1));

        auto dup = FindSnilsDuplicate(query(), QStringLiteral("112-233-445 95"));
        QVERIFY2(dup.ok(), qPrintable(dup.error()));
        QCOMPARE(*dup, QStringLiteral(
                           "Пациент с таким СНИЛС уже присутствует в ЦРБ\n\rДата ввода записи: 01.03.2018"));
        dup = FindSnilsDuplicate(query(), QStringLiteral("998-877-665 00"));
        QVERIFY2(dup.ok(), qPrintable(dup.error()));
        QCOMPARE(*dup, QString());

        auto fam = FillDistinctList(query(), QStringLiteral("Recs"), QStringLiteral("Fam"), {}, true);
        QVERIFY2(fam.ok(), qPrintable(fam.error()));
        // Compared as a set, because a distinct query without ORDER BY promises no order.
        QCOMPARE(QSet<QString>(fam->begin(), fam->end()), (QSet<QString>{"ИВАНОВ", "ИВАНОВА", "ПЕТРОВ"}));
        auto regions = FillDistinctList(query(), QStringLiteral("Recs"), QStringLiteral("Region"), {}, true);
        QVERIFY2(regions.ok(), qPrintable(regions.error()));
        QCOMPARE(regions->size(), 2);
        auto mo = FillDistinctList(query(), QStringLiteral("MO"), QStringLiteral("Name"), {}, false);
        QVERIFY2(mo.ok(), qPrintable(mo.error()));
        QCOMPARE(*mo, QStringList({"ЦРБ", "ООД"}));

        auto doctors = FillDoctorList(query(), 1);
        QVERIFY2(doctors.ok(), qPrintable(doctors.error()));
        QCOMPARE(doctors->size(), size_t(1));
        QCOMPARE(doctors->front().id, m_doctor);
        QCOMPARE(doctors->front().name, QStringLiteral("Сидоров О. И., хирург"));
    }

    // A write the server refuses for want of rights tells the user which right, in Russian, and
    // what was not done.
    void refusedWriteSaysWhichRight() {
        TSQLUser clerk;
        clerk.LogonName = QStringLiteral("CLERK");
        clerk.GroupRights = 3;
        clerk.Role = urMO;
        // The clerk belongs to ЦРБ while the patient's MO is ООД. Having ЦРБ as MOCreator lets the
        // clerk read the record here but not change it.
        clerk.MO = m_crb;
        clerk.SetPasswordPlain(QStringLiteral("pw2"));
        QVERIFY(m_client->Add(clerk));
        TSQLHttpClient c(QStringLiteral("127.0.0.1"), m_register->port());
        QVERIFY(c.SetUser(QStringLiteral("CLERK"), QStringLiteral("pw2")));
        auto rec = ReadRecord(c, m_petrov); // another organisation's patient
        QVERIFY2(rec.ok(), qPrintable(rec.error()));
        rec->Fam = QStringLiteral("ЧУЖОЙ");
        const auto updated = UpdateRecord(c, rec.value());
        QVERIFY(!updated);
        QCOMPARE(updated.error().section(u'\n', 0, 0), QStringLiteral("Ошибка при изменении записи"));
        QVERIFY2(updated.error().section(u'\n', 1, 1).startsWith(QStringLiteral("Нет прав на изменение")),
                 qPrintable(updated.error()));
        // Read back through the ADMIN client, to show that the stored surname did not change.
        QCOMPARE(ReadRecord(*m_client, m_petrov)->Fam, QStringLiteral(" ПЕТРОВ "));
    }

    void cleanupTestCase() {
        // The client goes before the server it talks to. Resetting an empty pointer does nothing,
        // so this also works after a start that failed part way.
        m_client.reset();
        m_register.reset();
    }
};

QTEST_GUILESS_MAIN(TestRegisterServer)
#include "test_register_server.moc"
