#pragma once
// The doctors directory page (tsHelper). Widgets only; DoctorsController handles its buttons.
#include <QWidget>

class QComboBox;
class QGroupBox;
class QPushButton;
class QTableView;

// Fills the page: the command bar, the grid dgVrach and the group "Сведения о враче".
class DoctorsPage : public QWidget {
    Q_OBJECT
  public:
    explicit DoctorsPage(QWidget* page);

    QPushButton *btnAddVrach, *btnEditVrach, *btnDelVrach;
    QTableView* dgVrach;
    QGroupBox* gbVrach;
    QComboBox* RzComboBox6; // Фамилия
    QComboBox* RzComboBox7; // Имя
    QComboBox* RzComboBox8; // Отчество
    QComboBox* RzComboBox5; // Специальность
    QWidget* pnlVrachMO;    // the organisation, shown in the Admin edition only
    QComboBox* cbbHelperMO;
};
