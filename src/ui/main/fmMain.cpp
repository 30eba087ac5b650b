/*
 * Builds the main window's whole widget tree once, in the constructor, and passes what the user
 * does on to the controller held in m_app. A click runs a lambda that calls one of the
 * controller's methods, often ClientControlClick with the command number kept in the button's
 * "tag" property. Window events take a second path: the event overrides and the event filter tell
 * the controller to refresh or to re-place the two panels that no layout manages, pnlMenu and
 * pnlSearch. The event code tests m_app for null, but the click lambdas do not, so setController
 * has to run before the user can press anything.
 */
#include "fmMain.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableView>
#include <QTextEdit>
#include <QVBoxLayout>

#include "MainRules.h"
#include "fOP.h"
#include "uClientApp.h"
#include "ui/card/CardPages.h"
#include "ui/common/PageControl.h"
#include "ui/common/WidgetKit.h"
#include "ui/common/uResource.h"
#include "ui/doctors/DoctorsPage.h"
#include "ui/maintenance/MaintenancePanel.h"

namespace {

// One of the right-hand holders of the title bar: a coloured panel round one button.
QWidget* holder(QWidget* parent, const char* name, const QColor& colour, int width, QPushButton* button) {
    QWidget* p = ColouredPanel(parent, name, colour);
    // The button gets what the 5-pixel margins leave. In the 65-pixel title bar a 190-pixel panel
    // holds a button of 180 by 55, and the panel's colour shows as a frame round it.
    p->setFixedWidth(width);
    button->setParent(p);
    // A push button keeps a fixed height by default; Expanding makes it fill the panel from top to
    // bottom as well.
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* l = new QHBoxLayout(p);
    l->setContentsMargins(5, 5, 5, 5);
    l->addWidget(button);
    return p;
}

} // namespace

// pnlSearchRoom is the last item of the list page's layout and the grid is the only one that
// stretches, so the pixels given here are taken from the grid. With 64, the height of the search
// panel, the grid ends 64 pixels higher; 0 gives them back.
void TfrmMain::setListBottomRoom(int pixels) {
    pnlSearchRoom->setFixedHeight(pixels);
}

