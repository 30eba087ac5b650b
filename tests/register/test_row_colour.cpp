// The register list's row colours: the eight rules in their order, the 30-day line, the
// alternating rows, and the prescription grid's cancelled lines.
#include <QtTest>

#include "FakeQuery.h"
#include "register/ListRowColour.h"

// Checks which background a row of the register list or of the prescription grid gets. The data
// rows of listRows build the cell values through row() and give two expected colours, one for a
// plain row and one for the selected row. Many of them satisfy several rules at once, so they fix
// the order of the rules, not only the colours. The metatype declarations let QTest carry these
// types in its data table.
Q_DECLARE_METATYPE(ListRowValues)
Q_DECLARE_METATYPE(RowBackground)

namespace {
// The rules take the current day as an argument, so a fixed one keeps the referral ages the same
// on each run.
const QDate Today(2018, 3, 14);
TDateTime daysAgo(int n) {
    return TDateTime::fromDate(Today.addDays(-n));
}
// Dates are counted back from Today. A false flag leaves its date unset, while the referral date
// is always set.
ListRowValues row(qint64 status, bool prescribed, bool arrived, qint64 mo, qint64 moCreator,
                  int referredDaysAgo) {
    ListRowValues v;
    v.status = status;
    v.dateLSLastNazn = prescribed ? daysAgo(2) : TDateTime();
    v.dateKOD = arrived ? daysAgo(1) : TDateTime();
    v.mo = mo;
    v.moCreator = moCreator;
    v.dateMO = daysAgo(referredDaysAgo);
    return v;
}
// A default-made RowBackground means no colour of its own, which differs from any RGB value.
RowBackground rgb(int r, int g, int b) {
    return RGBColour{r, g, b};
}
} // namespace

class TestRowColour : public QObject {
    Q_OBJECT
  private slots:
    void listRows_data() {
        QTest::addColumn<ListRowValues>("values");
        QTest::addColumn<int>("tableRow");
        QTest::addColumn<RowBackground>("other");
        QTest::addColumn<RowBackground>("selected");
        QTest::newRow("refused, prescribed, arrived, overdue: refusal first")
            << row(1, true, true, 15, 15, 60) << 1 << rgb(244, 164, 96) << rgb(228, 120, 51);
        QTest::newRow("died, prescribed")
            << row(2, true, false, 3, 3, 5) << 1 << rgb(128, 128, 128) << rgb(105, 105, 105);
        QTest::newRow("status 3 is under treatment")
            << row(3, true, false, 3, 3, 5) << 1 << rgb(250, 150, 250) << rgb(200, 100, 200);
        QTest::newRow("prescribed, arrived at 15")
            << row(0, true, true, 15, 3, 5) << 1 << rgb(250, 150, 250) << rgb(200, 100, 200);
        QTest::newRow("arrived, record of 15: amber")
            << row(0, false, true, 15, 3, 5) << 1 << rgb(255, 220, 125) << rgb(242, 175, 0);
        // Referred 60 days ago and yet not red: arrival is tested before the 30-day limit.
        QTest::newRow("arrived, created by 15: amber")
            << row(0, false, true, 3, 15, 60) << 1 << rgb(255, 220, 125) << rgb(242, 175, 0);
        QTest::newRow("arrived elsewhere, overdue: green")
            << row(0, false, true, 3, 3, 60) << 1 << rgb(100, 250, 100) << rgb(50, 200, 50);
        // 31 days before 14 March is 11 February, past the limit; 30 days before is 12 February,
        // still in time.
        QTest::newRow("referred 31 days ago: overdue")
            << row(0, false, false, 3, 3, 31) << 2 << rgb(250, 100, 100) << rgb(200, 50, 50);
        QTest::newRow("referred 30 days ago: not overdue, even row")
            << row(0, false, false, 3, 3, 30) << 2 << rgb(240, 240, 240) << rgb(192, 192, 192);
        // An odd row has no background of its own, but selecting it still gives the grey of the
        // even rows.
        QTest::newRow("odd row keeps the default")
            << row(0, false, false, 3, 3, 30) << 3 << RowBackground() << rgb(192, 192, 192);
        QTest::newRow("overdue record of 15: overdue first")
            << row(0, false, false, 15, 3, 31) << 1 << rgb(250, 100, 100) << rgb(200, 50, 50);
        QTest::newRow("record of 15, in time")
            << row(0, false, false, 15, 3, 30) << 1 << rgb(255, 128, 192) << rgb(255, 0, 255);
        // Having been created by 15 counts only for patients who have arrived. This row falls
        // through to the alternating colours, and 4 is even.
        QTest::newRow("created by 15 only: no rule")
            << row(0, false, false, 3, 15, 0) << 4 << rgb(240, 240, 240) << rgb(192, 192, 192);
    }
    void listRows() {
        QFETCH(ListRowValues, values);
        QFETCH(int, tableRow);
        QFETCH(RowBackground, other);
        QFETCH(RowBackground, selected);
        QCOMPARE(ListRowColour(values, tableRow, false, Today), other);
        QCOMPARE(ListRowColour(values, tableRow, true, Today), selected);
    }

    // The cells come from the list's positions 9, 10, 13, 14, 15 and 17; outside the table all is 0.
    void valuesFromTheListTable() {
        // The column names say nothing, so the values can only be found by position.
        QStringList fields;
        for (int i = 0; i < 18; ++i)
            fields << QStringLiteral("c%1").arg(i);
        QJsonArray cells;
        for (int i = 0; i < 18; ++i)
            cells.append(QString());
        cells[9] = "2018-02-01";
        cells[10] = "2018-03-01";
        cells[13] = 15;
        cells[14] = 3;
        cells[15] = "";
        cells[17] = 2;
        auto t = MakeTable({fields, {cells}});
        const ListRowValues v = ListRowValuesAt(t.get(), 1);
        QCOMPARE(v.dateMO, TDateTime::fromDate(QDate(2018, 2, 1)));
        QCOMPARE(v.dateKOD, TDateTime::fromDate(QDate(2018, 3, 1)));
        QCOMPARE(v.mo, qint64(15));
        QCOMPARE(v.moCreator, qint64(3));
        QVERIFY(!v.dateLSLastNazn.isSet());
        QCOMPARE(v.status, qint64(2));
        // Row 2 lies past the only data row, and the second case has no table at all. Neither may
        // read a cell.
        for (const ListRowValues& none : {ListRowValuesAt(t.get(), 2), ListRowValuesAt(nullptr, 1)}) {
            QVERIFY(!none.dateMO.isSet() && !none.dateKOD.isSet() && !none.dateLSLastNazn.isSet());
            QCOMPARE(none.mo + none.moCreator + none.status, qint64(0));
        }
    }

    void prescriptionRows() {
        // A set date marks the line as cancelled. Without one there is no colour, even when the
        // line is selected.
        QCOMPARE(PrescriptionRowColour(daysAgo(3), false), rgb(250, 100, 100));
        QCOMPARE(PrescriptionRowColour(daysAgo(3), true), rgb(200, 50, 50));
        QCOMPARE(PrescriptionRowColour(TDateTime(), true), RowBackground());
    }
};

QTEST_GUILESS_MAIN(TestRowColour)
#include "test_row_colour.moc"
