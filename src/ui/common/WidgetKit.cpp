#include "WidgetKit.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QValidator>

#include <QEvent>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QWidget>

#include <algorithm>

QFont PixelFont(const char* family, int pixels) {
    QFont f(QString::fromLatin1(family));
    f.setPixelSize(pixels);
    return f;
}

QWidget* ColouredPanel(QWidget* parent, const char* name, const QColor& colour) {
    auto* w = new QWidget(parent);
    w->setObjectName(QString::fromLatin1(name));
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, colour);
    w->setPalette(p);
    return w;
}

QPushButton* FlatButton(QWidget* parent, const char* name, const QString& caption, int pixels) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setFlat(true);
    b->setStyleSheet(QStringLiteral("QPushButton:hover { background: rgba(0, 0, 0, 24); border: none; }"
                                    "QPushButton:pressed { background: rgba(0, 0, 0, 48); }"));
    b->setFont(PixelFont("Tahoma", pixels));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

namespace {
class UpperCase : public QValidator {
  public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        input = input.toUpper();
        return Acceptable;
    }
};
} // namespace

void UpperCaseInput(QLineEdit* edit) {
    edit->setValidator(new UpperCase(edit));
}

void UpperCaseInput(QPlainTextEdit* memo) {
    // A memo has no validator: its text is put right after each change, the cursor kept.
    QObject::connect(memo, &QPlainTextEdit::textChanged, memo, [memo] {
        const QString text = memo->toPlainText();
        const QString upper = text.toUpper();
        if (upper == text) return;
        QTextCursor cursor = memo->textCursor();
        const int position = cursor.position();
        const QSignalBlocker block(memo);
        memo->setPlainText(upper);
        cursor = memo->textCursor();
        cursor.setPosition(qMin(position, int(upper.size())));
        memo->setTextCursor(cursor);
    });
}

void FitEditableList(QComboBox* list) {
    const QFontMetrics fm(list->font());
    // How far accented capitals rise above the font's ascent (Tahoma at 17 px: 4 px). The edit
    // centres the font's height alone, which put the breve of «Й» above its top edge.
    const int rise = std::max(0, -fm.boundingRect(QStringLiteral("ЙЁ")).top() - fm.ascent());
    QStyleOptionComboBox opt;
    opt.initFrom(list);
    opt.editable = true;
    opt.frame = true;
    opt.rect = QRect(0, 0, 200, 100);
    const QRect field =
        list->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, list);
    const int around = field.top() + (opt.rect.bottom() - field.bottom());
    // The edit keeps a pixel above and below the font's height and clips there: the rise must fit
    // in the space above the centred height.
    list->setMinimumHeight(fm.height() + 2 * rise + 1 + 2 + around);
}

namespace {

const char* const FrameMarkProperty = "frameMarkColour"; // an invalid colour while cleared

// The check's frame drawn over the control's own edge, never through a style sheet: a border in a
// style sheet gives the control another box, a list 2 px lower and its text moved up so far that
// the breve of «Й» was cut off. Here the control draws exactly as it would unframed.
class FrameMarkOverlay : public QWidget {
  public:
    explicit FrameMarkOverlay(QWidget* control) : QWidget(control) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        control->installEventFilter(this);
        setGeometry(control->rect());
    }
    void setColour(const QColor& colour) {
        setProperty(FrameMarkProperty, colour);
        update();
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
        // A child the control makes later (a list's edit) would cover the frame.
        if (watched == parent() && event->type() == QEvent::ChildAdded) raise();
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QRect r = rect();
        const QColor colour = property(FrameMarkProperty).value<QColor>();
        for (const QRect& edge :
             {QRect(r.left(), r.top(), r.width(), 2), QRect(r.left(), r.bottom() - 1, r.width(), 2),
              QRect(r.left(), r.top(), 2, r.height()), QRect(r.right() - 1, r.top(), 2, r.height())})
            p.fillRect(edge, colour);
    }
};

QWidget* frameMarkOf(const QWidget* control) {
    for (QObject* child : control->children())
        if (child->isWidgetType() && child->property(FrameMarkProperty).isValid())
            return static_cast<QWidget*>(child);
    return nullptr;
}

} // namespace

void SetFrameColour(QWidget* control, bool valid) {
    if (!control) return;
    auto* mark = static_cast<FrameMarkOverlay*>(frameMarkOf(control));
    if (!mark) mark = new FrameMarkOverlay(control);
    mark->setColour(QColor::fromRgb(valid ? 0x80FF00 : 0xFF1515));
    mark->raise();
    mark->show();
}

void ClearFrameColour(QWidget* control) {
    // Hidden, not deleted: callers clear frames while they walk the widgets, the marks among them.
    if (QWidget* mark = control ? frameMarkOf(control) : nullptr) {
        mark->setProperty(FrameMarkProperty, QColor());
        mark->hide();
    }
}

QColor FrameColour(const QWidget* control) {
    const QWidget* mark = control ? frameMarkOf(control) : nullptr;
    return mark ? mark->property(FrameMarkProperty).value<QColor>() : QColor();
}

QLabel* CaptionLabel(QWidget* parent, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setFont(PixelFont("Tahoma", 16));
    l->setStyleSheet(QStringLiteral("color: #404040"));
    return l;
}
