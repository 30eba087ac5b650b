// The register's write rights: the server's column rule is the card's page rule wherever the card
// shows a column, and what the card does not show is decided here once.
#include <QtTest>

#include "model/Model.h"
#include "model/WriteRights.h"

Q_DECLARE_METATYPE(TUserRole)
Q_DECLARE_METATYPE(Writer)

class TestWriteRights : public QObject {
    Q_OBJECT
  private slots:
    // Wherever the window's page lets a role edit a column, the server lets it write the column,
    // and nowhere else: the two read one table and cannot drift apart.
    void cardColumnsAsTheWindowHasThem() {
        const qint64 clinic = 7;
        for (TUserRole role : {urNone, urMO, urAdmin, urAuditor, urProvizor})
            for (qint64 mo : {clinic, DispensaryMO})
                for (bool newRecord : {false, true})
                    for (bool ended : {false, true})
                        for (const CardFieldInfo& f : CardFields) {
                            const CardRecordState state{newRecord, ended};
                            const QString column = QString::fromLatin1(f.column);
                            QVERIFY2(RecordColumnWritable(WriterAccountOf(role, mo, false), column, state,
                                                          std::nullopt) ==
                                         CardColumnEditable(column, role, mo, state),
                                     qPrintable(
                                         QStringLiteral("%1, role %2, MO %3").arg(column).arg(role).arg(mo)));
                        }
    }

    void recordColumns_data() {
        QTest::addColumn<QString>("column");
        QTest::addColumn<TUserRole>("role");
        QTest::addColumn<qint64>("accountMO");
        QTest::addColumn<bool>("adminGroup");
        QTest::addColumn<qint64>("recordMO");
        QTest::addColumn<bool>("writable");
        // Whose record it is.
        QTest::newRow("clinic, its patient") << "Fam" << urMO << qint64(7) << false << qint64(7) << true;
        QTest::newRow("clinic, another's patient")
            << "Fam" << urMO << qint64(7) << false << qint64(8) << false;
        QTest::newRow("dispensary, any patient")
            << "Fam" << urMO << DispensaryMO << false << qint64(8) << true;
        QTest::newRow("dispensary, any arrival")
            << "DateKOD" << urMO << DispensaryMO << false << qint64(8) << true;
        QTest::newRow("clinic, its prescriptions' date")
            << "DateLSLastNazn" << urMO << qint64(7) << false << qint64(7) << true;
        QTest::newRow("pharmacist, any patient")
            << "Fam" << urProvizor << qint64(0) << false << qint64(8) << true;
        // Columns the card does not show.
        QTest::newRow("pharmacist, last issue")
            << "DateLSLastVipis" << urProvizor << qint64(0) << false << qint64(8) << true;
        QTest::newRow("administrator, last issue")
            << "DateLSLastVipis" << urAdmin << qint64(0) << true << qint64(8) << false;
        QTest::newRow("administrator, creator")
            << "MOCreator" << urAdmin << qint64(0) << false << qint64(8) << true;
        QTest::newRow("clinic, creator") << "MOCreator" << urMO << qint64(7) << false << qint64(7) << false;
        QTest::newRow("service account, creator")
            << "MOCreator" << urNone << qint64(0) << true << qint64(8) << true;
        QTest::newRow("clinic, time stamp") << "Modified" << urMO << qint64(7) << false << qint64(7) << true;
        QTest::newRow("no such column") << "Nope" << urAdmin << qint64(0) << true << qint64(8) << false;
        QTest::newRow("guest") << "Fam" << urNone << qint64(7) << false << qint64(7) << false;
    }

    void recordColumns() {
        QFETCH(QString, column);
        QFETCH(TUserRole, role);
        QFETCH(qint64, accountMO);
        QFETCH(bool, adminGroup);
        QFETCH(qint64, recordMO);
        QFETCH(bool, writable);
        QCOMPARE(RecordColumnWritable(WriterAccountOf(role, accountMO, adminGroup), column, {}, recordMO),
                 writable);
    }

    // Organisations, accounts and the reference tables need the Admin group, whatever the role;
    // the Admin group without a role is the service account.
    void tables_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<TUserRole>("role");
        QTest::addColumn<bool>("adminGroup");
        QTest::addColumn<bool>("mayAdd");
        QTest::newRow("administrator in the Admin group") << "MO" << urAdmin << true << true;
        QTest::newRow("administrator outside it") << "MO" << urAdmin << false << false;
        QTest::newRow("service account, reference") << "LS" << urNone << true << true;
        QTest::newRow("no role outside the Admin group") << "Recs" << urNone << false << false;
        QTest::newRow("clinic, doctors") << "Vrach" << urMO << false << true;
        QTest::newRow("clinic in the Admin group, accounts") << "User" << urMO << true << false;
        QTest::newRow("auditor, records") << "Recs" << urAuditor << false << false;
        QTest::newRow("pharmacist, records") << "Recs" << urProvizor << false << false;
        QTest::newRow("pharmacist, drug lines") << "RecsLS" << urProvizor << false << true;
        QTest::newRow("auditor, drug lines") << "RecsLS" << urAuditor << false << false;
    }

    void tables() {
        QFETCH(QString, table);
        QFETCH(TUserRole, role);
        QFETCH(bool, adminGroup);
        QFETCH(bool, mayAdd);
        const TableWriteRights* t = TableWriteRightsOf(table);
        QVERIFY(t);
        QCOMPARE(TableVerbScope(WriterAccountOf(role, 7, adminGroup), *t, WriteVerb::Add) != EditScope::None,
                 mayAdd);
    }

    void drugLines() {
        const WriterAccount clinic = WriterAccountOf(urMO, 7, false);
        QVERIFY(DrugLineWritable(clinic, false, 7));
        QVERIFY(!DrugLineWritable(clinic, false, 8));
        QVERIFY(!DrugLineWritable(clinic, true, 7));
        QVERIFY(DrugLineWritable(WriterAccountOf(urMO, DispensaryMO, false), false, 8));
        QVERIFY(DrugLineWritable(WriterAccountOf(urProvizor, 0, false), true, 8));
        QVERIFY(!DrugLineWritable(WriterAccountOf(urAdmin, 0, true), true, 8));
        QVERIFY(DrugLineWritable(WriterAccountOf(urNone, 0, true), true, 8));
    }
};

QTEST_GUILESS_MAIN(TestWriteRights)
#include "test_write_rights.moc"
