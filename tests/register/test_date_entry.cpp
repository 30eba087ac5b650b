// A date typed into a date field, key by key, and where the field's calendar opens.
#include <QtTest>

#include "register/DateEntry.h"

Q_DECLARE_METATYPE(EditState)
Q_DECLARE_METATYPE(TypedDateState)
Q_DECLARE_METATYPE(DateFieldKind)

char* toString(const EditState& e) {
    return QTest::toString(
        QStringLiteral("\"%1\" caret %2 selection %3").arg(e.text).arg(e.caret).arg(e.selectionLength));
}

namespace {

const QDate Today(2026, 12, 17);

// "<" stands for Backspace, ">" for Delete.
EditState type(EditState edit, const QString& keys) {
    for (QChar k : keys)
        edit = DateKeyPress(edit, k == u'<' ? KeyBackspace : k == u'>' ? KeyDelete : k);
    return edit;
}
EditState at(const QString& text, int caret = -1, int selection = 0) {
    return {text, caret < 0 ? int(text.size()) : caret, selection};
}

} // namespace

class TestDateEntry : public QObject {
    Q_OBJECT
  private slots:
    void typing_data() {
        QTest::addColumn<EditState>("before");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<EditState>("after");
        QTest::newRow("digits alone") << at("") << "15031960" << at("15.03.1960");
        QTest::newRow("with the dots") << at("") << "15.03.1960" << at("15.03.1960");
        QTest::newRow("the empty field's blank") << at(" ", 0) << "1503" << at("15.03");
        QTest::newRow("one-digit day and month") << at("") << "1.3.1960" << at("01.03.1960");
        QTest::newRow("other separators") << at("") << "5/7-2001" << at("05.07.2001");
        QTest::newRow("a dot after a whole day") << at("15") << "." << at("15");
        QTest::newRow("a dot in the year") << at("15.03.19") << "." << at("15.03.19");
        QTest::newRow("letters, blanks, signs") << at("15") << "a Я+" << at("15");
        QTest::newRow("a ninth digit") << at("15.03.1960") << "7" << at("15.03.1960");
        QTest::newRow("two-digit year stays short") << at("") << "150360" << at("15.03.60");
        QTest::newRow("backspace takes the dot with the digit") << at("15.0") << "<" << at("15");
        QTest::newRow("backspace to empty") << at("15.03") << "<<<<<" << at("");
        QTest::newRow("backspace at the start") << at("15", 0) << "<" << at("15", 0);
        QTest::newRow("backspace after a dot") << at("15.03.1960", 3) << "<" << at("10.31.960", 1);
        QTest::newRow("delete over a dot") << at("15.03.1960", 2) << ">" << at("15.31.960", 2);
        QTest::newRow("delete at the end") << at("15.03") << ">" << at("15.03");
        QTest::newRow("a full date overwritten in place")
            << at("15.03.1960", 3) << "04" << at("15.04.1960", 5);
        QTest::newRow("selection replaced") << at("15.03.1960", 3, 2) << "1" << at("15.11.960", 4);
        QTest::newRow("all selected, a digit") << at("15.03.1960", 0, 10) << "2" << at("2");
        QTest::newRow("all selected, backspace") << at("15.03.1960", 0, 10) << "<" << at("");
        QTest::newRow("all selected, delete") << at("15.03.1960", 0, 10) << ">" << at("");
        QTest::newRow("only a dot selected") << at("15.03", 2, 1) << "<" << at("15.03", 2);
        QTest::newRow("inserted before the month") << at("15.3", 2) << "0" << at("15.03", 4);
    }
    void typing() {
        QFETCH(EditState, before);
        QFETCH(QString, keys);
        QFETCH(EditState, after);
        QCOMPARE(type(before, keys), after);
    }

    void reading_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<TypedDateState>("state");
        QTest::addColumn<QDate>("date");
        using S = TypedDateState;
        QTest::newRow("empty") << "" << S::Empty << QDate();
        QTest::newRow("the empty field's blank") << " " << S::Empty << QDate();
        QTest::newRow("a date") << "15.03.1960" << S::Complete << QDate(1960, 3, 15);
        QTest::newRow("29 February of a leap year") << "29.02.2024" << S::Complete << QDate(2024, 2, 29);
        QTest::newRow("29 February of another year") << "29.02.2023" << S::Impossible << QDate();
        QTest::newRow("31 February, year still to come") << "31.02" << S::Impossible << QDate();
        QTest::newRow("30 February") << "30.02.19" << S::Impossible << QDate();
        QTest::newRow("31 April") << "31.04.2020" << S::Impossible << QDate();
        QTest::newRow("day 32") << "32" << S::Impossible << QDate();
        QTest::newRow("day 00") << "00.1" << S::Impossible << QDate();
        QTest::newRow("month 13") << "01.13" << S::Impossible << QDate();
        QTest::newRow("month 00") << "01.00.2020" << S::Impossible << QDate();
        QTest::newRow("year 0000") << "01.01.0000" << S::Impossible << QDate();
        QTest::newRow("day 3, more to come") << "3" << S::Unfinished << QDate();
        QTest::newRow("month 1, more to come") << "31.1" << S::Unfinished << QDate();
        QTest::newRow("a two-digit year is not guessed") << "15.03.60" << S::Unfinished << QDate();
        QTest::newRow("three year digits") << "15.03.196" << S::Unfinished << QDate();
    }
    void reading() {
        QFETCH(QString, text);
        QFETCH(TypedDateState, state);
        QFETCH(QDate, date);
        const TypedDate read = ReadTypedDate(text);
        QCOMPARE(read.state, state);
        QCOMPARE(read.date, date);
    }

    void calendarOpening_data() {
        QTest::addColumn<DateFieldKind>("kind");
        QTest::addColumn<QDate>("shown");
        QTest::addColumn<QDate>("opening");
        using K = DateFieldKind;
        QTest::newRow("event, empty: today") << K::Event << QDate() << Today;
        QTest::newRow("event, set") << K::Event << QDate(2019, 4, 2) << QDate(2019, 4, 2);
        QTest::newRow("birth, empty: fifty years back") << K::Birth << QDate() << QDate(1976, 12, 17);
        QTest::newRow("birth, set") << K::Birth << QDate(1941, 6, 22) << QDate(1941, 6, 22);
        QTest::newRow("planned, empty: today") << K::Planned << QDate() << Today;
        QTest::newRow("planned, set ahead") << K::Planned << QDate(2027, 5, 1) << QDate(2027, 5, 1);
        QTest::newRow("a stored date beyond the span") << K::Event << QDate(2030, 1, 1) << QDate(2030, 1, 1);
    }
    void calendarOpening() {
        QFETCH(DateFieldKind, kind);
        QFETCH(QDate, shown);
        QFETCH(QDate, opening);
        QCOMPARE(CalendarOpening(kind, shown, Today), opening);
    }

    void calendarSpan() {
        for (DateFieldKind kind : {DateFieldKind::Birth, DateFieldKind::Event})
            QCOMPARE(CalendarSpan(kind, Today).last, Today);
        QVERIFY(CalendarSpan(DateFieldKind::Planned, Today).last > Today.addYears(1));
        // The register refuses 1900 and earlier, and 01.01.1900 is how an empty field is kept.
        QCOMPARE(CalendarSpan(DateFieldKind::Birth, Today).first, QDate(1901, 1, 1));
    }
};

QTEST_MAIN(TestDateEntry)
#include "test_date_entry.moc"
