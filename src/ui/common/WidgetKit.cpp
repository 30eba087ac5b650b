#include "WidgetKit.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QValidator>

#include <QPushButton>
#include <QWidget>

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

void SetFrameColour(QWidget* control, bool valid) {
    if (!control) return;
    control->setStyleSheet(QStringLiteral("%1 { border: 2px solid %2; }")
                               .arg(QLatin1String(control->metaObject()->className()),
                                    valid ? QStringLiteral("#80FF00") : QStringLiteral("#FF1515")));
}

QLabel* CaptionLabel(QWidget* parent, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setFont(PixelFont("Tahoma", 16));
    l->setStyleSheet(QStringLiteral("color: #404040"));
    return l;
}
