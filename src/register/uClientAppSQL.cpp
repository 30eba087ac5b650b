#include "uClientAppSQL.h"

#include <QRegularExpression>

#include "data/orm/InlineParams.h"

QString AddCondition(const QString& sql, const QString& condition) {
    if (condition.isEmpty()) return sql;
    if (sql.toLower().contains(QLatin1String("where"))) return sql + QStringLiteral(" AND ") + condition;
    return sql + QStringLiteral(" WHERE ") + condition;
}

QString CategoryCondition(int index) {
    switch (index) {
    case 1:
        return QStringLiteral("Date(DateKOD) is not null");
    case 2:
        return QStringLiteral("Date(DateKOD) is null AND Date(DateMO, '+30 day') >= date('now')  AND (status "
                              "is null or not status in (1, 2))");
    case 3:
        return QStringLiteral("Date(DateKOD) is null AND Date(DateMO, '+30 day') < date('now')  AND (status "
                              "is null or not status in (1, 2))");
    case 4:
        return QStringLiteral("status = 1");
    case 5:
        return QStringLiteral("status = 2");
    case 6:
        return QStringLiteral("Date(DateKOD) is null AND status in (1, 2)");
    default:
        return QString();
    }
}

QString YearCondition(const QString& yearItem) {
    if (yearItem == QStringLiteral("Все года")) return QString();
    return QStringLiteral("r.Created") + QStringLiteral(" >> 6+6+5+5+4 & 4095 ") + QStringLiteral(" = ") +
           yearItem;
}

QString NextSortClause(const QString& current) {
    QString clause = QStringLiteral(" ORDER BY r.id ?");
    return clause.replace(QLatin1Char('?'), current.endsWith(QLatin1String(" ASC")) ? QStringLiteral("DESC")
                                                                                    : QStringLiteral("ASC"));
}

QString FindInListSQL(const QString& searchText, const QString& yearItem) {
    if (searchText.trimmed().isEmpty()) return QString();
    static const QRegularExpression digit(QStringLiteral("[0-9]"));
    const QStringList fields =
        searchText.contains(digit)
            ? QStringList{QStringLiteral("ss")}
            : QStringList{QStringLiteral("fam"), QStringLiteral("im"), QStringLiteral("ot")};
    const QStringList words = searchText.split(QLatin1Char(' '));
    QString condition;
    SQLValues params;
    for (int i = 0; i < words.size() && i < fields.size(); ++i) {
        if (i > 0) condition += QStringLiteral(" AND ");
        condition += fields[i] + QStringLiteral(" like ?");
        params.emplace_back(words[i] + QLatin1Char('%'));
    }
    QString sql = AddCondition(QStringLiteral("select id  FROM Recs r "), FormatUTF8(condition, {}, params));
    if (yearItem != QStringLiteral("Все года")) sql = AddCondition(sql, YearCondition(yearItem));
    return sql;
}
