#pragma once
// The command frame of a list page: "Добавить", "Изменить", "Удалить", "Очистить".
#include <QWidget>

class QPushButton;

// "Добавить", "Изменить", "Удалить", "Очистить": sub-commands 0, 1, 2 and 4.
class TfrControls : public QWidget {
    Q_OBJECT
  public:
    TfrControls(QWidget* parent, const char* name);
    QPushButton *btnAdd, *btnEdit, *btnDel, *btnClear;
};
