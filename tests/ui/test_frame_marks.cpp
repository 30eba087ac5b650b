// The check's frame around a card control leaves everything inside the control where it was: the
// text of a list framed red sat 2 px higher and lost the breve of «Й». Run at 96 dpi and, as
// test_frame_marks_144, at 144 dpi.
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QtTest>

#include "WindowTest.h"
#include "ui/card/CardPages.h"
#include "ui/common/PageControl.h"
#include "ui/common/WidgetKit.h"
#include "ui/common/uAnimationModule.h"
#include "ui/common/uResource.h"
#include "ui/main/fmMain.h"

namespace {

// Compares grabbed images of real card controls, pixel by pixel, to see whether their text stays
// whole and in place. One main window is built and filled in initTestCase and shared by the later
// slots, so a slot that changes a control puts it back. Each data row names a page and a control;
// the slot opens the page, finds the control by name and waits until it is visible before grabbing
// it. Grabs are in device pixels, so sizes in logical pixels are multiplied by the device pixel
// ratio.
const QString Breves = QStringLiteral("ЛЕНИНСКИЙ ГЕННАДИЙ");

// The image without the outer band the frame is drawn on.
QImage inside(const QImage& image, qreal ratio) {
    // Two logical pixels, rounded up so that a partly covered pixel counts as frame: ratio 1 gives
    // 2, ratio 1.25 gives 2.5 and so 3, ratio 1.5 gives 3.
    const int band = int(std::ceil(2 * ratio));
    return image.copy(image.rect().adjusted(band, band, -band, -band));
}

} // namespace

class TestFrameMarks : public QObject {
    Q_OBJECT

    std::unique_ptr<TfrmMain> m_form;

  private slots:
    void initTestCase() {
        QuietOffscreenWarnings();
        LoadApplicationFonts();
        m_form = std::make_unique<TfrmMain>();
        m_form->resize(1280, 800);
        m_form->show();
        for (const char* page : {"tsDataPat", "tsDataMO"})
            m_form->pcMain->setTabVisible(m_form->page(page), true);
        CardPages& c = *m_form->card;
        for (QComboBox* list : {c.cbbFam, c.cbbIm, c.cbbStreet})
            list->setCurrentText(Breves);
        // Text goes in as an item and is then selected, because setCurrentText on a list that is
        // not editable can only pick an item already there.
        c.cbbMO->addItem(Breves);
        c.cbbMO->setCurrentIndex(0);
        c.cbbVrachMO->addItem(Breves);
        c.cbbVrachMO->setCurrentIndex(0);
        c.edtHouse->setText(QStringLiteral("Й12"));
        c.mCommentMO->setPlainText(Breves);
        SetDateOrClear(c.dedtDr, TDateTime::fromDate(QDate(1960, 3, 15)));
    }

