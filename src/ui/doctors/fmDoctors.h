#pragma once
// The doctors directory page (tsHelper) and the maintenance buttons of the settings page.
// Widgets only; every handler is one line into the window's controller.
#include <QWidget>

#include <functional>

class QBoxLayout;
class QComboBox;
class QGroupBox;
class QPushButton;
class QTableView;
class TClientApp;

using AppOfForm = std::function<TClientApp*()>; // the controller, known once the window is wired

// Fills the page: the command bar, the grid dgVrach and the group "Сведения о враче".
class TfrDoctors : public QWidget {
    Q_OBJECT
  public:
    TfrDoctors(QWidget* page, AppOfForm app);

    QPushButton *btnAddVrach, *btnEditVrach, *btnDelVrach;
    QTableView* dgVrach;
    QGroupBox* gbVrach;
    QComboBox* RzComboBox6; // Фамилия
    QComboBox* RzComboBox7; // Имя
    QComboBox* RzComboBox8; // Отчество
    QComboBox* RzComboBox5; // Специальность
    QWidget* pnlVrachMO;    // the organisation, shown in the Admin edition only
    QComboBox* cbbVrachMO;
};

// "Смена пароля" (Button1) and "МО" (Button2), hidden, and "Добавить пользователя" (btnAddUser).
class TfrMaintenance : public QWidget {
    Q_OBJECT
  public:
    TfrMaintenance(QWidget* page, QBoxLayout* layout, AppOfForm app);

    QPushButton *Button1, *Button2, *btnAddUser;
};
