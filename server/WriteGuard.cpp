#include "WriteGuard.h"

#include <QString>

#include <cmath>

#include "model/DateTime.h"
#include "model/Model.h"

namespace orvista::server {

namespace {

const TableWriteRights& rightsOf(int tableIndex) {
    return TableRights[size_t(tableIndex)];
}

std::string utf8(const QString& s) {
    return s.toStdString();
}

// A value as the column means it: an unset date, a NULL number and 0, a NULL text and "" are the
// same, so that a row sent back as it was read changes nothing.
std::string meaning(const ColumnDesc& column, const SqlValue& v) {
    const bool null = v.type == SqlValue::Type::Null;
    if (IsIntegerKind(column.kind)) {
        switch (v.type) {
        case SqlValue::Type::Null:
            return "0";
        case SqlValue::Type::Integer:
            return std::to_string(v.i);
        case SqlValue::Type::Double:
            if (std::fabs(v.d) < 9e18 && v.d == double((long long)v.d)) return std::to_string((long long)v.d);
            return std::to_string(v.d);
        default: {
            bool ok = false;
            const long long i = QString::fromStdString(v.s).trimmed().toLongLong(&ok);
            return ok ? std::to_string(i) : "t" + v.s;
        }
        }
    }
    if (column.kind == FieldKind::DateTime) {
        if (null) return {};
        if (v.type == SqlValue::Type::Integer || v.type == SqlValue::Type::Double) {
            const TDateTime t(v.type == SqlValue::Type::Integer ? double(v.i) : v.d);
            return t.isSet() ? utf8(t.toIso()) : std::string();
        }
        if (const auto t = TDateTime::fromIso(QString::fromStdString(v.s)))
            return t->isSet() ? utf8(t->toIso()) : std::string();
        return v.s;
    }
    if (null) return {};
    if (v.type == SqlValue::Type::Integer) return std::to_string(v.i);
    if (v.type == SqlValue::Type::Double) return std::to_string(v.d);
    return v.s;
}

bool isEmpty(const ColumnDesc& column, const SqlValue& v) {
    return meaning(column, v) == meaning(column, SqlValue::null());
}

long long organisationOf(const ColumnDesc& column, const SqlValue& v) {
    return QString::fromStdString(meaning(column, v)).toLongLong();
}

SqlValue columnValue(sqlite3_stmt* s, int i) {
    switch (sqlite3_column_type(s, i)) {
    case SQLITE_INTEGER:
        return SqlValue::integer(sqlite3_column_int64(s, i));
    case SQLITE_FLOAT:
        return SqlValue::real(sqlite3_column_double(s, i));
    case SQLITE_TEXT:
        return SqlValue::text(std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, i)),
                                          size_t(sqlite3_column_bytes(s, i))));
    case SQLITE_BLOB: {
        const void* b = sqlite3_column_blob(s, i);
        return SqlValue::blob(
            std::string(static_cast<const char*>(b ? b : ""), size_t(sqlite3_column_bytes(s, i))));
    }
    default:
        return SqlValue::null();
    }
}

// Every column of a stored row, by column index; nullopt when there is no such row (or it cannot
// be read: then the write itself fails the same way).
std::optional<std::vector<SqlValue>> storedRow(Connection& c, const TableDesc& table, long long id) {
    std::string sql = "SELECT ";
    for (size_t i = 0; i < table.columns.size(); ++i)
        sql += (i ? ",\"" : "\"") + utf8(table.columns[i].name) + '"';
    sql += " FROM \"" + utf8(table.name) + "\" WHERE ID=?";
    Stmt s = c.prepare(sql);
    if (!s) return std::nullopt;
    sqlite3_bind_int64(s.get(), 1, id);
    if (sqlite3_step(s.get()) != SQLITE_ROW) return std::nullopt;
    std::vector<SqlValue> row;
    for (int i = 0; i < int(table.columns.size()); ++i)
        row.push_back(columnValue(s.get(), i));
    return row;
}

const SqlValue* sent(const RecordFields& f, int column) {
    for (const FieldValue& v : f.fields)
        if (v.column == column) return &v.value;
    return nullptr;
}

// The value a column has after the write: sent, else stored (else unset).
SqlValue after(const RecordFields& f, const std::vector<SqlValue>* stored, int column) {
    if (const SqlValue* v = sent(f, column)) return *v;
    return stored ? (*stored)[size_t(column)] : SqlValue::null();
}

