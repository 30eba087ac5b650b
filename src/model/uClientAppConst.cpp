#include "uClientAppConst.h"

bool ParseUserRole(const QString& text, TUserRole& role) {
    const QString t = text.trimmed();
    static const char* const names[] = {"None", "MO", "Admin", "Auditor", "Provizor"};
    for (int i = 0; i < 5; ++i) {
        if (t.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0 ||
            t.compare(QLatin1String("ur") + QLatin1String(names[i]), Qt::CaseInsensitive) == 0 ||
            t == QString::number(i)) {
            role = TUserRole(i);
            return true;
        }
    }
    return false;
}

QString UserRoleName(TUserRole role) {
    static const char* const names[] = {"None", "MO", "Admin", "Auditor", "Provizor"};
    return (role >= urNone && role <= urProvizor) ? QString::fromLatin1(names[role]) : QString();
}

const QStringList& YearList() {
    static const QStringList l{QStringLiteral("Все года"), QStringLiteral("2015"), QStringLiteral("2016"),
                               QStringLiteral("2017"), QStringLiteral("2018")};
    return l;
}

const QStringList& ListCaptions() {
    static const QStringList l{QStringLiteral("№"),
                               QStringLiteral("СНИЛС"),
                               QStringLiteral("Фамилия"),
                               QStringLiteral("Имя"),
                               QStringLiteral("Отчество"),
                               QStringLiteral("Пол"),
                               QStringLiteral("Д/р"),
                               QStringLiteral("Район"),
                               QStringLiteral("Населенный пункт"),
                               QStringLiteral("Направлен"),
                               QStringLiteral("Явка"),
                               QStringLiteral("Диагноз предварительный"),
                               QStringLiteral("Медицинская организация"),
                               QStringLiteral("МО №"),
                               QStringLiteral("МО создало"),
                               QStringLiteral("Дата назначения"),
                               QStringLiteral("Дата выписки"),
                               QStringLiteral("Статус")};
    return l;
}

const QStringList& NaznCaptions() {
    static const QStringList l{QStringLiteral("№"),           QStringLiteral("Дата назначения"),
                               QStringLiteral("Дата отмены"), QStringLiteral("Препарат"),
                               QStringLiteral("Дозировка"),   QStringLiteral("Количество"),
                               QStringLiteral("Комментарий")};
    return l;
}

const QStringList& VipisCaptions() {
    static const QStringList l{QStringLiteral("№"),          QStringLiteral("Дата выписки"),
                               QStringLiteral("Препарат"),   QStringLiteral("Дозировка"),
                               QStringLiteral("Количество"), QStringLiteral("Комментарий")};
    return l;
}

const QStringList& LechHarList() {
    static const QStringList l{QStringLiteral("РАДИКАЛЬНОЕ"), QStringLiteral("ПАЛЛИАТИВНОЕ"),
                               QStringLiteral("СИМПТОМАТИЧЕСКОЕ"), QStringLiteral("ОБСЛЕДОВАНИЕ")};
    return l;
}

const QStringList& LechMestoList() {
    static const QStringList l{QStringLiteral("АМБУЛАТОРНО"), QStringLiteral("СТАЦИОНАРНО")};
    return l;
}

const QStringList& LechMetodList() {
    static const QStringList l{QStringLiteral("ХИРУРГИЧЕСКОЕ"), QStringLiteral("ЛУЧЕВОЕ"),
                               QStringLiteral("ЛЕКАРСТВЕННОЕ"), QStringLiteral("КОМБИНИРОВАННОЕ"),
                               QStringLiteral("КОМПЛЕКСНОЕ")};
    return l;
}

QString ListValueText(const QStringList& list, qint64 value) {
    return (value >= 1 && value <= list.size()) ? list.at(int(value - 1)) : QString();
}

RecStatus StatusOf(qint64 status) {
    if (status == 1) return RecStatus::Refused;
    if (status == 2) return RecStatus::Died;
    return RecStatus::UnderTreatment;
}

QString StatusText(qint64 status) {
    switch (StatusOf(status)) {
    case RecStatus::Refused:
        return QStringLiteral("Отказ от лечения");
    case RecStatus::Died:
        return QStringLiteral("Умер");
    default:
        return QStringLiteral("Находится на лечении");
    }
}
