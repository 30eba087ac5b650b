#include "fControls.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>

#include "ui/common/WidgetKit.h"

TfrControls::TfrControls(QWidget* parent, const char* name) : QWidget(parent) {
    setObjectName(QString::fromLatin1(name));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    const struct {
        QPushButton** button;
        const char* name;
        const char* caption;
        int code;
    } buttons[] = {{&btnAdd, "btnAdd", "Добавить", 0},
                   {&btnEdit, "btnEdit", "Изменить", 1},
                   {&btnDel, "btnDel", "Удалить", 2},
                   {&btnClear, "btnClear", "Очистить", 4}};
    for (const auto& b : buttons) {
        *b.button = FlatButton(this, b.name, QString::fromUtf8(b.caption), 18);
        (*b.button)->setProperty("tag", b.code);
        row->addWidget(*b.button);
    }
    btnClear->setToolTip(QStringLiteral("Очистить поля"));
    auto* separator = new QFrame(this);
    separator->setFrameShape(QFrame::VLine);
    row->addWidget(separator);
    row->addStretch(1);
}
