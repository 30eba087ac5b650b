#include "CardPages.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "model/uClientAppConst.h"
#include "ui/common/DateField.h"
#include "ui/common/PageControl.h"
#include "ui/common/WidgetKit.h"
#include "ui/common/uAnimationModule.h"

namespace {

template <class W> W* named(W* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    w->setFont(PixelFont("Tahoma", 17));
    return w;
}

QComboBox* editableList(QWidget* parent, const char* name) {
    auto* c = named(new QComboBox(parent), name);
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    c->lineEdit()->setMaxLength(28);
    UpperCaseInput(c->lineEdit());
    FitEditableList(c);
    return c;
}

QComboBox* pickList(QWidget* parent, const char* name, const QStringList& items = {}) {
    auto* c = named(new QComboBox(parent), name);
    c->addItems(items);
    c->setCurrentIndex(-1);
    c->setMaxVisibleItems(20);
    return c;
}

QLineEdit* edit(QWidget* parent, const char* name, int maxLength, bool upper) {
    auto* e = named(new QLineEdit(parent), name);
    e->setMaxLength(maxLength);
    if (upper) UpperCaseInput(e);
    return e;
}

QDateEdit* dateEdit(QWidget* parent, const char* name, DateFieldKind kind = DateFieldKind::Event) {
    auto* d = named(new DateField(kind, parent), name);
    d->setMinimumWidth(150);
    return d;
}

QPlainTextEdit* memo(QWidget* parent, const char* name) {
    auto* m = named(new QPlainTextEdit(parent), name);
    UpperCaseInput(m);
    m->setTabChangesFocus(true);
    return m;
}

// Two or three buttons of which exactly one is down.
QPushButton* toggle(QWidget* parent, QButtonGroup* group, const char* name, const QString& text) {
    auto* b = named(new QPushButton(text, parent), name);
    b->setCheckable(true);
    b->setStyleSheet(
        QStringLiteral("QPushButton { padding: 4px 14px; background: #F0F0F0; border: 1px solid #C0C0C0; }"
                       "QPushButton:checked { background: #80FF00; }"));
    group->addButton(b);
    return b;
}

// A page whose rows are a caption on the left and its control (or a row of controls) on the right.
struct Rows {
    QGridLayout* grid;
    QWidget* parent;
    int row = 0;
    void add(const QString& text, QWidget* control, int span = 1) {
        grid->addWidget(CaptionLabel(parent, text), row, 0, Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(control, row++, 1, 1, span);
    }
    void add(const QString& text, std::initializer_list<QWidget*> controls) {
        auto* holder = new QWidget(parent);
        auto* h = new QHBoxLayout(holder);
        h->setContentsMargins(0, 0, 0, 0);
        for (QWidget* c : controls)
            h->addWidget(c);
        h->addStretch(1);
        add(text, holder);
    }
};

Rows rowsIn(QWidget* panel) {
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(20, 15, 20, 15);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(1, 1);
    return Rows{grid, panel};
}

QVBoxLayout* pageLayout(QWidget* page) {
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    return v;
}

} // namespace

CardPages::CardPages(PageControl& pages) : QObject(&pages) {
    // tsDataPat
    QWidget* tsDataPat = pages.page(QStringLiteral("tsDataPat"));
    pnlCommon = ColouredPanel(tsDataPat, "pnlCommon", Qt::white);
    pageLayout(tsDataPat)->addWidget(pnlCommon);
    Rows pat = rowsIn(pnlCommon);
    cbbFam = editableList(pnlCommon, "cbbFam");
    cbbIm = editableList(pnlCommon, "cbbIm");
    cbbOt = editableList(pnlCommon, "cbbOt");
    dedtDr = dateEdit(pnlCommon, "dedtDr", DateFieldKind::Birth);
    grpSex = new QButtonGroup(this);
    btnSexM = toggle(pnlCommon, grpSex, "btnSexM", QStringLiteral("М"));
    btnSexW = toggle(pnlCommon, grpSex, "btnSexW", QStringLiteral("Ж"));
    btnFindDuplicates = FlatButton(pnlCommon, "btnFindDuplicates", QStringLiteral("Найти дубликаты"), 17);
    edtSS = edit(pnlCommon, "edtSS", 16, false);
    edtSS->setMinimumWidth(200);
    edtPolis = edit(pnlCommon, "edtPolis", 16, false);
    edtPolis->setMinimumWidth(200);
    cbbRegion = editableList(pnlCommon, "cbbRegion");
    cbbLocality = editableList(pnlCommon, "cbbLocality");
    cbbStreet = editableList(pnlCommon, "cbbStreet");
    edtHouse = edit(pnlCommon, "edtHouse", 10, false);
    edtFlat = edit(pnlCommon, "edtFlat", 10, false);
    for (QLineEdit* e : {edtHouse, edtFlat})
        e->setMaximumWidth(120);
    cbbMO = pickList(pnlCommon, "cbbMO");
    grpStatus = new QButtonGroup(this);
    btnStatusOtkaz = toggle(pnlCommon, grpStatus, "btnStatusOtkaz", QStringLiteral("Отказ от лечения"));
    btnStatusLech = toggle(pnlCommon, grpStatus, "btnStatusLech", QStringLiteral("Находится на лечении"));
    btnStatusUmer = toggle(pnlCommon, grpStatus, "btnStatusUmer", QStringLiteral("Умер"));
    btnStatusLech->setChecked(true);
    pat.add(QStringLiteral("Фамилия"), cbbFam);
    pat.add(QStringLiteral("Имя"), cbbIm);
    pat.add(QStringLiteral("Отчество"), cbbOt);
    pat.add(QStringLiteral("Дата рожд."),
            {dedtDr, CaptionLabel(pnlCommon, QStringLiteral("   Пол")), btnSexM, btnSexW, btnFindDuplicates});
    pat.add(QStringLiteral("СНИЛС"), {edtSS, CaptionLabel(pnlCommon, QStringLiteral("   Полис")), edtPolis});
    pat.add(QStringLiteral("Район"), cbbRegion);
    pat.add(QStringLiteral("Населенный пункт"), cbbLocality);
    pat.add(QStringLiteral("Улица"), cbbStreet);
    pat.add(QStringLiteral("Дом"),
            {edtHouse, CaptionLabel(pnlCommon, QStringLiteral("   Квартира")), edtFlat});
    pat.add(QStringLiteral("Медицинская организация"), cbbMO);
    pat.add(QStringLiteral("Статус больного"), {btnStatusOtkaz, btnStatusLech, btnStatusUmer});
    pat.grid->setRowStretch(pat.row, 1);

    // tsDataMO
    QWidget* tsDataMO = pages.page(QStringLiteral("tsDataMO"));
    auto* moTop = ColouredPanel(tsDataMO, "pnlMOTop", Qt::white);
    pnlObsl = ColouredPanel(tsDataMO, "pnlObsl", Qt::white);
    QVBoxLayout* moLayout = pageLayout(tsDataMO);
    moLayout->addWidget(moTop);
    moLayout->addWidget(pnlObsl, 1);
    Rows mo = rowsIn(moTop);
    edtDSPred = edit(moTop, "edtDSPred", 5, true);
    edtDSPred->setMaximumWidth(100);
    lblDSPredInfo = named(new QLabel(moTop), "lblDSPredInfo");
    lblDSPredInfo->setWordWrap(true);
    dedtDateMO = dateEdit(moTop, "dedtDateMO");
    cbbVrachMO = pickList(moTop, "cbbVrachMO");
    btnSelectVrachMO = FlatButton(moTop, "btnSelectVrachMO", QStringLiteral("Справочник"), 17);
    btnSelectVrachMO->setProperty("tag", 99);
    btnSelectVrachMO->setEnabled(false);
    cbbPodtv = pickList(moTop, "cbbPodtv");
    mo.add(QStringLiteral("Предположительный диагноз, МКБ-10"), {edtDSPred, lblDSPredInfo});
    mo.add(QStringLiteral("Дата направления"), {dedtDateMO});
    auto* vrachMO = new QWidget(moTop);
    auto* vrachMOLayout = new QHBoxLayout(vrachMO);
    vrachMOLayout->setContentsMargins(0, 0, 0, 0);
    vrachMOLayout->addWidget(cbbVrachMO, 1);
    vrachMOLayout->addWidget(btnSelectVrachMO);
    mo.add(QStringLiteral("Направивший врач"), vrachMO);
    mo.add(QStringLiteral("Как подтвержден диагноз"), cbbPodtv);
    Rows obsl = rowsIn(pnlObsl);
    dedtObslRG = dateEdit(pnlObsl, "dedtObslRG");
    dedtObslUzi = dateEdit(pnlObsl, "dedtObslUzi");
    dedtObslFGDS = dateEdit(pnlObsl, "dedtObslFGDS");
    dedtObslKalon = dateEdit(pnlObsl, "dedtObslKalon");
    dedtObslFLG = dateEdit(pnlObsl, "dedtObslFLG");
    mCommentMO = memo(pnlObsl, "mCommentMO");
    obsl.add(QStringLiteral("Рентгенография"), {dedtObslRG});
    obsl.add(QStringLiteral("УЗИ"), {dedtObslUzi});
    obsl.add(QStringLiteral("ФГДС"), {dedtObslFGDS});
    obsl.add(QStringLiteral("Колоноскопия"), {dedtObslKalon});
    obsl.add(QStringLiteral("Флюорография"), {dedtObslFLG});
    obsl.add(QStringLiteral("Комментарий"), mCommentMO);
    obsl.grid->setRowStretch(obsl.row - 1, 1);

    // tsDataKOD
    QWidget* tsDataKOD = pages.page(QStringLiteral("tsDataKOD"));
    auto* kodTop = ColouredPanel(tsDataKOD, "pnlKODTop", Qt::white);
    pnlKODInfo = ColouredPanel(tsDataKOD, "pnlKODInfo", Qt::white);
    pnlDontPass = ColouredPanel(tsDataKOD, "pnlDontPass", Qt::white);
    QVBoxLayout* kodLayout = pageLayout(tsDataKOD);
    kodLayout->addWidget(kodTop);
    kodLayout->addWidget(pnlKODInfo, 1);
    kodLayout->addWidget(pnlDontPass);
    Rows kod = rowsIn(kodTop);
    edtDSOkon = edit(kodTop, "edtDSOkon", 5, true);
    edtDSOkon->setMaximumWidth(100);
    lblDSOkonInfo = named(new QLabel(kodTop), "lblDSOkonInfo");
    lblDSOkonInfo->setWordWrap(true);
    dedtDateKOD = dateEdit(kodTop, "dedtDateKOD");
    cbbVrachKOD = pickList(kodTop, "cbbVrachKOD");
    btnSelectVrachKOD = FlatButton(kodTop, "btnSelectVrachKOD", QStringLiteral("Выбрать"), 17);
    btnSelectVrachKOD->setProperty("tag", 99);
    kod.add(QStringLiteral("Окончательный диагноз, МКБ-10"), {edtDSOkon, lblDSOkonInfo});
    kod.add(QStringLiteral("Дата явки"), {dedtDateKOD});
    auto* vrachKOD = new QWidget(kodTop);
    auto* vrachKODLayout = new QHBoxLayout(vrachKOD);
    vrachKODLayout->setContentsMargins(0, 0, 0, 0);
    vrachKODLayout->addWidget(cbbVrachKOD, 1);
    vrachKODLayout->addWidget(btnSelectVrachKOD);
    kod.add(QStringLiteral("Принявший врач"), vrachKOD);
    Rows info = rowsIn(pnlKODInfo);
    mCommentKOD = memo(pnlKODInfo, "mCommentKOD");
    info.add(QStringLiteral("Комментарий"), mCommentKOD);
    info.grid->setRowStretch(0, 1);
    pnlNapravStad = ColouredPanel(pnlKODInfo, "pnlNapravStad", Qt::white);
    Rows naprav = rowsIn(pnlNapravStad);
    naprav.grid->setContentsMargins(0, 0, 0, 0);
    edtStad = edit(pnlNapravStad, "edtStad", 6, true);
    edtStad->setMaximumWidth(120);
    cbbNaprav = pickList(pnlNapravStad, "cbbNaprav");
    auto* lblStadInfo =
        named(new QLabel(QStringLiteral("Согластно системе TNM\nT от 1 до 4, N от 1 до 3, M от 0 до 1"),
                         pnlNapravStad),
              "lblStadInfo");
    lblStadInfo->setFont(PixelFont("Tahoma", 14));
    naprav.add(QStringLiteral("Стадия"), {edtStad, lblStadInfo});
    naprav.add(QStringLiteral("Направлен на лечение"), cbbNaprav);
    info.grid->addWidget(pnlNapravStad, info.row++, 0, 1, 2);
    pnlNapravStad->hide();
    auto* dontPass = new QHBoxLayout(pnlDontPass);
    dontPass->setContentsMargins(20, 10, 20, 15);
    cbLechEnd = named(new QCheckBox(QStringLiteral("Лечение окончено"), pnlDontPass), "cbLechEnd");
    dontPass->addWidget(cbLechEnd);
    dontPass->addStretch(1);

    // tsDataRez: the character list serves LechHar, the place list LechMesto (as the export reads them).
    QWidget* tsDataRez = pages.page(QStringLiteral("tsDataRez"));
    auto* rez = ColouredPanel(tsDataRez, "pnlRez", Qt::white);
    pageLayout(tsDataRez)->addWidget(rez);
    Rows r = rowsIn(rez);
    dedtDateKODOkon = dateEdit(rez, "dedtDateKODOkon");
    cbbLechMesto = pickList(rez, "cbbLechMesto", LechHarList());
    cbbLechHar = pickList(rez, "cbbLechHar", LechMestoList());
    cbbLechMetod = pickList(rez, "cbbLechMetod", LechMetodList());
    mRekomend = memo(rez, "mRekomend");
    r.add(QStringLiteral("Дата окончания"), {dedtDateKODOkon});
    r.add(QStringLiteral("Характер лечения"), cbbLechMesto);
    r.add(QStringLiteral("Место лечения"), cbbLechHar);
    r.add(QStringLiteral("Методы лечения"), cbbLechMetod);
    r.add(QStringLiteral("Рекомендации по дальнейшему ведению"), mRekomend);
    r.grid->setRowStretch(r.row - 1, 1);
}
