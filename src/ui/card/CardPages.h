#pragma once
// The record card's four pages, built into the main window's pages tsDataPat, tsDataMO, tsDataKOD
// and tsDataRez. Widgets only: what they show and store is decided by the register's card mapping.
#include <QObject>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;
class PageControl;

class CardPages : public QObject {
    Q_OBJECT
  public:
    // Builds into the pages of the window's page control, which owns it.
    explicit CardPages(PageControl& pages);

    // tsDataPat "Общие сведения"
    QWidget* pnlCommon;
    QComboBox *cbbFam, *cbbIm, *cbbOt;
    QDateEdit* dedtDr;
    QButtonGroup* grpSex;
    QPushButton *btnSexM, *btnSexW;
    QPushButton* btnFindDuplicates; // the register's records that may be this patient
    QLineEdit *edtSS, *edtPolis;
    QComboBox *cbbRegion, *cbbLocality, *cbbStreet;
    QLineEdit *edtHouse, *edtFlat;
    QComboBox* cbbMO;
    QButtonGroup* grpStatus;
    QPushButton *btnStatusOtkaz, *btnStatusLech, *btnStatusUmer;
    // tsDataMO "Сведения МО"
    QLineEdit* edtDSPred;
    QLabel* lblDSPredInfo;
    QDateEdit* dedtDateMO;
    QComboBox* cbbVrachMO;
    QPushButton* btnSelectVrachMO;
    QComboBox* cbbPodtv;
    QWidget* pnlObsl;
    QDateEdit *dedtObslRG, *dedtObslUzi, *dedtObslFGDS, *dedtObslKalon, *dedtObslFLG;
    QPlainTextEdit* mCommentMO;
    // tsDataKOD "Сведения ОД"
    QLineEdit* edtDSOkon;
    QLabel* lblDSOkonInfo;
    QDateEdit* dedtDateKOD;
    QComboBox* cbbVrachKOD;
    QPushButton* btnSelectVrachKOD;
    QWidget* pnlKODInfo;
    QPlainTextEdit* mCommentKOD;
    QWidget* pnlNapravStad;
    QLineEdit* edtStad;
    QComboBox* cbbNaprav;
    QWidget* pnlDontPass;
    QCheckBox* cbLechEnd;
    // tsDataRez "Результат лечения"
    QDateEdit* dedtDateKODOkon;
    QComboBox *cbbLechMesto, *cbbLechHar, *cbbLechMetod;
    QPlainTextEdit* mRekomend;
};