std::optional<long long> recordOrganisation(Connection& c, long long recordId) {
    Stmt s = c.prepare("SELECT MO FROM Recs WHERE ID=?");
    if (!s) return std::nullopt;
    sqlite3_bind_int64(s.get(), 1, recordId);
    // A line of no record belongs to no organisation: only who may write any line writes it.
    return sqlite3_step(s.get()) == SQLITE_ROW ? sqlite3_column_int64(s.get(), 0) : 0;
}

const char* verbText(WriteVerb v) {
    switch (v) {
    case WriteVerb::Add:
        return "добавлять";
    case WriteVerb::Change:
        return "изменять";
    case WriteVerb::Delete:
        break;
    }
    return "удалять";
}

std::string refusal(const std::string& detail) {
    return "Нет прав на изменение: " + detail;
}

std::string rowText(const TableWriteRights& t, long long id) {
    return "строка № " + std::to_string(id) + " (" + t.what + ')';
}

std::string recordText(long long id) {
    return "запись регистра № " + std::to_string(id);
}

// The card's caption of a Recs column, or the column's name.
std::string columnCaption(const QString& column) {
    for (const CardFieldInfo& f : CardFields)
        if (column.compare(QLatin1StringView(f.column), Qt::CaseInsensitive) == 0)
            return std::string("«") + f.caption + "» (" + utf8(column) + ')';
    return utf8(column);
}

// ownRowOfZero: a row of organisation 0 that is still the account's own (the region-wide accounts'
// reporting year), not a global one.
Refusal refuseOwner(const WriterAccount& a, EditScope scope, long long org, const std::string& what,
                    bool ownRowOfZero = false) {
    if (org == 0 && ownRowOfZero) {
        // The region-wide accounts, of organisation 0 themselves, own it.
        if (a.mo == 0 && scope != EditScope::None) return std::nullopt;
    } else if (org == 0 && !a.adminGroup) {
        return refusal(what + " общая для всех организаций; её изменяет только группа Admin");
    }
    if (!EditScopeAllows(scope, a.mo, org)) return refusal(what + " принадлежит другой организации");
    return std::nullopt;
}

// A row's Name (null for a table without one), as stored or as it will be after the write.
SqlValue nameOf(const TableDesc& table, const RecordFields& f, const std::vector<SqlValue>* stored) {
    const int i = table.indexOf(u"Name");
    return i >= 0 ? after(f, stored, i) : SqlValue::null();
}
bool ownRowOfZero(const TableWriteRights& t, const SqlValue& name) {
    return OwnRowOfOrganisationZero(QString::fromLatin1(t.table), QString::fromStdString(name.s));
}

Refusal refuseLine(const WriterAccount& a, bool issue, std::optional<long long> org,
                   const std::string& what) {
    if (DrugLineWritable(a, issue, org)) return std::nullopt;
    const CardPage page = issue ? CardPage::Vipis : CardPage::Nazn;
    const std::string line = std::string(issue ? "строка выписки ЛС " : "строка назначения ЛС ") + what;
    if (EditScopeAllows(CardPageScope(page, a.writer), a.mo, std::nullopt))
        return refusal(line + ": запись регистра другой организации");
    return refusal(line + ": " + utf8(WriterName(a.writer)) + " не изменяет такие строки");
}

} // namespace

Refusal RefuseTableWrite(const WriterAccount& a, int tableIndex, WriteVerb verb) {
    const TableWriteRights& t = rightsOf(tableIndex);
    if (TableVerbScope(a, t, verb) != EditScope::None) return std::nullopt;
    if (t.adminGroupOnly && !a.adminGroup)
        return refusal(std::string(t.what) + " изменяет только группа Admin");
    return refusal(utf8(WriterName(a.writer)) + " не может " + verbText(verb) + ' ' + t.what);
}

