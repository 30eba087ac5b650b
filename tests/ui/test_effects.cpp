// The window's effects on the offscreen platform: one animation per object, callbacks, end states,
// the gray-out's windows and the empty date.
#include <QDateEdit>
#include <QGuiApplication>
#include <QScreen>
#include <QtTest>

#include "WindowTest.h"

#include "ui/common/uAnimationModule.h"
#include "ui/common/uGrayOut.h"

// Runs effects on locally built widgets, lets the event loop turn until a callback or IsAnimating
// reports the end, then compares what the widget shows. The waiting is essential, since an
// animation advances only while events are processed. Callbacks write to locals captured by
// reference, so a slot waits for the callback it expects before it returns. The gray-out's windows
// are not local to a slot, so that test hides them itself.
class TestEffects : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { QuietOffscreenWarnings(); }

    // A second fade replaces the first: the form ends at the newer target, and only the
    // newer callback runs.
    void newerFadeReplacesOlder() {
        QWidget form;
        form.setWindowOpacity(0);
        form.show();
        int first = 0, second = 0;
        AnimateAlpha(&form, 255, [&] { ++first; });
        // Gives the first fade time to get going, so the second call has an animation to replace.
        QTest::qWait(50);
        AnimateAlpha(&form, 0, [&] { ++second; });
        QTRY_COMPARE_WITH_TIMEOUT(second, 1, 3000);
        QCOMPARE(first, 0);
        QCOMPARE(form.windowOpacity(), 0.0);
        QVERIFY(!IsAnimating(&form));
    }

    void boundsMoveOneCoordinate_data() {
        QTest::addColumn<bool>("vertical");
        QTest::addColumn<QPoint>("end");
        // From (10, 20) with target 120, a vertical move changes only y and gives (10, 120); a
        // horizontal one gives (120, 20).
        QTest::newRow("top moves") << true << QPoint(10, 120);
        QTest::newRow("left moves") << false << QPoint(120, 20);
    }
    void boundsMoveOneCoordinate() {
        QFETCH(bool, vertical);
        QFETCH(QPoint, end);
        QWidget parent;
        parent.resize(400, 400);
        QWidget panel(&parent);
        panel.setGeometry(10, 20, 50, 60);
        parent.show();
        bool done = false;
        AnimateBounds(&panel, 120, vertical, [&] { done = true; });
        QTRY_VERIFY_WITH_TIMEOUT(done, 3000);
        QCOMPARE(panel.pos(), end);
        QCOMPARE(panel.size(), QSize(50, 60));
    }

    void colourReachesTarget() {
        QWidget panel;
        panel.show();
        bool done = false;
        AnimateColor(&panel, QColor(0x80, 0x20, 0x10), [&] { done = true; });
        QTRY_VERIFY_WITH_TIMEOUT(done, 3000);
        QCOMPARE(panel.palette().color(panel.backgroundRole()), QColor(0x80, 0x20, 0x10));
    }

    // A shake, even one cut short by another, leaves the form where it was.
    void shakeComesBack() {
        QWidget form;
        form.setGeometry(100, 100, 200, 100);
        form.show();
        // Read back after show(), so the comparison holds for whatever position the window was
        // really given.
        const QPoint origin = form.pos();
        ShakeForm(&form);
        // Lets the first shake displace the form; a second shake that took that position as its
        // origin would end there.
        QTest::qWait(40);
        ShakeForm(&form);
        QTRY_VERIFY_WITH_TIMEOUT(!IsAnimating(&form), 3000);
        QCOMPARE(form.pos(), origin);
    }

    // A form destroyed mid-animation neither crashes nor leaves anything running.
    void destroyedMidAnimation() {
        auto* form = new QWidget;
        form->show();
        bool done = false;
        AnimateAlpha(form, 0, [&] { done = true; });
        delete form;
        // Waits 100 ms past the full duration, long enough for a surviving animation to finish and
        // set done.
        QTest::qWait(AnimationDuration + 100);
        QVERIFY(!done);
    }

    void grayOutCoversEveryScreenOnce() {
        HideGrayOut(); // nothing shown: nothing happens
        ShowGrayOut();
        // A second set of windows would break the size comparison with the screens below.
        ShowGrayOut();
        const QList<QWidget*> windows = GrayOutWindows();
        const QList<QScreen*> screens = QGuiApplication::screens();
        QCOMPARE(windows.size(), screens.size());
        // Windows are matched to screens by index, so both lists must keep the same order.
        for (int i = 0; i < windows.size(); ++i) {
            QWidget* w = windows[i];
            QCOMPARE(w->geometry(), screens[i]->geometry());
            QVERIFY(w->isVisible());
            QVERIFY(!w->isEnabled());
            QVERIFY(w->windowFlags() & Qt::WindowTransparentForInput);
            QVERIFY(w->testAttribute(Qt::WA_TransparentForMouseEvents));
            // Opacity is a fraction, about 0.251 here; scaling by 255 and rounding compares it as
            // the whole level 64.
            QCOMPARE(qRound(w->windowOpacity() * 255), 64);
        }
        HideGrayOut();
        QVERIFY(GrayOutWindows().isEmpty());
        HideGrayOut();
    }

    void emptyDateStaysEmpty() {
        QDateEdit edit;
        edit.setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        SetDateOrClear(&edit, TDateTime::fromDate(QDate(2018, 3, 14)));
        QCOMPARE(edit.text(), QStringLiteral("14.03.2018"));
        QCOMPARE(DateOrZero(&edit), TDateTime::fromDate(QDate(2018, 3, 14)));
        SetDateOrClear(&edit, TDateTime());
        // Trimmed because a blank also counts as an empty display.
        QCOMPARE(edit.text().trimmed(), QString());
        QCOMPARE(DateOrZero(&edit), TDateTime());
    }
};

QTEST_MAIN(TestEffects)
#include "test_effects.moc"
