#pragma once
// The maintenance buttons of the settings page. Widgets only; MaintenanceCommands handles them.
#include <QWidget>

class QBoxLayout;
class QPushButton;

// "Смена пароля" (Button1) and "МО" (Button2), hidden, and "Добавить пользователя" (btnAddUser).
class MaintenancePanel : public QWidget {
    Q_OBJECT
  public:
    MaintenancePanel(QWidget* page, QBoxLayout* layout);

    QPushButton *Button1, *Button2, *btnAddUser;
};