// The order of the steps matters: the pages are added first, since each later block asks page()
// for its parent widget, and CardPages gets the page control when it is already filled. m_app is
// still null throughout.
TfrmMain::TfrmMain(QWidget* parent) : QWidget(parent) {
    LoadApplicationFonts();
    setObjectName(QStringLiteral("frmMain"));
    // Without the system frame there is no system title bar or close button; pnlTitle and btnClose
    // stand in for them.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setFont(PixelFont("Tahoma", 13));
    // resizeEvent uses pnlTitle and pnlMenu, which do not exist yet. Qt holds back the resize
    // event of a hidden widget until it is shown, so the window must not be shown before the
    // constructor is through.
    resize(1000, 700);

    // Title bar
    pnlTitle = ColouredPanel(this, "pnlTitle", QColor(240, 240, 240));
    pnlTitle->setFixedHeight(65);
    lblInfo = new QLabel(pnlTitle);
    lblInfo->setObjectName(QStringLiteral("lblInfo"));
    lblInfo->setFont(PixelFont("Myriad Pro", 37));
    lblInfo->setContentsMargins(10, 0, 0, 0);
    lblInfo->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Ignored keeps the text's width out of the layout's sums: a long caption is cut off at the
    // right instead of forcing the window wider. The label takes whatever the two holders leave.
    lblInfo->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    btnSave = FlatButton(pnlTitle, "btnSave", QStringLiteral("Сохранить"), 27);
    btnSave->setProperty("tag", 99);
    btnSave->setEnabled(false);
    pnlSaveHolder = holder(pnlTitle, "pnlSaveHolder", QColor(192, 192, 192), 190, btnSave);
    // The holder is hidden, not just the button, so that its 190 pixels go to lblInfo. To offer
    // saving, the holder has to be shown and the button enabled.
    pnlSaveHolder->hide();
    btnClose = FlatButton(pnlTitle, "btnClose", QStringLiteral("Закрыть"), 27);
    btnClose->setProperty("tag", 99);
    pnlCloseHolder = holder(pnlTitle, "pnlCloseHolder", QColor(255, 21, 21), 176, btnClose);
    auto* title = new QHBoxLayout(pnlTitle);
    title->setContentsMargins(0, 0, 0, 0);
    title->setSpacing(0);
    title->addWidget(lblInfo, 1);
    title->addWidget(pnlSaveHolder);
    title->addWidget(pnlCloseHolder);

    // Body
    pnlHolderBG = ColouredPanel(this, "pnlHolderBG", QColor(192, 192, 192));
    pcMain = new PageControl(pnlHolderBG);
    pcMain->setObjectName(QStringLiteral("pcMain"));
    pcMain->tabBar()->setFixedHeight(30);
    // The names are the keys that page() is called with, here and elsewhere, so renaming one means
    // changing its callers too. The captions are what the user reads on the tabs.
    const struct {
        const char* name;
        const char* caption;
    } pages[] = {{"tsList", "Список"},
                 {"tsDataPat", "Общие сведения"},
                 {"tsDataMO", "Сведения МО"},
                 {"tsDataKOD", "Сведения ОД"},
                 {"tsDataRez", "Результат лечения"},
                 {"tsDataNazn", "Назначение ЛС"},
                 {"tsDataVipis", "Выписка ЛС"},
                 {"tsSetting", "Настройки"},
                 {"tsAbout", "О программе"},
                 {"tsHelp", "Помощь"},
                 {"tsInfo", "Информация"},
                 {"tsStatistics", "Статистика"},
                 {"tsExport", "Экспорт"},
                 {"tsHelper", "Врачи"}};
    // The captions are narrow literals with Cyrillic text, hence fromUtf8; the source has to stay
    // in UTF-8.
    for (const auto& p : pages)
        pcMain->addPage(ColouredPanel(pcMain, p.name, Qt::white), QString::fromUtf8(p.caption));
    lblCountInfo = new QLabel(QStringLiteral("Кол-во"), pnlHolderBG);
    lblCountInfo->setObjectName(QStringLiteral("lblCountInfo"));
    lblCountInfo->setFont(PixelFont("Myriad Pro", 19));
    lblCountInfo->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* body = new QVBoxLayout(pnlHolderBG);
    body->setContentsMargins(5, 0, 5, 5);
    body->setSpacing(0);
    body->addWidget(pcMain, 1);
    // The counter stands below the page control, not on a page, so changing the tab does not take
    // it away.
    auto* countRow = new QHBoxLayout;
    countRow->addStretch(1);
    countRow->addWidget(lblCountInfo);
    body->addLayout(countRow);

    // The title bar keeps its 65 pixels and the body takes the rest, 635 in a window 700 high. The
    // menu panel is left out of this layout so that it can slide over the body.
    auto* form = new QVBoxLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(0);
    form->addWidget(pnlTitle);
    form->addWidget(pnlHolderBG, 1);

    // tsList: the three command bars (the grid and filters belong to the register list).
    QWidget* tsList = page("tsList");
    // One command bar shows at a time. A stacked widget starts with the first page added, here
    // tsClient, until another is made current.
    pcButtons = new QStackedWidget(tsList);
    pcButtons->setObjectName(QStringLiteral("pcButtons"));
    pcButtons->setFixedHeight(65);
    // Makes a bar, gives it a horizontal layout and adds it to the stack. The two lambdas below
    // depend on that layout.
    auto bar = [this](const char* name) {
        QWidget* w = ColouredPanel(pcButtons, name, QColor(240, 240, 240));
        auto* l = new QHBoxLayout(w);
        l->setContentsMargins(5, 5, 5, 5);
        pcButtons->addWidget(w);
        return w;
    };
    // The cast holds only for panels made by bar(), whose layout is a QHBoxLayout.
    auto addTo = [](QWidget* bar, QPushButton* b) { static_cast<QHBoxLayout*>(bar->layout())->addWidget(b); };
    auto stretch = [](QWidget* bar) { static_cast<QHBoxLayout*>(bar->layout())->addStretch(1); };
    tsClient = bar("tsClient");
    // Each inner assignment stores the button in its member and hands the same pointer to addTo.
    // Equal tags mean equal commands: the edit buttons of all three bars carry 1 and the delete
    // buttons 2, so the controller gets the same number whichever bar is up.
    addTo(tsClient, btnAdd = commandButton(tsClient, "btnAdd", QStringLiteral("Добавить"), 0));
    addTo(tsClient, btnEdit = commandButton(tsClient, "btnEdit", QStringLiteral("Изменить"), 1));
    addTo(tsClient, btnDel = commandButton(tsClient, "btnDel", QStringLiteral("Удалить"), 2));
    addTo(tsClient, btnSort = FlatButton(tsClient, "btnSort", QStringLiteral("Сортировка"), 20));
    stretch(tsClient);
    addTo(tsClient, btnMenu = FlatButton(tsClient, "btnMenu", QStringLiteral("Меню"), 20));
    tsAdmin = bar("tsAdmin");
    addTo(tsAdmin, btnInfoAdmin = commandButton(tsAdmin, "btnInfoAdmin", QStringLiteral("Сведения"), 7));
    addTo(tsAdmin, btnEditAdmin = commandButton(tsAdmin, "btnEditAdmin", QStringLiteral("Изменить"), 1));
    addTo(tsAdmin, btnDelAdmin = commandButton(tsAdmin, "btnDelAdmin", QStringLiteral("Удалить"), 2));
    addTo(tsAdmin, btnSortAdmin = FlatButton(tsAdmin, "btnSortAdmin", QStringLiteral("Сортировка"), 20));
    stretch(tsAdmin);
    addTo(tsAdmin, btnMenuAdmin = FlatButton(tsAdmin, "btnMenuAdmin", QStringLiteral("Меню"), 20));
    tsProvizor = bar("tsProvizor");
    addTo(tsProvizor,
          btnInfoProvizor = commandButton(tsProvizor, "btnInfoProvizor", QStringLiteral("Сведения"), 7));
    addTo(tsProvizor,
          btnEditProvizor = commandButton(tsProvizor, "btnEditProvizor", QStringLiteral("Изменить"), 1));
    addTo(tsProvizor,
          btnDelProvizor = commandButton(tsProvizor, "btnDelProvizor", QStringLiteral("Удалить"), 2));
    stretch(tsProvizor);
    addTo(tsProvizor,
          btnMenuProvizor = FlatButton(tsProvizor, "btnMenuProvizor", QStringLiteral("Меню"), 20));
    for (QPushButton* b : {btnEdit, btnDel, btnSort, btnInfoAdmin, btnSortAdmin, btnInfoProvizor})
        b->setEnabled(false);
    // A hidden button takes no room in the layout, so the bar closes up behind btnDel.
    btnSort->hide();
    // The pressed button goes along as an argument, as there is one on each of two bars. It is
    // captured by value because the loop variable is gone by the time of a click.
    for (QPushButton* b : {btnSort, btnSortAdmin})
        connect(b, &QPushButton::clicked, this, [this, b] { m_app->btnSortClick(b); });
    // The filter bar: district, then status category.
    pnlFilters = ColouredPanel(tsList, "pnlFilters", QColor(240, 240, 240));
    auto* filters = new QHBoxLayout(pnlFilters);
    filters->setContentsMargins(5, 2, 5, 5);
    cbbFilterMO = new QComboBox(pnlFilters);
    cbbFilterMO->setObjectName(QStringLiteral("cbbFilterMO"));
    cbbFilter = new QComboBox(pnlFilters);
    cbbFilter->setObjectName(QStringLiteral("cbbFilter"));
    for (QComboBox* c : {cbbFilterMO, cbbFilter}) {
        c->setFont(PixelFont("Tahoma", 16));
        // The boxes are filled after this point; this policy lets them widen whenever their
        // entries change, not just at the first show.
        c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        c->setMaxVisibleItems(20);
    }
    filters->addWidget(cbbFilterMO);
    filters->addWidget(cbbFilter);
    filters->addStretch(1);

    dgList = new QTableView(tsList);
    dgList->setObjectName(QStringLiteral("dgList"));
    dgList->setFont(PixelFont("Tahoma", 16));
    dgList->setFrameShape(QFrame::NoFrame);
    dgList->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A scroll bar that is always there keeps the width left for the columns the same for a short
    // list and a long one.
    dgList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A click selects a whole row, and one row at most, so the selection stands for a single
    // record. Cells cannot be edited in place.
    dgList->setSelectionBehavior(QAbstractItemView::SelectRows);
    dgList->setSelectionMode(QAbstractItemView::SingleSelection);
    dgList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dgList->setSortingEnabled(false); // the server sorts
    // Rows are 24 pixels high and have room for one line, so text too long for its column ends in
    // an ellipsis instead of wrapping.
    dgList->setWordWrap(false);
    dgList->setTextElideMode(Qt::ElideRight);
    dgList->verticalHeader()->hide();
    dgList->verticalHeader()->setDefaultSectionSize(24);
    dgList->horizontalHeader()->setHighlightSections(false);
    dgList->horizontalHeader()->setFont(PixelFont("Tahoma", 16));
    // Tab moves on to the next widget rather than from cell to cell.
    dgList->setTabKeyNavigation(false);

    auto* listLayout = new QVBoxLayout(tsList);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    listLayout->addWidget(pcButtons);
    listLayout->addWidget(pnlFilters);
    listLayout->addWidget(dgList, 1);
    // The strip the search panel stands in while it is up, so it covers no row.
    pnlSearchRoom = new QWidget(tsList);
    pnlSearchRoom->setObjectName(QStringLiteral("pnlSearchRoom"));
    pnlSearchRoom->setFixedHeight(0);
    listLayout->addWidget(pnlSearchRoom);

    // The search panel lies over the grid's bottom right corner; it slides down out of sight.
    pnlSearch = ColouredPanel(tsList, "pnlSearch", QColor(128, 128, 128));
    // This panel is not added to listLayout, so nothing but the controller sets its position; only
    // its size is fixed here.
    pnlSearch->setFixedSize(312, 64);
    auto* searchLayout = new QVBoxLayout(pnlSearch);
    searchLayout->setContentsMargins(4, 2, 4, 4);
    searchLayout->setSpacing(2);
    auto* searchHint = new QLabel(QStringLiteral("Enter выбрать, Esc отмена"), pnlSearch);
    searchHint->setObjectName(QStringLiteral("lblSearchHint"));
    searchHint->setFont(PixelFont("Tahoma", 16));
    searchHint->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    searchHint->setStyleSheet(QStringLiteral("color: white"));
    edtSearch = new QLineEdit(pnlSearch);
    edtSearch->setObjectName(QStringLiteral("edtSearch"));
    edtSearch->setFont(PixelFont("Tahoma", 21));
    edtSearch->setFocusPolicy(Qt::ClickFocus); // not reached with Tab
    // The hint is real text in silver, not Qt's placeholder. text() returns it like typed input,
    // so code that reads the field has to tell the hint from a search, and code that starts a
    // search has to replace both text and colour.
    edtSearch->setText(QStringLiteral("ПОИСК…"));
    edtSearch->setStyleSheet(QStringLiteral("color: silver"));
    searchLayout->addWidget(searchHint);
    searchLayout->addWidget(edtSearch);
    pnlSearch->raise();
    // Since the layout does not move pnlSearch, a resize of the page has to be noticed in
    // eventFilter, which has the panel placed again.
    tsList->installEventFilter(this);

    // Menu panel: a child of the window, so its closed place is the window's width.
    pnlMenu = ColouredPanel(this, "pnlMenu", QColor(245, 245, 245));
    pnlMenu->setFixedWidth(MenuPanelWidth);
    pnlMenu->installEventFilter(this);
    auto* menu = new QVBoxLayout(pnlMenu);
    menu->setContentsMargins(15, 5, 15, 15);
    // Adds one button below the last, so the order of the calls is the order on the panel. A tag
    // of 0 or more makes a command button: btnStatistics with 5 ends in ClientControlClick(5). A
    // negative tag makes a plain button that sends no command; btnMenuClose is the one case.
    auto menuButton = [&](const char* name, const QString& caption, int tag) {
        QPushButton* b =
            tag >= 0 ? commandButton(pnlMenu, name, caption, tag) : FlatButton(pnlMenu, name, caption, 20);
        // With 15-pixel margins on both sides the buttons need 320 pixels, which MenuPanelWidth
        // has to provide.
        b->setFixedSize(290, 50);
        menu->addWidget(b);
        return b;
    };
    btnMenuClose = menuButton("btnMenuClose", QStringLiteral("Закрыть меню"), -1);
    auto* separator = new QWidget(pnlMenu);
    separator->setFixedHeight(1);
    separator->setStyleSheet(QStringLiteral("background: #C0C0C0"));
    menu->addWidget(separator);
    btnHelper = menuButton("btnHelper", QStringLiteral("Справочник вречей"), 9);
    btnHelper->setEnabled(false);
    btnStatistics = menuButton("btnStatistics", QStringLiteral("Статистика"), 5);
    btnExport = menuButton("btnExport", QStringLiteral("Экспорт"), 8);
    btnHelp = menuButton("btnHelp", QStringLiteral("Помощь"), 6);
    btnAbout = menuButton("btnAbout", QStringLiteral("О программе"), 4);
    // The stretch takes up the free height and pushes the settings button, added after it, to the
    // bottom.
    menu->addStretch(1);
    btnSetting = menuButton("btnSetting", QStringLiteral("Настройки"), 3);
    pnlMenu->hide();
    // The buttons that open the menu and the one that closes it share a handler without arguments,
    // so the controller has to know by itself whether the menu is open.
    for (QPushButton* b : {btnMenu, btnMenuAdmin, btnMenuProvizor, btnMenuClose})
        connect(b, &QPushButton::clicked, this, [this] { m_app->btnMenuClick(); });

    // tsSetting
    QWidget* tsSetting = page("tsSetting");
    auto* yearLabel = new QLabel(QStringLiteral("Отчетный период"), tsSetting);
    yearLabel->setFont(PixelFont("Tahoma", 20));
    cbbCurrentYear = new QComboBox(tsSetting);
    cbbCurrentYear->setObjectName(QStringLiteral("cbbCurrentYear"));
    cbbCurrentYear->setFont(PixelFont("Tahoma", 20));
    auto* settingLayout = new QVBoxLayout(tsSetting);
    settingLayout->setContentsMargins(30, 30, 30, 30);
    auto* yearRow = new QHBoxLayout;
    yearRow->addWidget(yearLabel);
    yearRow->addWidget(cbbCurrentYear);
    yearRow->addStretch(1);
    settingLayout->addLayout(yearRow);
    settingLayout->addStretch(1);
    // Whatever the panel appends to settingLayout comes after the stretch, at the foot of the
    // page.
    maintenance = new MaintenancePanel(tsSetting, settingLayout);

    // tsAbout
    QWidget* tsAbout = page("tsAbout");
    lblPO = new QLabel(tsAbout);
    lblPO->setObjectName(QStringLiteral("lblPO"));
    lblPO->setFont(PixelFont("Myriad Pro", 30));
    auto* about = new QLabel(LoadTextResource(QStringLiteral("about.html")), tsAbout);
    about->setObjectName(QStringLiteral("lblAbout"));
    about->setWordWrap(true);
    // Set outright, so Qt does not have to guess from the text whether it is HTML.
    about->setTextFormat(Qt::RichText);
    about->setFont(PixelFont("Tahoma", 17));
    auto* aboutLayout = new QVBoxLayout(tsAbout);
    aboutLayout->setContentsMargins(30, 30, 30, 30);
    aboutLayout->addWidget(lblPO);
    aboutLayout->addWidget(about);
    aboutLayout->addStretch(1);

    // tsHelp
    QWidget* tsHelp = page("tsHelp");
    lblHelp = new QLabel(LoadTextResource(QStringLiteral("help.html")), tsHelp);
    lblHelp->setObjectName(QStringLiteral("lblHelp"));
    lblHelp->setWordWrap(true);
    lblHelp->setTextFormat(Qt::RichText);
    lblHelp->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    lblHelp->setFont(PixelFont("Tahoma", 16));
    // The margins belong to a holder: the scroll area lays its widget out edge to edge.
    auto* helpHolder = new QWidget(tsHelp);
    helpHolder->setObjectName(QStringLiteral("pnlHelpText"));
    helpHolder->setAutoFillBackground(false);
    auto* holderLayout = new QVBoxLayout(helpHolder);
    holderLayout->setContentsMargins(30, 20, 30, 20);
    holderLayout->addWidget(lblHelp);
    auto* helpScroll = new QScrollArea(tsHelp);
    helpScroll->setFrameShape(QFrame::NoFrame);
    // The holder follows the width of the scroll area, so the help text wraps again when the
    // window changes and scrolls downwards only as far as needed.
    helpScroll->setWidgetResizable(true);
    helpScroll->setWidget(helpHolder);
    auto* helpLayout = new QVBoxLayout(tsHelp);
    helpLayout->setContentsMargins(0, 0, 0, 0);
    helpLayout->addWidget(helpScroll);

    // tsInfo
    QWidget* tsInfo = page("tsInfo");
    mInfo = new QTextEdit(tsInfo);
    mInfo->setObjectName(QStringLiteral("mInfo"));
    mInfo->setReadOnly(true);
    mInfo->setFont(PixelFont("Tahoma", 23));
    mInfo->setFrameShape(QFrame::NoFrame);
    mInfo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Replaces the text field's built-in menu with a signal, which the connection below answers
    // with pmContex.
    mInfo->setContextMenuPolicy(Qt::CustomContextMenu);
    pmContex = new QMenu(mInfo);
    pmContex->setObjectName(QStringLiteral("pmContex"));
    miCopySelected = pmContex->addAction(QStringLiteral("Копировать"));
    miCopySelected->setObjectName(QStringLiteral("miCopySelected"));
    miCopyAll = pmContex->addAction(QStringLiteral("Копировать все"));
    miCopyAll->setObjectName(QStringLiteral("miCopyAll"));
    // For a scrolling widget the position is counted from its viewport, so it is the viewport that
    // maps it to the screen. popup() returns at once and the choice arrives through the actions'
    // triggered signals.
    connect(mInfo, &QTextEdit::customContextMenuRequested, this,
            [this](const QPoint& p) { pmContex->popup(mInfo->viewport()->mapToGlobal(p)); });
    connect(miCopySelected, &QAction::triggered, this, [this] { m_app->miCopySelectedClick(); });
    connect(miCopyAll, &QAction::triggered, this, [this] { m_app->miCopyAllClick(); });
    auto* infoLayout = new QVBoxLayout(tsInfo);
    infoLayout->setContentsMargins(10, 10, 10, 10);
    infoLayout->addWidget(mInfo, 1);
    pnlDeleted = new QWidget(tsInfo);
    pnlDeleted->setObjectName(QStringLiteral("pnlDeleted"));
    auto* deletedLayout = new QVBoxLayout(pnlDeleted);
    deletedLayout->setContentsMargins(0, 6, 0, 0);
    auto* lblDeleted = new QLabel(QStringLiteral("Удалённые записи"), pnlDeleted);
    lblDeleted->setObjectName(QStringLiteral("lblDeleted"));
    QFont deletedFont = PixelFont("Tahoma", 17);
    deletedFont.setBold(true);
    lblDeleted->setFont(deletedFont);
    lbDeleted = new QListWidget(pnlDeleted);
    lbDeleted->setObjectName(QStringLiteral("lbDeleted"));
    lbDeleted->setFont(PixelFont("Tahoma", 15));
    lbDeleted->setMaximumHeight(120);
    btnRestore = new QPushButton(QStringLiteral("Восстановить"), pnlDeleted);
    btnRestore->setObjectName(QStringLiteral("btnRestore"));
    btnRestore->setEnabled(false);
    // Row -1 means that no item is current, for example after the list was cleared, and turns the
    // button off; row 0 is the first record and turns it on.
    connect(lbDeleted, &QListWidget::currentRowChanged, this,
            [this](int row) { btnRestore->setEnabled(row >= 0); });
    connect(btnRestore, &QPushButton::clicked, this, [this] { m_app->btnRestoreClick(); });
    auto* restoreRow = new QHBoxLayout;
    restoreRow->addStretch(1);
    restoreRow->addWidget(btnRestore);
    deletedLayout->addWidget(lblDeleted);
    deletedLayout->addWidget(lbDeleted);
    deletedLayout->addLayout(restoreRow);
    // While this panel is hidden the information text has the whole page.
    pnlDeleted->hide();
    infoLayout->addWidget(pnlDeleted);

    // tsStatistics
    QWidget* tsStatistics = page("tsStatistics");
    frStatOP = new TfrOP(QStringLiteral("frStatOP"), tsStatistics);
    // Not a commandButton, because its click has to make two controller calls; see its connection
    // near the end of the constructor.
    btnStatRep = FlatButton(tsStatistics, "btnStatRep", QStringLiteral("Общий отчёт"), 20);
    btnStatRep->setProperty("tag", 99);
    auto* statLayout = new QVBoxLayout(tsStatistics);
    statLayout->setContentsMargins(30, 30, 30, 30);
    statLayout->addWidget(frStatOP);
    statLayout->addWidget(btnStatRep, 0, Qt::AlignLeft);
    statLayout->addStretch(1);

    // tsExport
    QWidget* tsExport = page("tsExport");
    frExportOP = new TfrOP(QStringLiteral("frExportOP"), tsExport);
    // Gives each row its own horizontal layout, which the layout() calls and casts below count on.
    // As a row is one widget, it can be hidden whole without leaving a gap.
    auto exportRow = [&](const char* name) {
        QWidget* row = ColouredPanel(tsExport, name, Qt::white);
        auto* l = new QHBoxLayout(row);
        l->setContentsMargins(0, 5, 0, 5);
        return row;
    };
    pnlExportReg = exportRow("pnlExportReg");
    cbbExportReg = new QComboBox(pnlExportReg);
    cbbExportReg->setObjectName(QStringLiteral("cbbExportReg"));
    cbbExportReg->setFont(PixelFont("Tahoma", 17));
    // The click on btnExportReg passes no argument, so the chosen kind is to be found only in this
    // box. The first entry is preselected.
    cbbExportReg->addItems(ExportKindCaptions());
    cbbExportReg->setCurrentIndex(0);
    btnExportReg = FlatButton(pnlExportReg, "btnExportReg", QStringLiteral("Сформировать"), 20);
    pnlExportReg->layout()->addWidget(cbbExportReg);
    pnlExportReg->layout()->addWidget(btnExportReg);
    // layout() returns the base class QLayout, which has addWidget but not addStretch, hence the
    // cast.
    static_cast<QHBoxLayout*>(pnlExportReg->layout())->addStretch(1);
    pnlExportExcelNSPV = exportRow("pnlExportExcelNSPV");
    btnExportExcelNSPV = FlatButton(pnlExportExcelNSPV, "btnExportExcelNSPV",
                                    QStringLiteral("Cписок в Excel назначений НС и ПВ"), 24);
    // The tags 7 and 9 of these two buttons go to btnExportExcelClick. They are a separate set of
    // numbers from the command tags, where 7 and 9 are also in use, so the buttons must not be
    // turned into command buttons.
    btnExportExcelNSPV->setProperty("tag", 7);
    pnlExportExcelNSPV->layout()->addWidget(btnExportExcelNSPV);
    pnlExportExcelNSPVUnik = exportRow("pnlExportExcelNSPVUnik");
    btnExportExcelNSPVUnik = FlatButton(pnlExportExcelNSPVUnik, "btnExportExcelNSPVUnik",
                                        QStringLiteral("Cписок в Excel уникальных назначений НС и ПВ"), 24);
    btnExportExcelNSPVUnik->setProperty("tag", 9);
    pnlExportExcelNSPVUnik->layout()->addWidget(btnExportExcelNSPVUnik);
    pnlExportExcelNSPV->hide();
    pnlExportExcelNSPVUnik->hide();
    pnlExportQuality = exportRow("pnlExportQuality");
    btnExportQuality =
        FlatButton(pnlExportQuality, "btnExportQuality", QStringLiteral("Контроль качества"), 20);
    pnlExportQuality->layout()->addWidget(btnExportQuality);
    static_cast<QHBoxLayout*>(pnlExportQuality->layout())->addStretch(1);
    auto* exportLayout = new QVBoxLayout(tsExport);
    exportLayout->setContentsMargins(30, 30, 30, 30);
    exportLayout->addWidget(frExportOP);
    exportLayout->addWidget(pnlExportReg);
    exportLayout->addWidget(pnlExportExcelNSPV);
    exportLayout->addWidget(pnlExportExcelNSPVUnik);
    exportLayout->addWidget(pnlExportQuality);
    exportLayout->addStretch(1);

    card = new CardPages(*pcMain);
    doctors = new DoctorsPage(page("tsHelper"));

    // The command comes first and the report second. The 99 is written out here, so changing the
    // button's tag property would not change the call.
    connect(btnStatRep, &QPushButton::clicked, this, [this] {
        m_app->ClientControlClick(99);
        m_app->btnStatExcelClick();
    });
    connect(btnExportReg, &QPushButton::clicked, this, [this] { m_app->btnExportRegClick(); });
    connect(btnExportQuality, &QPushButton::clicked, this, [this] { m_app->btnExportQualityClick(); });
    for (QPushButton* b : {btnExportExcelNSPV, btnExportExcelNSPVUnik})
        connect(b, &QPushButton::clicked, this,
                [this, b] { m_app->btnExportExcelClick(b->property("tag").toInt()); });
    connect(btnClose, &QPushButton::clicked, this, [this] { m_app->btnCloseClick(); });
    connect(btnSave, &QPushButton::clicked, this, [this] { m_app->btnSaveClick(); });
}

