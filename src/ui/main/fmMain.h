#pragma once
// The main window: title bar, the page control whose tabs commands show and hide, the command
// bars of the list, the slide-in menu. Widgets only; every handler is one line into the controller.
#include <QWidget>

class QComboBox;
class QAction;
class QLabel;
class QListWidget;
class QMenu;
class QTextEdit;
class QLineEdit;
class QTableView;
class QPushButton;
class QStackedWidget;
class TClientApp;
class CardPages;
class DoctorsPage;
class MaintenancePanel;
class TfrOP;
class PageControl;

class TfrmMain : public QWidget {
    Q_OBJECT
  public:
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;
    void setController(TClientApp* app) { m_app = app; }

    QWidget* page(const char* name) const; // a page of pcMain by objectName
    // Rows end this many pixels above the grid's bottom (the search panel's place while it is up).
    void setListBottomRoom(int pixels);

    // The screens' widgets, built into the pages; their controllers are the controller's.
    CardPages* card;
    DoctorsPage* doctors;
    MaintenancePanel* maintenance;

    // Title bar
    QWidget* pnlTitle;
    QLabel* lblInfo;
    QWidget* pnlSaveHolder;
    QPushButton* btnSave;
    QWidget* pnlCloseHolder;
    QPushButton* btnClose;
    // Body
    QWidget* pnlHolderBG;
    PageControl* pcMain;
    QLabel* lblCountInfo;
    QWidget* pnlMenu;
    // tsList
    QStackedWidget* pcButtons;
    QWidget *tsClient, *tsAdmin, *tsProvizor;
    QPushButton *btnAdd, *btnEdit, *btnDel, *btnSort, *btnMenu;
    QPushButton *btnInfoAdmin, *btnEditAdmin, *btnDelAdmin, *btnSortAdmin, *btnMenuAdmin;
    QPushButton *btnInfoProvizor, *btnEditProvizor, *btnDelProvizor, *btnMenuProvizor;
    QWidget* pnlFilters;
    QComboBox* cbbFilterMO; // district, item 0 every district
    QComboBox* cbbFilter;   // status category 0..6
    QTableView* dgList;
    QWidget* pnlSearchRoom;
    QWidget* pnlSearch;
    QLineEdit* edtSearch;
    // Menu panel
    QPushButton *btnMenuClose, *btnHelper, *btnStatistics, *btnExport, *btnHelp, *btnAbout, *btnSetting;
    // Pages
    QComboBox* cbbCurrentYear;
    QLabel* lblPO;
    QLabel* lblHelp;
    QTextEdit* mInfo; // the patient information, read-only
    QMenu* pmContex;
    QAction *miCopySelected, *miCopyAll;
    // Admin edition, servers that keep a history: recently deleted records and their restore.
    QWidget* pnlDeleted;
    QListWidget* lbDeleted; // each item's data: the record's ID
    QPushButton* btnRestore;
    TfrOP* frStatOP;
    QPushButton* btnStatRep;
    TfrOP* frExportOP;
    QWidget* pnlExportReg;
    QComboBox* cbbExportReg;
    QPushButton* btnExportReg;
    QWidget* pnlExportExcelNSPV;
    QPushButton* btnExportExcelNSPV;
    QWidget* pnlExportExcelNSPVUnik;
    QPushButton* btnExportExcelNSPVUnik;
    QWidget* pnlExportQuality;
    QPushButton* btnExportQuality;

  protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QPushButton* commandButton(QWidget* parent, const char* name, const QString& caption, int tag);
    void placeMenuPanel();
    TClientApp* m_app = nullptr;
};
