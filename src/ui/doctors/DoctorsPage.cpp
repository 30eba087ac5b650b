/*
 * Builds the widgets of the doctors page and lays them out: the button bar on top, the grid in the
 * middle, the entry fields below. It connects no signals and loads no data. The pointers it sets
 * are public, and the controller fills the lists, enables the buttons and shows the organisation
 * panel through them.
 */
#include "DoctorsPage.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "ui/common/WidgetKit.h"

namespace {

// An editable list for one text field: the drop-down suggests known values and the user may type a
// new one. A maxLength of 0 sets no limit.
QComboBox* nameList(QWidget* parent, const char* name, int maxLength) {
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setFont(PixelFont("Tahoma", 17));
    c->setEditable(true);
    // Enter must not add the typed text to the suggestions; they come from the server.
    c->setInsertPolicy(QComboBox::NoInsert);
    c->setMaxVisibleItems(20);
    c->setMinimumWidth(380); // 28 capitals
    FitEditableList(c);
    // lineEdit() is null until setEditable(true) has run, so the limit and the upper-case rule
    // come after it.
    if (maxLength > 0) c->lineEdit()->setMaxLength(maxLength);
    UpperCaseInput(c->lineEdit());
    return c;
}

} // namespace

// The page becomes the parent and gets a layout of its own at the end, so it has to arrive without
// one.
DoctorsPage::DoctorsPage(QWidget* page) : QWidget(page) {
    setObjectName(QStringLiteral("frDoctors"));
    QWidget* bar = ColouredPanel(this, "pnlVrachButtons", QColor(240, 240, 240));
    bar->setFixedHeight(65);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(5, 5, 5, 5);
    btnAddVrach = FlatButton(bar, "btnAddVrach", QStringLiteral("Добавить"), 20);
    btnEditVrach = FlatButton(bar, "btnEditVrach", QStringLiteral("Изменить"), 20);
    btnDelVrach = FlatButton(bar, "btnDelVrach", QStringLiteral("Удалить"), 20);
    for (QPushButton* b : {btnAddVrach, btnEditVrach, btnDelVrach}) {
        b->setProperty("tag", 99);
        barLayout->addWidget(b);
    }
    barLayout->addStretch(1);
    // Both act on the current row, and there is none yet; the controller enables them once a row
    // is selected.
    btnEditVrach->setEnabled(false);
    btnDelVrach->setEnabled(false);
    // The administrator's bar as the form keeps it: never shown.
    auto* adminCopy = new QWidget(this);
    adminCopy->setObjectName(QStringLiteral("RzTabSheet1"));
    adminCopy->hide();

    dgVrach = new QTableView(this);
    dgVrach->setObjectName(QStringLiteral("dgVrach"));
    dgVrach->setFont(PixelFont("Tahoma", 16));
    dgVrach->setFrameShape(QFrame::NoFrame);
    dgVrach->setSelectionBehavior(QAbstractItemView::SelectRows);
    dgVrach->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells are read-only; changes go through the fields below the grid and the Edit button.
    dgVrach->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dgVrach->setSortingEnabled(false); // the server sorts
    dgVrach->setWordWrap(false);
    dgVrach->verticalHeader()->hide();
    dgVrach->verticalHeader()->setDefaultSectionSize(24);
    dgVrach->horizontalHeader()->setHighlightSections(false);
    dgVrach->horizontalHeader()->setStretchLastSection(true);
    // Tab leaves the grid for the next control instead of walking through the cells.
    dgVrach->setTabKeyNavigation(false);

    gbVrach = new QGroupBox(QStringLiteral("Сведения о враче"), this);
    gbVrach->setObjectName(QStringLiteral("gbVrach"));
    gbVrach->setFont(PixelFont("Tahoma", 16));
    // Tab order follows creation order, so these calls keep the sequence in which the fields are
    // shown.
    RzComboBox6 = nameList(gbVrach, "RzComboBox6", 28);
    RzComboBox7 = nameList(gbVrach, "RzComboBox7", 28);
    RzComboBox8 = nameList(gbVrach, "RzComboBox8", 28);
    RzComboBox5 = nameList(gbVrach, "RzComboBox5", 0);
    pnlVrachMO = new QWidget(gbVrach);
    pnlVrachMO->setObjectName(QStringLiteral("pnlVrachMO"));
    // Not editable, unlike the name lists: the choice has to be an existing item, since its data
    // carries the organisation's identifier.
    cbbHelperMO = new QComboBox(pnlVrachMO);
    cbbHelperMO->setObjectName(QStringLiteral("cbbHelperMO"));
    cbbHelperMO->setFont(PixelFont("Tahoma", 17));
    cbbHelperMO->setMaxVisibleItems(20);
    auto* moLayout = new QHBoxLayout(pnlVrachMO);
    moLayout->setContentsMargins(0, 0, 0, 0);
    moLayout->addWidget(CaptionLabel(pnlVrachMO, QStringLiteral("Организация")));
    moLayout->addWidget(cbbHelperMO, 1);
    // Hidden by default; the controller shows it for the administrator.
    pnlVrachMO->hide();
    auto* fields = new QGridLayout(gbVrach);
    const std::pair<const char*, QComboBox*> rows[] = {{"Фамилия", RzComboBox6},
                                                       {"Имя", RzComboBox7},
                                                       {"Отчество", RzComboBox8},
                                                       {"Специальность", RzComboBox5}};
    int r = 0;
    for (const auto& [text, list] : rows) {
        fields->addWidget(CaptionLabel(gbVrach, QString::fromUtf8(text)), r, 0);
        // The increment belongs to the second call, so that a caption and its list share a row.
        // After four pairs r is 4, the row of the organisation panel, which spans both columns.
        fields->addWidget(list, r++, 1);
    }
    fields->addWidget(pnlVrachMO, r, 0, 1, 2);
    fields->setColumnStretch(1, 1);

    // Created without a parent; addLayout below hands it to the main layout.
    auto* lower = new QHBoxLayout;
    lower->setContentsMargins(10, 10, 10, 10);
    lower->addWidget(gbVrach);
    lower->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(adminCopy);
    // The stretch of 1 gives the grid all the spare height; the bar and the fields keep theirs.
    layout->addWidget(dgVrach, 1);
    layout->addLayout(lower);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(this);
}
