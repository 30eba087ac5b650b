#include "fOP.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "model/Clock.h"

TfrOP::TfrOP(const QString& name, QWidget* parent) : QWidget(parent) {
    setObjectName(name);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(17);
    setFont(f);
    cbbOPSelector = new QComboBox(this);
    cbbOPSelector->setObjectName(QStringLiteral("cbbOPSelector"));
    auto* lblS = new QLabel(QStringLiteral("с"), this);
    lblS->setObjectName(QStringLiteral("lblS"));
    auto dateEdit = [this](const char* objectName) {
        auto* e = new QDateEdit(this);
        e->setObjectName(QString::fromLatin1(objectName));
        e->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        e->setCalendarPopup(true);
        return e;
    };
    dedtBegin = dateEdit("dedtBegin");
    auto* lblPO = new QLabel(QStringLiteral("по"), this);
    lblPO->setObjectName(QStringLiteral("lblPO"));
    dedtEnd = dateEdit("dedtEnd");
    btnToday = new QPushButton(QStringLiteral("Сегодня"), this);
    btnToday->setObjectName(QStringLiteral("btnToday"));
    btnWeek = new QPushButton(QStringLiteral("Неделю"), this);
    btnWeek->setObjectName(QStringLiteral("btnWeek"));
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    for (QWidget* w :
         {static_cast<QWidget*>(cbbOPSelector), static_cast<QWidget*>(lblS), static_cast<QWidget*>(dedtBegin),
          static_cast<QWidget*>(lblPO), static_cast<QWidget*>(dedtEnd), static_cast<QWidget*>(btnToday),
          static_cast<QWidget*>(btnWeek)})
        l->addWidget(w);
    l->addStretch(1);
    connect(btnToday, &QPushButton::clicked, this, [this] { btnTodayClick(); });
    connect(btnWeek, &QPushButton::clicked, this, [this] { btnWeekClick(); });
}

void TfrOP::setPeriod(QDate begin, QDate end) {
    dedtBegin->setDate(begin);
    dedtEnd->setDate(end);
}
QDate TfrOP::begin() const {
    return dedtBegin->date();
}
QDate TfrOP::end() const {
    return dedtEnd->date();
}

void TfrOP::btnTodayClick() {
    const QDate today = NowLocal().date();
    setPeriod(today, today);
}

void TfrOP::btnWeekClick() {
    const QDate today = NowLocal().date();
    setPeriod(today.addDays(-7), today);
}
