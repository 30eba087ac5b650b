/*
 * Assembles the register list's SQL from text pieces and turns the answers into record ids and
 * table rows. The list statement grows from a base SELECT by year, category and district
 * conditions, with the sort clause last. For a search, the typed text becomes a lookup statement,
 * the query callback runs it, and ListRowOfID can then place the found id in the loaded table. No
 * state is kept, but the pieces depend on each other's text: the year and district conditions need
 * the alias r for Recs, and the field types go by the base SELECT's column aliases.
 */
#include "uClientAppSQL.h"

#include <QRegularExpression>

#include "data/orm/InlineParams.h"
#include "data/orm/SQLTable.h"
#include "model/uClientAppConst.h"

QString AddCondition(const QString& sql, const QString& condition) {
    if (condition.isEmpty()) return sql;
    if (sql.toLower().contains(QLatin1String("where"))) return sql + QStringLiteral(" AND ") + condition;
    return sql + QStringLiteral(" WHERE ") + condition;
}

QString CategoryCondition(int index) {
    switch (index) {
    case 1:
        return QStringLiteral("Date(DateKOD) is not null");
    // The thirtieth day still belongs here: a DateMO of 1 March gives 31 March, so the record
    // moves to category 3 on 1 April. With a null DateMO both comparisons are null and the record
    // is in neither category.
    case 2:
        return QStringLiteral("Date(DateKOD) is null AND Date(DateMO, '+30 day') >= date('now')  AND (status "
                              "is null or not status in (1, 2))");
    case 3:
        return QStringLiteral("Date(DateKOD) is null AND Date(DateMO, '+30 day') < date('now')  AND (status "
                              "is null or not status in (1, 2))");
    // Categories overlap: status 1 with a DateKOD is listed under 1 and 4, without one under 4 and
    // 6.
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

int ReportingYearIndex(int index) {
    return index >= 0 && index < YearList().size() ? index : 0;
}

int ReportingYearIndex(const QString& storedOption) {
    bool ok = false;
    const int index = storedOption.trimmed().toInt(&ok);
    return ok ? ReportingYearIndex(index) : 0;
}

QString ReportingYearItem(int index) {
    // at() needs an existing item, and the fallback index is 0, so YearList() must not be empty.
    return YearList().at(ReportingYearIndex(index));
}

QString YearCondition(const QString& yearItem) {
    if (yearItem == QStringLiteral("Все года")) return QString();
    // In SQLite + binds tighter than >> and &, and = binds loosest, so this reads ((r.Created >>
    // 26) & 4095) = year: the low 26 bits go and the next 12 are compared. The year is spliced in
    // unquoted and must be a plain number.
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
    // Words beyond the field list are ignored: "123-456-789 01" has a digit, so only ss like
    // '123-456-789%' is asked. An empty word from a doubled blank becomes '%' and keeps its
    // field's place.
    for (int i = 0; i < words.size() && i < fields.size(); ++i) {
        if (i > 0) condition += QStringLiteral(" AND ");
        condition += fields[i] + QStringLiteral(" like ?");
        params.emplace_back(words[i] + QLatin1Char('%'));
    }
    QString sql = AddCondition(QStringLiteral("select id  FROM Recs r "), FormatUTF8(condition, {}, params));
    if (yearItem != QStringLiteral("Все года")) sql = AddCondition(sql, YearCondition(yearItem));
    return sql;
}

QString RegisterListBase() {
    // Recs and MO both have Region, so every Recs column is qualified.
    return QStringLiteral(
        "select r.id, r.SS as ss, r.Fam, r.Im, r.Ot, r.Sex, r.Dr as dr, r.Region, r.Locality, "
        "r.DateMO, r.DateKOD, dp.Code as DSPredCode, m.Name as MOName, r.MO as mo, "
        "r.MOCreator, r.DateLSLastNazn, r.DateLSLastVipis, r.Status as status  FROM Recs r "
        "left join Diagnose dp on r.DSPred = dp.ID left join MO m on r.MO = m.ID ");
}

QString DistrictCondition(const QString& district) {
    return QStringLiteral("r.Region = ") + QuotedStr(district);
}

QString RegisterListSQL(const QString& yearItem, int categoryIndex, int districtIndex,
                        const QString& district, const QString& sortClause) {
    QString sql = RegisterListBase();
    const QString year = YearCondition(yearItem);
    // Once this WHERE is in, AddCondition joins the later conditions with AND; for every year it
    // is left out and the next condition brings its own.
    if (!year.trimmed().isEmpty()) sql += QStringLiteral(" WHERE ") + year;
    sql = AddCondition(sql, CategoryCondition(categoryIndex));
    if (districtIndex > 0) sql = AddCondition(sql, DistrictCondition(district)) + QLatin1Char(' ');
    return sql + sortClause;
}

void SetListFieldTypes(TSQLTableJSON& table) {
    for (const char* name : {"id", "mo", "MOCreator", "status"})
        table.SetFieldType(table.FieldIndex(name), FieldKind::Integer);
    table.SetFieldType(table.FieldIndex("ss"), FieldKind::Text);
    for (const char* name : {"dr", "DateMO", "DateKOD", "DateLSLastNazn", "DateLSLastVipis"})
        table.SetFieldType(table.FieldIndex(name), FieldKind::DateTime);
}

Result<qint64> FindInList(const SQLListQuery& query, const QString& searchText, const QString& yearItem) {
    const QString sql = FindInListSQL(searchText, yearItem);
    // Blank text is answered before the connection is looked at, so it gives 0 even without a
    // query.
    if (sql.isEmpty()) return qint64(0);
    if (!query) return Error{QStringLiteral("Нет соединения с сервером.")};
    auto table = query(sql);
    if (!table) return table.failure();
    if (!table.value()) return Error{QStringLiteral("Ответ сервера не содержит таблицы.")};
    return table.value()->GetAsInteger(1, 0);
}

int ListRowOfID(const TSQLTableJSON& table, qint64 id) {
    int col = table.FieldIndex("id");
    // Without an id column the first one is searched, which is where RegisterListBase puts r.id.
    if (col < 0) col = 0;
    for (int row = 1; row <= table.RowCount(); ++row)
        if (table.GetAsInteger(row, col) == id) return row;
    return table.RowCount();
}
