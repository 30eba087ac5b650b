#include "WidgetKit.h"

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
