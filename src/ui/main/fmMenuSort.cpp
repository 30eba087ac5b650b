#include "fmMenuSort.h"

#include <QButtonGroup>
#include <QCursor>
#include <QEvent>
#include <QPainter>
#include <QToolButton>
#include <QWindow>

#include "ui/common/uAnimationModule.h"
#include "ui/common/uResource.h"

int SortPopupLeft(int buttonLeft, int buttonWidth, int popupWidth) {
    return buttonLeft + buttonWidth / 2 - popupWidth / 2 + 5;
}

namespace {
const QColor PanelGrey(0xD8, 0xD8, 0xD8); // the arrow image menu_tr is drawn in it
}

TfrmMenuSort::TfrmMenuSort(QWidget* mainWindow) : QWidget(nullptr), m_main(mainWindow) {
    LoadApplicationFonts();
    setObjectName(QStringLiteral("frmMenuSort"));
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setFixedSize(241, 169);
    setWindowOpacity(0);
    m_arrow = LoadPngResource(QStringLiteral("menu_tr"));

    pnlHolder = new QWidget(this);
    pnlHolder->setObjectName(QStringLiteral("pnlHolder"));
    pnlHolder->setGeometry(0, 10, 241, 159);
    pnlHolder->setAutoFillBackground(true);
    QPalette p = pnlHolder->palette();
    p.setColor(QPalette::Window, PanelGrey);
    pnlHolder->setPalette(p);
    pnlHolder->installEventFilter(this);

    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    const struct {
        const char* name;
        const char* caption;
        int top;
    } options[] = {{"btnOrderByNumber", "По номеру записи", 6},
                   {"btnOrderByDrug", "По ТН, МНН, дозировке", 42},
                   {"btnOrderByMnfPrice", "По производ. цене, ТН", 78},
                   {"btnOrderByRekvDate", "По дате контракта, ТН", 114}};
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(17);
    for (int tag = 0; tag < 4; ++tag) {
        auto* b = new QToolButton(pnlHolder);
        b->setObjectName(QString::fromLatin1(options[tag].name));
        b->setText(QString::fromUtf8(options[tag].caption));
        b->setGeometry(8, options[tag].top, 225, 30);
        b->setFont(f);
        b->setCheckable(true);
        b->setAutoRaise(true);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setIconSize(QSize(16, 16));
        b->setIcon(LoadPngResource(QStringLiteral("sort_none")));
        b->setStyleSheet(QStringLiteral("QToolButton { text-align: left; padding-left: 11px; }"));
        m_group->addButton(b, tag);
        connect(b, &QToolButton::clicked, this, [this, tag] { btnOrderByClick(tag); });
    }
    btnOrderByNumber = static_cast<QToolButton*>(m_group->button(0));
    btnOrderByNumber->setChecked(true);

    // Only the arrow and the panel take the screen: what the colour key left see-through.
    QPolygon arrow;
    arrow << QPoint(width() / 2 - 9, 10) << QPoint(width() / 2 + 9, 10) << QPoint(width() / 2, 0);
    setMask(QRegion(pnlHolder->geometry()) + QRegion(arrow));

    if (m_main) move(m_main->geometry().center() - rect().center());
}

bool TfrmMenuSort::isOpen() const {
    return m_open;
}

void TfrmMenuSort::ToggleSortPopup(QWidget* sortButton) {
    const int mainTop = m_main ? m_main->geometry().top() : 0;
    int left = x();
    if (sortButton) {
        // The button's own place on the screen, so the popup lands under it wherever the window is.
        const int buttonLeft = sortButton->mapToGlobal(QPoint(0, 0)).x();
        left = SortPopupLeft(buttonLeft, sortButton->width(), width());
    }
    if (y() != mainTop + SortPopupClosedTop && y() != mainTop + SortPopupOpenTop && !IsAnimating(this))
        move(left, mainTop + SortPopupClosedTop);
    else
        move(left, y());
    // Each press turns the way the popup goes, even while it is still moving: two quick presses
    // (a double click) leave it closed.
    m_open = !m_open;
    if (m_open) {
        // A window manager stacks a window that is transient for the main window above it; without
        // that the popup was mapped under a screen-filling main window.
        if (m_main) {
            winId();
            if (QWindow* main = m_main->window()->windowHandle()) windowHandle()->setTransientParent(main);
        }
        show();
        raise();
        AnimateBounds(this, mainTop + SortPopupOpenTop, true);
        AnimateAlpha(this, 255);
    } else {
        AnimateBounds(this, mainTop + SortPopupClosedTop, true);
        // Hidden once transparent, so a closed popup never catches clicks meant for the window.
        AnimateAlpha(this, 0, [this] {
            if (!m_open) hide();
        });
    }
}

void TfrmMenuSort::btnOrderByClick(int tag) {
    btnOrderByNumber->setIcon(LoadPngResource(QStringLiteral("sort_none")));
    const QString clause = m_hooks.choose ? m_hooks.choose(tag) : QString();
    if (tag == 0)
        btnOrderByNumber->setIcon(LoadPngResource(clause.endsWith(QLatin1String(" ASC"))
                                                      ? QStringLiteral("sort_up")
                                                      : QStringLiteral("sort_down")));
    pnlHolder->update();
    ToggleSortPopup(nullptr);
    if (m_hooks.reload) m_hooks.reload();
}

void TfrmMenuSort::pnlHolderMouseLeave() {
    if (!isOpen()) return;
    // Leaving the panel onto one of its buttons keeps the popup open.
    if (!rect().contains(mapFromGlobal(QCursor::pos()))) ToggleSortPopup(nullptr);
}

bool TfrmMenuSort::eventFilter(QObject* watched, QEvent* event) {
    if (watched == pnlHolder && event->type() == QEvent::Leave) pnlHolderMouseLeave();
    return QWidget::eventFilter(watched, event);
}

void TfrmMenuSort::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap((width() - m_arrow.width()) / 2, 0, m_arrow); // imgBG
}