// Only the pointer is cleared and nothing is deleted through it: the window does not own its
// controller. The child widgets go later, in the base class destructor.
TfrmMain::~TfrmMain() {
    // The controller goes before the window (it unhooks itself); no event of the widgets'
    // destruction may reach it.
    m_app = nullptr;
}

// The tag is read at the click, not when the button is made, so a changed property changes the
// command. It has to stay a number: a missing or unreadable one converts to 0, which is the
// command of btnAdd.
QPushButton* TfrmMain::commandButton(QWidget* parent, const char* name, const QString& caption, int tag) {
    QPushButton* b = FlatButton(parent, name, caption, 20);
    b->setProperty("tag", tag);
    connect(b, &QPushButton::clicked, this,
            [this, b] { m_app->ClientControlClick(b->property("tag").toInt()); });
    return b;
}

// The constructor uses the result at once as a parent, so the name has to be one from its table of
// pages.
QWidget* TfrmMain::page(const char* name) const {
    return pcMain->page(QString::fromLatin1(name));
}

// Does by hand what a layout would do: the panel reaches from below the title bar to the window's
// bottom, 635 pixels in a window 700 high. qMax keeps the height from going negative in a window
// lower than the title bar. The controller then sets the position.
void TfrmMain::placeMenuPanel() {
    pnlMenu->setFixedHeight(qMax(0, height() - pnlTitle->height()));
    if (m_app) m_app->PlaceMenuPanel();
}

// Qt sends ActivationChange when the window becomes active and also when it stops being so.
// WMActivate gets no argument and is called in both cases.
void TfrmMain::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && m_app) m_app->WMActivate();
}

// Runs at every show, including the return from a minimised state, so FormShow has to bear being
// called more than once.
void TfrmMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_app) m_app->FormShow();
}

void TfrmMain::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeMenuPanel();
}

// Watches without consuming: the base class returns false, so the panels still get their events.
// The page is looked up last, and only for resize events, because the filter sees every event of
// both widgets.
bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == pnlMenu && event->type() == QEvent::Leave && m_app) m_app->pnlMenuMouseLeave();
    if (m_app && event->type() == QEvent::Resize && watched == page("tsList")) m_app->PlaceSearchPanel();
    return QWidget::eventFilter(watched, event);
}
