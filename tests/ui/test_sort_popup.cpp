// The sort popup: where it opens, how options change the order and the glyph, and the images.
#include <QToolButton>
#include <QWindow>
#include <QtTest>

#include "WindowTest.h"
#include "register/uClientAppSQL.h"
#include "ui/common/uAnimationModule.h"
#include "ui/common/uResource.h"
#include "ui/main/fmMenuSort.h"

namespace {
// The icon is rendered at 16 by 16 and turned into a QImage so that the checks compare pixels. The
// button must exist under the given object name, because the result of findChild is used directly.
QImage glyphOf(QWidget& popup, const char* button) {
    return popup.findChild<QToolButton*>(QString::fromLatin1(button))->icon().pixmap(16, 16).toImage();
}
// The expected side of a glyph comparison goes through QImage too, since QPixmap has no equality
// operator.
QImage image(const char* name) {
    return LoadPngResource(QString::fromLatin1(name)).toImage();
}
} // namespace

// Each slot that needs a popup builds its own over a plain QWidget instead of the real main
// window, so no server or register takes part. The popup reaches the sort order and the reload
// only through the hooks a slot gives it.
class TestSortPopup : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { QuietOffscreenWarnings(); }

    void images_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QTest::newRow("sort_up") << "sort_up" << QSize(16, 16);
        // The rows spell names in lower, upper and mixed case, so a lookup that minds case fails
        // here.
        QTest::newRow("SORT_DOWN, any case") << "SORT_DOWN" << QSize(16, 16);
        QTest::newRow("sort_none") << "Sort_None" << QSize(16, 16);
        QTest::newRow("menu_tr") << "menu_tr" << QSize(18, 10);
    }
    void images() {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QCOMPARE(LoadPngResource(name).size(), size);
    }
    void unknownImageIsNull() { QVERIFY(LoadPngResource(QStringLiteral("nothing")).isNull()); }

    void leftEdge() {
        // The arguments are the button's left edge, its width and the popup's width. Both results
        // fit left + (button - popup) / 2 + 5: here 100 + (80 - 241) / 2 + 5 = 100 - 80 + 5 = 25.
        QCOMPARE(SortPopupLeft(100, 80, 241), 25);
        // A negative left edge is returned as it is, not moved to 0.
        QCOMPARE(SortPopupLeft(0, 31, 241), -100); // halves rounded toward zero
    }

    // Opens from top + 115 down to top + 128 and back; hidden when closed.
    void opensAndCloses() {
        QWidget mainWindow;
        // The top is 40 rather than 0, so the expected 155 and 168 prove that the popup is placed
        // from the window's top and not the screen's.
        mainWindow.setGeometry(0, 40, 1000, 700);
        QWidget button(&mainWindow);
        button.setGeometry(300, 60, 100, 30);
        mainWindow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));
        TfrmMenuSort popup(&mainWindow);
        QVERIFY(!popup.isOpen());
        popup.ToggleSortPopup(&button);
        // No event loop has run since the press, so this still sees the start of the slide.
        QCOMPARE(popup.y(), 40 + 115);
        QTRY_VERIFY(!IsAnimating(&popup) && popup.isOpen());
        QCOMPARE(popup.y(), 40 + 128);
        // The popup's x is a screen coordinate, hence mapToGlobal; 100 is the button's width set
        // above.
        QCOMPARE(popup.x(), SortPopupLeft(button.mapToGlobal(QPoint()).x(), 100, popup.width()));
        popup.ToggleSortPopup(&button);
        QTRY_VERIFY(!IsAnimating(&popup) && !popup.isVisible());
        QVERIFY(!popup.isOpen());
        QCOMPARE(popup.y(), 40 + 115);
    }

    // The popup is transient for the main window, so a window manager stacks it above; two quick
    // presses leave it closed and hidden, three open.
    void stackedAboveAndDoubleClick() {
        QWidget mainWindow;
        mainWindow.setGeometry(0, 40, 1000, 700);
        QWidget button(&mainWindow);
        button.setGeometry(300, 60, 100, 30);
        mainWindow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));
        TfrmMenuSort popup(&mainWindow);
        popup.ToggleSortPopup(&button);
        QVERIFY(popup.windowHandle());
        QCOMPARE(popup.windowHandle()->transientParent(), mainWindow.windowHandle());
        // No events are processed between the two presses, so the second one meets an opening that
        // has not finished.
        popup.ToggleSortPopup(&button);
        QTRY_VERIFY(!IsAnimating(&popup));
        QVERIFY(!popup.isOpen());
        QVERIFY(!popup.isVisible());
        QCOMPARE(popup.y(), 40 + 115);
        for (int i = 0; i < 3; ++i)
            popup.ToggleSortPopup(&button);
        QTRY_VERIFY(!IsAnimating(&popup));
        QVERIFY(popup.isOpen() && popup.isVisible());
        // Full opacity shows that the interrupted openings and closings left no half-faded popup
        // behind.
        QCOMPARE(popup.windowOpacity(), 1.0);
        QCOMPARE(popup.y(), 40 + 128);
    }

    // "По номеру записи" toggles from the order in force; another option keeps it, shows the
    // neutral glyph, closes the popup and reloads.
    void optionsChangeOrderAndGlyph() {
        QWidget mainWindow;
        mainWindow.setGeometry(0, 0, 1000, 700);
        mainWindow.show();
        TfrmMenuSort popup(&mainWindow);
        QString clause = QStringLiteral(" ORDER BY r.id ASC");
        int reloads = 0;
        // This hook gets the chosen tag and returns the clause now in force; only tag 0 changes
        // it, as the register's own handler would not be present here.
        popup.setHooks({[&](int tag) {
                            if (tag == 0) clause = NextSortClause(clause);
                            return clause;
                        },
                        [&] { ++reloads; }});
        // The press is a toggle, so this opens the popup only if it is fully closed; the steps
        // below wait for that before calling it again.
        auto open = [&] {
            popup.ToggleSortPopup(nullptr);
            QTRY_VERIFY(!IsAnimating(&popup) && popup.isOpen());
        };
        open();
        popup.btnOrderByClick(0);
        QCOMPARE(clause, QStringLiteral(" ORDER BY r.id DESC"));
        QCOMPARE(glyphOf(popup, "btnOrderByNumber"), image("sort_down"));
        QTRY_VERIFY(!IsAnimating(&popup) && !popup.isOpen());
        QCOMPARE(reloads, 1);

        open();
        popup.btnOrderByClick(2);
        QCOMPARE(clause, QStringLiteral(" ORDER BY r.id DESC"));
        QCOMPARE(glyphOf(popup, "btnOrderByNumber"), image("sort_none"));
        QTRY_VERIFY(!IsAnimating(&popup) && !popup.isOpen());
        QCOMPARE(reloads, 2);

        open();
        popup.btnOrderByClick(0);
        // The order goes from DESC to ASC, which shows that option 2 left the clause alone
        // although the glyph was neutral.
        QCOMPARE(clause, QStringLiteral(" ORDER BY r.id ASC"));
        QCOMPARE(glyphOf(popup, "btnOrderByNumber"), image("sort_up"));
        // The count is read without waiting for the popup to close, so the reload has to happen
        // within the click itself.
        QCOMPARE(reloads, 3);
    }
};

QTEST_MAIN(TestSortPopup)
#include "test_sort_popup.moc"
