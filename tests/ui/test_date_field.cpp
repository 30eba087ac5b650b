// The date fields: a date typed from the keyboard (empty field or not), marked red at once when no
// calendar has it, the calendar in Russian opening at a sensible month.
#include <QCalendarWidget>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QtTest>

#include "WindowTest.h"
#include "model/Clock.h"
#include "ui/common/DateField.h"
#include "ui/common/WidgetKit.h"
#include "ui/common/uAnimationModule.h"

Q_DECLARE_METATYPE(DateFieldKind)

namespace {

// A field and a neighbour to take the focus, in a shown, active window.
struct Form {
    QWidget window;
    DateField* field;
    QLineEdit* next;
    explicit Form(DateFieldKind kind = DateFieldKind::Event) {
        auto* l = new QVBoxLayout(&window);
        field = new DateField(kind, &window);
        next = new QLineEdit(&window);
        l->addWidget(field);
        l->addWidget(next);
        window.show();
        window.activateWindow();
    }
    QString text() const { return field->findChild<QLineEdit*>()->text(); }
    bool red() const { return FrameColour(field) == QColor(0xFF1515); }
    // What the card reads: the date, 0 for none.
    QDate read() const {
        const TDateTime d = DateOrZero(field);
        return d.isSet() ? d.date() : QDate();
    }
    void leave() { QTest::keyClick(field, Qt::Key_Tab); }
};

} // namespace

