// The card's field table against the model, and the column rights a server reads from it.
#include <QtTest>

#include "model/CardFields.h"
#include "model/Model.h"

// Checks the table that ties the card's controls to Recs columns in three ways: its entries
// against the record model, lookup of an entry by control name, and the rule for who may edit a
// column in a given role, account and record state. The slots share no state. The rights check is
// data-driven: columnRights_data fills named rows and columnRights runs once per row. Registering
// TUserRole as a metatype lets those rows carry a role.
Q_DECLARE_METATYPE(TUserRole)

class TestCardFields : public QObject {
    Q_OBJECT
  private slots:
    // A column named wrong, or of a type the field's conversion cannot hold, would lose the
    // field's value on every save.
    void columnsExistAndFitTheKind() {
        const TableDesc* recs = ModelTable(u"Recs");
        QVERIFY(recs);
        for (const CardFieldInfo& f : CardFields) {
            const int i = recs->indexOf(QString::fromLatin1(f.column));
            // Has to precede the indexing below: a failed check leaves the slot, so -1 never
            // becomes a huge size_t index.
            QVERIFY2(i >= 0, f.objectName);
            const FieldKind column = recs->columns[size_t(i)].kind;
            // Exact case: the records' JSON and the server match names as written.
            QCOMPARE(recs->columns[size_t(i)].name, QLatin1String(f.column));
            // Stays false unless a case sets it, so a kind added without a case here fails the
            // test.
            bool fits = false;
            switch (f.kind) {
            case CardFieldKind::Text:
            case CardFieldKind::SuggestedText:
            case CardFieldKind::Memo:
                fits = column == FieldKind::Text;
                break;
            case CardFieldKind::Date:
            case CardFieldKind::IsSet:
                fits = column == FieldKind::DateTime;
                break;
            case CardFieldKind::IndexPick:
                // Something has to fill the list.
                QVERIFY2(f.items || f.itemsTable, f.objectName);
                fits = column == FieldKind::Integer;
                break;
            case CardFieldKind::IdPick:
            case CardFieldKind::Diagnosis:
                fits = column == FieldKind::Integer;
                break;
            case CardFieldKind::Toggles:
                fits = column == FieldKind::Text || column == FieldKind::Integer;
                // In an Integer column the stored text of each named toggle must parse as a whole
                // number; toLongLong clears the flag when it does not. Toggles without an
                // objectName, and those of a Text column, leave the flag true.
                for (const CardToggle& t : f.toggles) {
                    bool number = true;
                    if (t.objectName && column == FieldKind::Integer)
                        QString::fromUtf8(t.stored).toLongLong(&number);
                    QVERIFY2(number, t.objectName);
                }
                break;
            }
            QVERIFY2(fits, f.objectName);
        }
    }

    // The window finds controls by name, and a check's mark by the control's name.
    void controlsByName() {
        // An entry answers to more than its own objectName: here a button leads to its group and
        // an info label to its edit.
        QCOMPARE(CardFieldNamed(u"btnStatusUmer")->objectName, "grpStatus");
        QCOMPARE(CardFieldNamed(u"lblDSOkonInfo")->objectName, "edtDSOkon");
        QCOMPARE(CardFieldNamed(u"cbbVrachKOD")->column, "VrachKOD");
        // The lbl...Info pattern alone is not enough: a name that belongs to no entry gives null.
        QVERIFY(!CardFieldNamed(u"lblStadInfo"));
        QVERIFY(!CardFieldNamed(u"cbbfam"));
    }

    // Who may write a Recs column through the card, as the register server asks it.
    void columnRights_data() {
        QTest::addColumn<QString>("column");
        QTest::addColumn<TUserRole>("role");
        QTest::addColumn<qint64>("accountMO");
        QTest::addColumn<bool>("newRecord");
        QTest::addColumn<bool>("treatmentEnded");
        QTest::addColumn<bool>("editable");
        // Typed because QtTest requires a row's value to have exactly the column's type; a bare 7
        // would be an int. The rows need it to differ from DispensaryMO, as the two DateKOD
        // arrival rows below expect opposite answers for them.
        const qint64 clinic = 7;
        QTest::newRow("patient, clinic") << "Fam" << urMO << clinic << false << false << true;
        QTest::newRow("patient, new, pharmacist") << "Sex" << urProvizor << clinic << true << false << true;
        QTest::newRow("referral, administrator") << "DSPred" << urAdmin << clinic << true << false << true;
        QTest::newRow("auditor") << "Fam" << urAuditor << DispensaryMO << false << false << false;
        QTest::newRow("no role") << "Fam" << urNone << clinic << false << false << false;
        QTest::newRow("role out of range") << "Fam" << TUserRole(5) << clinic << false << false << false;
        QTest::newRow("arrival, clinic") << "DateKOD" << urMO << clinic << false << false << false;
        QTest::newRow("arrival, dispensary") << "DateKOD" << urMO << DispensaryMO << false << false << true;
        // Same role and account as the row above; only newRecord differs, and it takes the right
        // away.
        QTest::newRow("arrival, dispensary, new")
            << "DateKOD" << urMO << DispensaryMO << true << false << false;
        QTest::newRow("arrival, administrator") << "VrachKOD" << urAdmin << clinic << false << false << true;
        QTest::newRow("arrival, pharmacist of the dispensary")
            << "Stad" << urProvizor << DispensaryMO << false << false << false;
        // The end of treatment is the dispensary's check box, its date the result page's.
        QTest::newRow("end, clinic, not ended") << "DateKODOkon" << urMO << clinic << false << false << false;
        QTest::newRow("end, clinic, ended") << "DateKODOkon" << urMO << clinic << false << true << true;
        QTest::newRow("end, dispensary, not ended")
            << "DateKODOkon" << urMO << DispensaryMO << false << false << true;
        QTest::newRow("result, pharmacist, ended")
            << "LechHar" << urProvizor << clinic << false << true << true;
        // A new record closes the result columns even for an administrator and even with treatment
        // marked as ended.
        QTest::newRow("result, new record") << "Rekomend" << urAdmin << clinic << true << true << false;
        QTest::newRow("no field shows it")
            << "MOCreator" << urAdmin << DispensaryMO << false << true << false;
        QTest::newRow("stamped by the server") << "Modified" << urAdmin << clinic << false << false << false;
        QTest::newRow("any case") << "fAM" << urMO << clinic << false << false << true;
    }
    void columnRights() {
        QFETCH(QString, column);
        QFETCH(TUserRole, role);
        QFETCH(qint64, accountMO);
        QFETCH(bool, newRecord);
        QFETCH(bool, treatmentEnded);
        QFETCH(bool, editable);
        // The braces fill the record state by position, and both members are bool, so a swapped
        // pair would still compile.
        QCOMPARE(CardColumnEditable(column, role, accountMO, {newRecord, treatmentEnded}), editable);
    }
};

QTEST_GUILESS_MAIN(TestCardFields)
#include "test_card_fields.moc"
