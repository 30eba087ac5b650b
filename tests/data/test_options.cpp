// The stored client version, read whatever locale stamped it and whatever locale reads it.
#include <QLocale>
#include <QtTest>

#include "data/Options.h"

class TestOptions : public QObject {
    Q_OBJECT
  private slots:
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void serverVersion_data() {
        QTest::addColumn<QString>("reader"); // the reading workstation's locale
        QTest::addColumn<QString>("stored");
        QTest::addColumn<double>("version"); // -1: refused as not a number
        const struct {
            const char* stored;
            double version;
        } cases[] = {
            {"2,2", 2.2},   {"2.2", 2.2},   {" 2.41 ", 2.41}, {"2,5", 2.5}, {"3", 3},
            {"2,200", 2.2}, {"2.200", 2.2}, {"two", -1},      {"", -1},     {"2,2,2", -1},
            {"1 000", -1},  {"-2.2", -1},   {"2.2e1", -1},
        };
        for (const char* reader : {"C", "ru_RU", "en_US", "de_DE", "de_CH"})
            for (const auto& c : cases)
                QTest::newRow(qPrintable(
                    QStringLiteral("%1 reads \"%2\"").arg(QLatin1String(reader), QLatin1String(c.stored))))
                    << QString::fromLatin1(reader) << QString::fromLatin1(c.stored) << c.version;
    }

    void serverVersion() {
        QFETCH(QString, reader);
        QFETCH(QString, stored);
        QFETCH(double, version);
        QLocale::setDefault(QLocale(reader));
        const Result<float> v = ParseServerVersion(stored);
        if (version < 0) {
            QVERIFY(!v);
            QVERIFY(v.error().contains(stored.trimmed()));
        } else {
            QVERIFY2(v, qPrintable(v.error()));
            QCOMPARE(v.value(), float(version));
        }
    }

    // What this workstation writes, it and every other reads back.
    void writtenFormReadsBack() {
        for (const char* writer : {"C", "ru_RU", "en_US", "de_DE"}) {
            QLocale::setDefault(QLocale(QString::fromLatin1(writer)));
            const QString text = OptionText(DefaultServerVersion);
            for (const char* reader : {"C", "ru_RU", "en_US", "de_DE"}) {
                QLocale::setDefault(QLocale(QString::fromLatin1(reader)));
                QCOMPARE(ParseServerVersion(text).valueOr(0), float(DefaultServerVersion));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestOptions)
#include "test_options.moc"
