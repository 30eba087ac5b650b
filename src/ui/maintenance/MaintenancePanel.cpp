/*
 * Builds the maintenance buttons in one left-packed row and adds the panel itself to the caller's
 * layout. No click is connected here; the two buttons hidden at the end stay reachable through the
 * public pointers.
 */
#include "MaintenancePanel.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "ui/common/WidgetKit.h"

MaintenancePanel::MaintenancePanel(QWidget* page, QBoxLayout* layout) : QWidget(page) {
    setObjectName(QStringLiteral("pnlMaintenance"));
    Button1 = FlatButton(this, "Button1", QStringLiteral("Смена пароля"), 17);
    Button2 = FlatButton(this, "Button2", QStringLiteral("МО"), 17);
    btnAddUser = FlatButton(this, "btnAddUser", QStringLiteral("Добавить пользователя"), 17);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    for (QPushButton* b : {Button1, Button2, btnAddUser})
        row->addWidget(b);
    row->addStretch(1);
    Button1->hide();
    Button2->hide();
    layout->addWidget(this);
}
