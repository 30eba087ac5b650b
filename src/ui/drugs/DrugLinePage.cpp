/*
 * Builds one of two near-identical pages for drug lines: a control frame, a grid and a panel of
 * entry fields. The prescription flag selects the tab, the object names, the date caption and
 * whether there is an end date. The constructor does all the work and leaves the widgets in
 * members; filling the lists and reading the fields is left to the user of the class.
 */
#include "DrugLinePage.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "fControls.h"
#include "ui/common/DateField.h"
#include "ui/common/PageControl.h"
#include "ui/common/WidgetKit.h"
#include "ui/common/uAnimationModule.h"

// The object belongs to the PageControl, while its widgets belong to the tab page found by name.
// That page must not have a layout yet, as one is installed at the end.
DrugLinePage::DrugLinePage(PageControl& pages, bool prescription_)
    : QObject(&pages), prescription(prescription_) {
    const QString infix = prescription ? QStringLiteral("Naznach") : QStringLiteral("Vipis");
    // Puts the infix into a pattern: "cbbLS%1LS" becomes "cbbLSNaznachLS" for a prescription and
    // "cbbLSVipisLS" otherwise.
    const auto name = [&](const char* pattern) { return QString::fromLatin1(pattern).arg(infix); };
    QWidget* page = pages.page(prescription ? "tsDataNazn" : "tsDataVipis");

    frame = new TfrControls(page, prescription ? "frLSNaznach" : "frLSVipis");
    grid = new QTableView(page);
    grid->setObjectName(name("dgLS%1"));
    grid->setFont(PixelFont("Tahoma", 16));
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSortingEnabled(false);
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setFont(PixelFont("Tahoma", 16));
    grid->setMinimumHeight(160);

    panel = ColouredPanel(page, prescription ? "pnlLSNaznach" : "pnlLSVipis", Qt::white);
    // The layout of the entry panel, not to be confused with the table in grid.
    auto* grid2 = new QGridLayout(panel);
    grid2->setContentsMargins(20, 10, 20, 10);
    grid2->setHorizontalSpacing(12);
    auto* heading = new QLabel(QStringLiteral("Сведения о НС и ПВ"), panel);
    heading->setFont(PixelFont("Tahoma", 18));
    grid2->addWidget(heading, 0, 0, 1, 2);
    const auto caption = [&](const QString& text) {
        auto* l = new QLabel(text, panel);
        l->setFont(PixelFont("Tahoma", 16));
        return l;
    };
    const auto pick = [&](const QString& objectName) {
        auto* c = new QComboBox(panel);
        c->setObjectName(objectName);
        c->setFont(PixelFont("Tahoma", 17));
        c->setMaxVisibleItems(20);
        return c;
    };
    const auto date = [&](const QString& objectName, DateFieldKind kind) {
        auto* d = new DateField(kind, panel);
        d->setObjectName(objectName);
        d->setFont(PixelFont("Tahoma", 17));
        return d;
    };
    cbbLS = pick(name("cbbLS%1LS"));
    cbbDoz = pick(name("cbbLS%1LSDoz"));
    // The date names are written out because they do not share a pattern: one ends in "DateNazn",
    // the other in "Date".
    dedtDate =
        date(prescription ? QStringLiteral("dedtLSNaznachDateNazn") : QStringLiteral("dedtLSVipisDate"),
             DateFieldKind::Event);
    // A prescription runs on: its end may lie ahead.
    dedtDateOkon =
        prescription ? date(QStringLiteral("dedtLSNaznachDateOkon"), DateFieldKind::Planned) : nullptr;
    mComm = new QPlainTextEdit(panel);
    mComm->setObjectName(name("mLS%1Comm"));
    mComm->setFont(PixelFont("Tahoma", 17));
    // Tab moves on to the next control instead of typing a tab into the comment.
    mComm->setTabChangesFocus(true);
    mComm->setMaximumHeight(90);
    UpperCaseInput(mComm);
    // A button group is exclusive by default: checking one quantity releases the previous one.
    grpCount = new QButtonGroup(this);
    auto* counts = new QWidget(panel);
    auto* countRow = new QHBoxLayout(counts);
    countRow->setContentsMargins(0, 0, 0, 0);
    for (int n = 1; n <= 5; ++n) {
        auto* b = new QPushButton(QString::number(n), counts);
        // The first arg fills %1 and the second %2, so n = 3 gives "btnLSNaznachLSKol3" on the
        // prescription page.
        b->setObjectName(QStringLiteral("btnLS%1LSKol%2").arg(infix).arg(n));
        b->setCheckable(true);
        b->setFont(PixelFont("Tahoma", 17));
        b->setFixedWidth(44);
        b->setStyleSheet(
            QStringLiteral("QPushButton { background: #F0F0F0; border: 1px solid #C0C0C0; padding: 3px; }"
                           "QPushButton:checked { background: #80FF00; }"));
        // The button's id is the quantity itself, so checkedId() returns 1 to 5 with no further
        // mapping.
        grpCount->addButton(b, n);
        countRow->addWidget(b);
    }
    countRow->addStretch(1);
    // Starts with a quantity of 1. In an exclusive group a click cannot release the checked
    // button, so the user cannot leave the quantity empty.
    grpCount->button(1)->setChecked(true);

    // Row 0 holds the heading. Each caption uses row as it stands and the field after it moves it
    // on, so a new pair can go in between without renumbering.
    int row = 1;
    grid2->addWidget(caption(QStringLiteral("Препарат")), row, 0);
    grid2->addWidget(cbbLS, row++, 1);
    grid2->addWidget(
        caption(prescription ? QStringLiteral("Дата назначения") : QStringLiteral("Дата выписки")), row, 0);
    // Both dates share one cell of the grid, so they need a container with a row layout of its
    // own.
    auto* dates = new QWidget(panel);
    auto* dateRow = new QHBoxLayout(dates);
    dateRow->setContentsMargins(0, 0, 0, 0);
    dateRow->addWidget(dedtDate);
    // Null except on the prescription page; other code has to make the same test before it uses
    // the end date.
    if (dedtDateOkon) {
        dateRow->addWidget(caption(QStringLiteral("   Дата отмены")));
        dateRow->addWidget(dedtDateOkon);
    }
    dateRow->addStretch(1);
    grid2->addWidget(dates, row++, 1);
    grid2->addWidget(caption(QStringLiteral("Дозировка")), row, 0);
    grid2->addWidget(cbbDoz, row++, 1);
    grid2->addWidget(caption(QStringLiteral("Количество")), row, 0);
    grid2->addWidget(counts, row++, 1);
    grid2->addWidget(caption(QStringLiteral("Комментарий")), row, 0);
    grid2->addWidget(mComm, row++, 1);
    grid2->setColumnStretch(1, 1);

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->addWidget(frame);
    // Only the grid stretches; the frame and the entry panel keep their height when the window
    // grows.
    layout->addWidget(grid, 1);
    layout->addWidget(panel);
}
