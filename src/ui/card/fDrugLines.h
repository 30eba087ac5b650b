#pragma once
// The card's two drug-line pages, tsDataNazn (prescriptions) and tsDataVipis (issues): the grid of
// the record's lines, the command frame (TfrControls) and the panel of the line's fields.
#include <QWidget>

class QButtonGroup;
class QComboBox;
class QDateEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class TfrmMain;

// "Добавить", "Изменить", "Удалить", "Очистить": sub-commands 0, 1, 2 and 4.
class TfrControls : public QWidget {
    Q_OBJECT
  public:
    TfrControls(QWidget* parent, const char* name);
    QPushButton *btnAdd, *btnEdit, *btnDel, *btnClear;
};

class TfrDrugPage : public QObject {
    Q_OBJECT
  public:
    // prescription: the page tsDataNazn with its "Naznach" controls; otherwise tsDataVipis.
    TfrDrugPage(TfrmMain& form, bool prescription);
    bool prescription;
    QTableView* grid;        // dgLSNaznach / dgLSVipis
    TfrControls* frame;      // frLSNaznach / frLSVipis
    QWidget* panel;          // pnlLSNaznach / pnlLSVipis
    QComboBox* cbbLS;        // cbbLSNaznachLS / cbbLSVipisLS
    QComboBox* cbbDoz;       // cbbLSNaznachLSDoz / cbbLSVipisLSDoz
    QDateEdit* dedtDate;     // dedtLSNaznachDateNazn / dedtLSVipisDate
    QDateEdit* dedtDateOkon; // dedtLSNaznachDateOkon; nullptr on the issue page
    QButtonGroup* grpCount;  // btn…LSKol1 … btn…LSKol5, ids 1 to 5
    QPlainTextEdit* mComm;   // mLSNaznachComm / mLSVipisComm
};