    // A list's edit holds a whole line of its font: «Й» keeps its breve, nothing touches the
    // edit's top or bottom edge.
    void wholeLetters_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("name");
        QTest::newRow("surname") << "tsDataPat"
                                 << "cbbFam";
        QTest::newRow("street") << "tsDataPat"
                                << "cbbStreet";
        QTest::newRow("doctor's surname") << "tsHelper"
                                          << "RzComboBox6";
    }
    void wholeLetters() {
        QFETCH(QString, page);
        QFETCH(QString, name);
        QWidget* p = m_form->page(page.toLatin1().constData());
        m_form->pcMain->setTabVisible(p, true);
        m_form->pcMain->setActivePage(p);
        auto* list = p->findChild<QComboBox*>(name);
        // A list has a line edit only while it is editable, and the measurements below are taken
        // from that edit.
        QVERIFY(list && list->lineEdit());
        QTRY_VERIFY(list->isVisible());
        // Kept so the shared form gets its text back after the measuring.
        const QString before = list->currentText();
        // Ink rows of a text in the edit: the first and the last.
        const auto ink = [list](const QString& text) {
            list->setCurrentText(text);
            const QImage image = list->lineEdit()->grab().toImage();
            // Both stay -1 if no dark pixel is found; otherwise top keeps the first inked row and
            // bottom follows the last.
            int top = -1, bottom = -1;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width() / 2; ++x)
                    if (qGray(image.pixel(x, y)) < 128) {
                        if (top < 0) top = y;
                        bottom = y;
                    }
            return std::pair{top, bottom};
        };
        // «И» supplies the top of the plain capitals, «Д» the lowest row through its descenders.
        const auto [capital, descender] = ink(QStringLiteral("ИИДД"));
        const auto [breve, ignored] = ink(QStringLiteral("ЙЙЙ"));
        list->setCurrentText(before);
        // Converted to device pixels, the unit of the rows that ink returns.
        const int height = int(list->lineEdit()->height() * list->devicePixelRatioF());
        const QFontMetrics fm(list->font());
        // Tops above the baseline are negative, so negating them gives heights: tops of -13 for
        // «Й» and -10 for «И» make a rise of 3.
        const int rise =
            -fm.boundingRect(QStringLiteral("Й")).top() - -fm.boundingRect(QStringLiteral("И")).top();
        const QString rows = QStringLiteral("breve from %1, capitals from %2, descenders to %3, of %4 rows")
                                 .arg(breve)
                                 .arg(capital)
                                 .arg(descender)
                                 .arg(height);
        // With no rise the breve check below would prove nothing.
        QVERIFY2(rise > 0, "the font draws «Й» higher than «И»");
        // A breve row above 0 leaves the top row clear and also rules out the -1 of an empty
        // image. One row of tolerance covers rounding: a rise of 3 at ratio 1.5 is 4.5, cut to 4,
        // so 3 rows are enough.
        QVERIFY2(breve > 0 && capital - breve >= int(rise * list->devicePixelRatioF()) - 1, qPrintable(rows));
        // In an edit of 20 rows the last is row 19, so descenders may reach row 18 at most.
        QVERIFY2(descender < height - 1, qPrintable(rows));
    }

    // Each kind of checked control, drawn unframed, framed red, framed green and unframed again:
    // the same size, and the same pixels inside the frame's band.
    void insideUnchanged_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("name");
        QTest::newRow("editable list") << "tsDataPat"
                                       << "cbbStreet";
        QTest::newRow("editable list, first row") << "tsDataPat"
                                                  << "cbbFam";
        QTest::newRow("pick list") << "tsDataPat"
                                   << "cbbMO";
        QTest::newRow("doctor list") << "tsDataMO"
                                     << "cbbVrachMO";
        QTest::newRow("edit") << "tsDataPat"
                              << "edtHouse";
        QTest::newRow("date") << "tsDataPat"
                              << "dedtDr";
        QTest::newRow("memo") << "tsDataMO"
                              << "mCommentMO";
    }
    void insideUnchanged() {
        QFETCH(QString, page);
        QFETCH(QString, name);
        QWidget* p = m_form->page(page.toLatin1().constData());
        m_form->pcMain->setActivePage(p);
        QWidget* control = p->findChild<QWidget*>(name);
        QVERIFY(control);
        QTRY_VERIFY(control->isVisible());
        const qreal ratio = control->devicePixelRatioF();
        const QSize size = control->size();
        // The unframed reference for the three comparisons that follow.
        const QImage plain = control->grab().toImage();

        SetFrameColour(control, false);
        // Lets pending layout work run first, so a size change caused by the frame would show in
        // the next comparison.
        QCoreApplication::processEvents();
        QCOMPARE(control->size(), size);
        const QImage red = control->grab().toImage();
        // Sampled one logical pixel in from the left edge at mid-height, within the band that
        // inside() cuts away; the green frame is sampled at the top edge instead.
        QCOMPARE(red.pixelColor(int(ratio), red.height() / 2), QColor(0xFF1515));
        QCOMPARE(inside(red, ratio), inside(plain, ratio));

        SetFrameColour(control, true);
        const QImage green = control->grab().toImage();
        QCOMPARE(green.pixelColor(green.width() / 2, int(ratio)), QColor(0x80FF00));
        QCOMPARE(inside(green, ratio), inside(plain, ratio));

        ClearFrameColour(control);
        QVERIFY(!FrameColour(control).isValid());
        // The whole image is compared here, band included, so no trace of the frame may remain.
        QCOMPARE(control->grab().toImage(), plain);
    }
};

QTEST_MAIN(TestFrameMarks)
#include "test_frame_marks.moc"