Refusal RefuseAdd(Connection& c, const WriterAccount& a, int tableIndex, RecordFields& f) {
    if (auto r = RefuseTableWrite(a, tableIndex, WriteVerb::Add)) return r;
    if (a.writer == Writer::Service) return std::nullopt; // it writes everything: no row is read
    const TableWriteRights& t = rightsOf(tableIndex);
    const TableDesc& table = ModelTables()[size_t(tableIndex)];
    const EditScope scope = TableVerbScope(a, t, WriteVerb::Add);
    const auto valueOf = [&](const char* column) {
        const int i = table.indexOf(QString::fromLatin1(column));
        const SqlValue* v = sent(f, i);
        return v ? organisationOf(table.columns[size_t(i)], *v) : 0;
    };
    switch (t.kind) {
    case TableRightsKind::Plain:
        if (t.changeOwner)
            return refuseOwner(a, scope, valueOf(t.changeOwner), "новая строка (" + std::string(t.what) + ')',
                               ownRowOfZero(t, nameOf(table, f, nullptr)));
        return std::nullopt;
    case TableRightsKind::DrugLines: {
        const int vipis = table.indexOf(u"DateVipis");
        const SqlValue* d = sent(f, vipis);
        const long long source = valueOf("Source");
        return refuseLine(a, d && !isEmpty(table.columns[size_t(vipis)], *d), recordOrganisation(c, source),
                          "к записи регистра № " + std::to_string(source));
    }
    case TableRightsKind::RecordColumns:
        break;
    }
    // A record: for the account's own organisation, which also created it.
    const long long org = valueOf("MO");
    if (!EditScopeAllows(scope, a.mo, org))
        return refusal("запись регистра добавляется только для своей организации (MO " +
                       std::to_string(a.mo) + ')');
    const int creatorColumn = table.indexOf(u"MOCreator");
    if (scope != EditScope::AnyOrganisation) {
        const long long creator = valueOf("MOCreator");
        if (creator != 0 && creator != a.mo)
            return refusal("запись регистра создаёт своя организация (MOCreator " + std::to_string(a.mo) +
                           ')');
        if (creator == 0) {
            std::erase_if(f.fields, [&](const FieldValue& v) { return v.column == creatorColumn; });
            f.fields.push_back({creatorColumn, SqlValue::integer(a.mo)});
        }
    }
    const int endColumn = table.indexOf(u"DateKODOkon");
    const SqlValue* end = sent(f, endColumn);
    const CardRecordState state{true, end && !isEmpty(table.columns[size_t(endColumn)], *end)};
    for (const FieldValue& v : f.fields) {
        const ColumnDesc& column = table.columns[size_t(v.column)];
        if (v.column == creatorColumn || column.name == QLatin1String("MO") || isEmpty(column, v.value))
            continue;
        if (!RecordColumnWritable(a, column.name, state, org))
            return refusal("поле " + columnCaption(column.name) + " новой записи регистра");
    }
    return std::nullopt;
}

