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
class PageControl;
class TfrControls;

class DrugLinePage : public QObject {
    Q_OBJECT
  public:
    // prescription: the page tsDataNazn with its "Naznach" controls; otherwise tsDataVipis.
    DrugLinePage(PageControl& pages, bool prescription);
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
