// Dates and numbers as the user sees them.
#include <QtTest>
#include <clocale>

#include "model/Clock.h"
#include "platform/uFormats.h"

class TestFormats : public QObject {
    Q_OBJECT
  private slots:
    void init() { SetClockForTesting(QDateTime(QDate(2018, 6, 1), QTime(9, 5))); }
    void cleanup() {
        SetClockForTesting(std::nullopt);
        QLocale::setDefault(QLocale::c());
    }

    void formatDate() {
        const TDateTime v = TDateTime::fromDateAndTime(QDate(2018, 3, 14), QTime(9, 5));
        QCOMPARE(FormatDate(true, v), "14.03.2018 09:05");
        QCOMPARE(FormatDate(false, v), "14.03.2018");
        QCOMPARE(FormatDate(true, TDateTime()), "отсутствует");
        QCOMPARE(FormatDate(false, TDateTime()), "отсутствует");
        QCOMPARE(TodayText(false), "01.06.2018");
        QCOMPARE(TodayText(true), "01.06.2018 09:05");
    }

    void formatDateText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("withTime");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << "" << false << "";
        QTest::newRow("midnight moment") << "2018-03-14T00:00:00" << false << "14.03.2018";
        QTest::newRow("plain date") << "2018-03-14" << false << "14.03.2018";
        QTest::newRow("with time") << "2018-03-14T09:05:59" << true << "14.03.2018 09:05";
        QTest::newRow("hour 24") << "2018-03-14T24:00:00" << true << "15.03.2018 00:00";
        QTest::newRow("second 60") << "2018-03-14T09:05:60" << true << "14.03.2018 09:06";
        QTest::newRow("hour 24, date only") << "2018-03-14T24:00:00" << false << "15.03.2018";
        QTest::newRow("second 60 ends the year") << "2018-12-31T23:59:60" << false << "01.01.2019";
        QTest::newRow("offset, date only") << "2018-03-14T01:30:00+03:00" << false << "13.03.2018";
        QTest::newRow("offset") << "2018-03-14T03:00:00+05:00" << true << "13.03.2018 22:00";
        QTest::newRow("local short form") << "14.03.2018" << false << "14.03.2018";
    }
    void formatDateText() {
        QFETCH(QString, text);
        QFETCH(bool, withTime);
        QFETCH(QString, expected);
        const auto r = FormatDateText(text, withTime);
        QVERIFY(r.has_value());
        QCOMPARE(*r, expected);
    }

    // The lists write a stored date as the record card does: one reading of hour 24, second 60
    // and an offset; a text that is no date is kept as it came.
    void listDates_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("written");
        for (auto [t, w] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"2018-03-14", "14.03.2018"},
                 {"2018-03-14T23:59:59", "14.03.2018"},
                 {"2018-03-14T00:00:00", "14.03.2018"},
                 {"2018-03-14T24:00:00", "15.03.2018"},
                 {"2018-12-31T24:00:00", "01.01.2019"},
                 {"2018-03-14T23:59:60", "15.03.2018"},
                 {"2018-03-14T10:00:60", "14.03.2018"},
                 {"2018-03-14T23:30:00+03:00", "14.03.2018"},
                 {"2018-03-14T01:30:00+03:00", "13.03.2018"},
                 {"2018-03-14T23:30:00Z", "14.03.2018"},
                 {"2018-03-14T10:30:00.123", "14.03.2018"},
                 {"20180314", "20180314"},
                 {"1950-02-03", "03.02.1950"},
                 {"2016-02-29", "29.02.2016"},
                 {"1899-12-30", "отсутствует"}, // the zero date
                 {"1899-12-30T12:00:00", "30.12.1899"},
                 {"", ""},
                 {"2018-02-30", "2018-02-30"},
                 {"2018-13-01", "2018-13-01"},
                 {"2018-03-14T25:00:00", "2018-03-14T25:00:00"},
                 {"не дата", "не дата"}})
            QTest::newRow(t) << QString::fromUtf8(t) << QString::fromUtf8(w);
    }
    void listDates() {
        QFETCH(QString, server);
        QFETCH(QString, written);
        QCOMPARE(ListDateText(server), written);
        if (const auto t = FormatDateText(server, false)) QCOMPARE(*t, written);
    }

    void unreadableDateTextIsAnErrorValue() {
        QVERIFY(!FormatDateText("2018-02-30T10:00:00", false).has_value());
        QVERIFY(!FormatDateText("вчера", false).has_value());
        QVERIFY(!ParseDateTime("31.02.2018").has_value());
        QVERIFY(!ParseDateTime("12/34/56/78").has_value());
    }

    void parseDateTime_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected"); // invalid = 0
        QTest::newRow("empty") << "" << QDateTime();
        QTest::newRow("russian short") << "01.01.2014" << QDateTime(QDate(2014, 1, 1), QTime(0, 0));
        QTest::newRow("with time") << "14.03.2018 09:05" << QDateTime(QDate(2018, 3, 14), QTime(9, 5));
        QTest::newRow("with seconds")
            << "14.03.2018 09:05:07" << QDateTime(QDate(2018, 3, 14), QTime(9, 5, 7));
        QTest::newRow("iso date") << "2014-01-01" << QDateTime(QDate(2014, 1, 1), QTime(0, 0));
        // In 2018: 17 → 2017, 18 → 2018, 19 → 1919.
        QTest::newRow("yy last year") << "01.01.17" << QDateTime(QDate(2017, 1, 1), QTime(0, 0));
        QTest::newRow("yy this year") << "01.01.18" << QDateTime(QDate(2018, 1, 1), QTime(0, 0));
        QTest::newRow("yy next year is last century")
            << "01.01.19" << QDateTime(QDate(1919, 1, 1), QTime(0, 0));
        QTest::newRow("yy 00") << "01.01.00" << QDateTime(QDate(2000, 1, 1), QTime(0, 0));
    }
    void parseDateTime() {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const auto v = ParseDateTime(text);
        QVERIFY(v.has_value());
        if (expected.isValid())
            QCOMPARE(v->toQDateTime(), expected);
        else
            QVERIFY(!v->isSet());
    }

    void twoDigitYearWindow() {
        QCOMPARE(ExpandTwoDigitYear(17, 2018), 2017);
        QCOMPARE(ExpandTwoDigitYear(18, 2018), 2018);
        QCOMPARE(ExpandTwoDigitYear(19, 2018), 1919);
        QCOMPARE(ExpandTwoDigitYear(99, 2000), 1999);
        QCOMPARE(ExpandTwoDigitYear(0, 2000), 2000);
    }

    void formatFixed_data() {
        QTest::addColumn<float>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("2.4") << 2.4f << "2.40";
        QTest::newRow("2.5") << 2.5f << "2.50";
        QTest::newRow("2.41") << 2.41f << "2.41";
        QTest::newRow("2.2") << 2.2f << "2.20";
        QTest::newRow("three significant digits") << 12.345f << "12.30";
        QTest::newRow("rounds") << 2.406f << "2.41";
        QTest::newRow("zero") << 0.0f << "0.00";
        QTest::newRow("negative") << -1.5f << "-1.50";
    }
    void formatFixed() {
        QFETCH(float, value);
        QFETCH(QString, expected);
        QCOMPARE(FormatFixed(3, value), expected);
    }

    // A Russian system writes numbers with a comma; the version text must not.
    void formatFixedIgnoresCommaLocale() {
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        const char* old = std::setlocale(LC_NUMERIC, nullptr);
        const std::string saved = old ? old : "C";
        std::setlocale(LC_NUMERIC, "ru_RU.UTF-8"); // may be absent; the Qt default above still applies
        QCOMPARE(FormatFixed(3, 2.4f), "2.40");
        QCOMPARE(VersionText(2.4f), " v2.40");
        std::setlocale(LC_NUMERIC, saved.c_str());
    }
};

QTEST_GUILESS_MAIN(TestFormats)
#include "test_formats.moc"