Refusal RefuseChange(Connection& c, const WriterAccount& a, int tableIndex, long long id,
                     const RecordFields& f) {
    if (auto r = RefuseTableWrite(a, tableIndex, WriteVerb::Change)) return r;
    if (a.writer == Writer::Service) return std::nullopt; // it writes everything: no row is read
    const TableWriteRights& t = rightsOf(tableIndex);
    const TableDesc& table = ModelTables()[size_t(tableIndex)];
    const auto stored = storedRow(c, table, id);
    if (!stored) return std::nullopt; // nothing to change
    const auto changes = [&](int column) {
        const SqlValue* v = sent(f, column);
        const ColumnDesc& desc = table.columns[size_t(column)];
        return v && meaning(desc, *v) != meaning(desc, (*stored)[size_t(column)]);
    };
    bool anyChange = false;
    for (const FieldValue& v : f.fields)
        anyChange = anyChange || changes(v.column);
    if (!anyChange) return std::nullopt;
    const auto organisation = [&](const char* column, bool afterWrite) {
        const int i = table.indexOf(QString::fromLatin1(column));
        return organisationOf(table.columns[size_t(i)],
                              afterWrite ? after(f, &*stored, i) : (*stored)[size_t(i)]);
    };
    const EditScope scope = TableVerbScope(a, t, WriteVerb::Change);
    switch (t.kind) {
    case TableRightsKind::Plain: {
        if (!t.changeOwner) return std::nullopt;
        if (auto r = refuseOwner(a, scope, organisation(t.changeOwner, false), rowText(t, id),
                                 ownRowOfZero(t, nameOf(table, {}, &*stored))))
            return r;
        return refuseOwner(a, scope, organisation(t.changeOwner, true), rowText(t, id) + " после изменения",
                           ownRowOfZero(t, nameOf(table, f, &*stored)));
    }
    case TableRightsKind::DrugLines: {
        const int vipis = table.indexOf(u"DateVipis");
        const ColumnDesc& d = table.columns[size_t(vipis)];
        const std::string what = "№ " + std::to_string(id);
        if (auto r = refuseLine(a, !isEmpty(d, (*stored)[size_t(vipis)]),
                                recordOrganisation(c, organisation("Source", false)), what))
            return r;
        return refuseLine(a, !isEmpty(d, after(f, &*stored, vipis)),
                          recordOrganisation(c, organisation("Source", true)), what);
    }
    case TableRightsKind::RecordColumns:
        break;
    }
    const int endColumn = table.indexOf(u"DateKODOkon");
    const ColumnDesc& end = table.columns[size_t(endColumn)];
    const bool endedBefore = !isEmpty(end, (*stored)[size_t(endColumn)]);
    const bool endedAfter = !isEmpty(end, after(f, &*stored, endColumn));
    const long long org = organisation("MO", false);
    for (const FieldValue& v : f.fields) {
        if (!changes(v.column)) continue;
        const QString& name = table.columns[size_t(v.column)].name;
        // The result follows the end of treatment; the end itself is set or cleared only where the
        // arrival is kept.
        const bool ended = v.column == endColumn ? endedBefore && endedAfter : endedAfter;
        bool ok = RecordColumnWritable(a, name, {false, ended}, org);
        // Handing a record to another organisation needs that organisation's rights too.
        if (ok && name == QLatin1String("MO"))
            ok = RecordColumnWritable(a, name, {false, ended}, organisation("MO", true));
        if (ok) continue;
        const bool ownRecords = RecordColumnWritable(a, name, {false, ended}, std::nullopt);
        return refusal("поле " + columnCaption(name) + ' ' +
                       (ownRecords ? "в записи регистра № " + std::to_string(id) + " другой организации"
                                   : "записи регистра № " + std::to_string(id)));
    }
    return std::nullopt;
}

Refusal RefuseDelete(Connection& c, const WriterAccount& a, int tableIndex, long long id) {
    if (auto r = RefuseTableWrite(a, tableIndex, WriteVerb::Delete)) return r;
    if (a.writer == Writer::Service) return std::nullopt; // it writes everything: no row is read
    const TableWriteRights& t = rightsOf(tableIndex);
    const TableDesc& table = ModelTables()[size_t(tableIndex)];
    const auto stored = storedRow(c, table, id);
    if (!stored) return std::nullopt; // nothing to delete
    const auto organisation = [&](const char* column) {
        const int i = table.indexOf(QString::fromLatin1(column));
        return organisationOf(table.columns[size_t(i)], (*stored)[size_t(i)]);
    };
    const EditScope scope = TableVerbScope(a, t, WriteVerb::Delete);
    switch (t.kind) {
    case TableRightsKind::Plain:
        return t.deleteOwner ? refuseOwner(a, scope, organisation(t.deleteOwner), rowText(t, id))
                             : std::nullopt;
    case TableRightsKind::DrugLines: {
        const int vipis = table.indexOf(u"DateVipis");
        return refuseLine(a, !isEmpty(table.columns[size_t(vipis)], (*stored)[size_t(vipis)]),
                          recordOrganisation(c, organisation("Source")), "№ " + std::to_string(id));
    }
    case TableRightsKind::RecordColumns:
        break;
    }
    // A record goes only by the hand of the organisation that created it.
    if (!EditScopeAllows(scope, a.mo, organisation(t.deleteOwner)))
        return refusal(recordText(id) + " создана другой организацией; удалить её может только она");
    return std::nullopt;
}

Refusal RefuseWriteByCondition(const WriterAccount& a) {
    if (MayWriteByCondition(a)) return std::nullopt;
    return refusal("многие строки одним условием изменяет только группа Admin");
}

Refusal RefuseSqlWrite(const WriterAccount& a) {
    if (MayWriteBySql(a)) return std::nullopt;
    return refusal("запросы SQL, меняющие регистр, выполняет только служебная учётная запись");
}

bool Refused(const Refusal& r, std::optional<HttpResponse>& answer) {
    if (!r) return false;
    answer = ErrorResponse(403, r->c_str());
    return true;
}

} // namespace orvista::server