class TestDateField : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { QuietOffscreenWarnings(); }

    // Keys as a user types them into the field, then Tab to leave it: the text kept, the date
    // read, the red frame.
    void typing_data() {
        QTest::addColumn<QDate>("start");  // null: an empty field
        QTest::addColumn<QString>("keys"); // "<" Backspace, ">" Delete, "^" select all
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<bool>("red");
        const QDate none;
        QTest::newRow("digits into an empty field") << none << "15031960"
                                                    << "15.03.1960" << QDate(1960, 3, 15) << false;
        QTest::newRow("with dots") << none << "15.03.1960"
                                   << "15.03.1960" << QDate(1960, 3, 15) << false;
        QTest::newRow("31 February") << none << "31022020"
                                     << "31.02.2020" << none << true;
        QTest::newRow("a two-digit year left unfinished") << none << "150360"
                                                          << "15.03.60" << none << true;
        QTest::newRow("01.01.1900 is no date here") << none << "01011900"
                                                    << "01.01.1900" << none << true;
        QTest::newRow("over a set date") << QDate(2001, 2, 3) << "^24121999"
                                         << "24.12.1999" << QDate(1999, 12, 24) << false;
        QTest::newRow("backspace to empty") << QDate(2001, 2, 3) << "^<"
                                            << " " << none << false;
        QTest::newRow("mended after backspace") << none << "15031961<0"
                                                << "15.03.1960" << QDate(1960, 3, 15) << false;
        QTest::newRow("a wrong day mended") << none << "32<1"
                                            << "31" << none << true;
        QTest::newRow("letters ignored") << none << "1a5b03x1960"
                                         << "15.03.1960" << QDate(1960, 3, 15) << false;
    }
    void typing() {
        QFETCH(QDate, start);
        QFETCH(QString, keys);
        QFETCH(QString, text);
        QFETCH(QDate, date);
        QFETCH(bool, red);
        Form f;
        SetDateOrClear(f.field, start.isValid() ? TDateTime::fromDate(start) : TDateTime());
        f.field->setFocus(Qt::MouseFocusReason);
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        f.field->findChild<QLineEdit*>()->end(false);
        for (QChar k : keys) {
            if (k == u'<')
                QTest::keyClick(f.field, Qt::Key_Backspace);
            else if (k == u'>')
                QTest::keyClick(f.field, Qt::Key_Delete);
            else if (k == u'^')
                f.field->findChild<QLineEdit*>()->selectAll();
            else
                QTest::keyClick(f.field, k.toLatin1());
        }
        f.leave();
        QVERIFY(f.next->hasFocus());
        QCOMPARE(f.text(), text);
        QCOMPARE(f.read(), date);
        QCOMPARE(f.red(), red);
    }

    // 31.02 is red while it is being typed, and the frame goes once the date is mended.
    void impossibleMarkedAtOnce() {
        Form f;
        f.field->setFocus();
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        QTest::keyClicks(f.field, "3102");
        QVERIFY(f.red());
        QVERIFY(f.field->hasFocus());
        QTest::keyClick(f.field, Qt::Key_Backspace);
        QVERIFY(!f.red());
        QTest::keyClicks(f.field, "12020");
        QVERIFY(!f.red());
        QCOMPARE(f.read(), QDate(2020, 1, 31));
    }

    // Half a date stays as typed when its page is hidden and shown again; a date set from outside
    // (a card loaded, the field cleared) replaces it.
    void unfinishedTextKept() {
        Form f;
        f.field->setFocus();
        QTest::keyClicks(f.field, "1503");
        f.window.hide();
        f.window.show();
        QCOMPARE(f.text(), QStringLiteral("15.03"));
        QVERIFY(!f.read().isValid());
        SetDateOrClear(f.field, TDateTime());
        QCOMPARE(f.text(), QStringLiteral(" "));
        QVERIFY(!f.red());
        QTest::keyClicks(f.field, "15");
        SetDateOrClear(f.field, TDateTime::fromDate(QDate(2020, 5, 6)));
        QCOMPARE(f.text(), QStringLiteral("06.05.2020"));
        f.leave();
        QCOMPARE(f.text(), QStringLiteral("06.05.2020"));
    }

    // Russian names, Monday first; the first month shown is the field's date or, empty, today
    // for an event and fifty years back for a birth date; the span ends today for those.
    void calendarOpening_data() {
        QTest::addColumn<DateFieldKind>("kind");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QDate>("month"); // the year and month shown
        const QDate today = NowLocal().date();
        QTest::newRow("birth, empty") << DateFieldKind::Birth << QDate() << today.addYears(-50);
        QTest::newRow("birth, set") << DateFieldKind::Birth << QDate(1941, 6, 22) << QDate(1941, 6, 22);
        QTest::newRow("event, empty") << DateFieldKind::Event << QDate() << today;
        QTest::newRow("event, set") << DateFieldKind::Event << QDate(2019, 4, 2) << QDate(2019, 4, 2);
        QTest::newRow("planned, empty") << DateFieldKind::Planned << QDate() << today;
        QTest::newRow("planned, set ahead")
            << DateFieldKind::Planned << today.addMonths(3) << today.addMonths(3);
    }
    void calendarOpening() {
        QFETCH(DateFieldKind, kind);
        QFETCH(QDate, date);
        QFETCH(QDate, month);
        Form f(kind);
        SetDateOrClear(f.field, date.isValid() ? TDateTime::fromDate(date) : TDateTime());
        QCalendarWidget* calendar = f.field->calendarWidget();
        QTest::mouseClick(f.field, Qt::LeftButton, {}, QPoint(f.field->width() - 6, f.field->height() / 2));
        QTRY_VERIFY(calendar->isVisible());
        QCOMPARE(calendar->yearShown(), month.year());
        QCOMPARE(calendar->monthShown(), month.month());
        QCOMPARE(calendar->firstDayOfWeek(), Qt::Monday);
        QCOMPARE(calendar->locale().standaloneMonthName(3), QStringLiteral("март"));
        QCOMPARE(calendar->minimumDate(), QDate(1901, 1, 1));
        if (kind != DateFieldKind::Planned)
            QCOMPARE(calendar->maximumDate(), std::max(NowLocal().date(), date));
        if (date.isValid()) QCOMPARE(calendar->selectedDate(), date);
        // Opening the calendar changes nothing; picking a day sets it.
        QCOMPARE(f.read(), date);
        const QDate picked(month.year(), month.month(), 1);
        calendar->setSelectedDate(picked);
        emit calendar->activated(picked);
        QTRY_VERIFY(!calendar->isVisible());
        QCOMPARE(f.read(), picked);
        QCOMPARE(f.text(), picked.toString(QStringLiteral("dd.MM.yyyy")));
    }
};

QTEST_MAIN(TestDateField)
#include "test_date_field.moc"
