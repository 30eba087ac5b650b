#include "Records.h"

#include <QVariant>

#include "model/Model.h"

namespace orvista::server {

namespace {

std::string quoted(const QString& name) {
    return '"' + name.toStdString() + '"';
}

bool isIdName(const QString& key) {
    return key.compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0 ||
           key.compare(QLatin1String("RowID"), Qt::CaseInsensitive) == 0;
}

bool stepDone(Connection& c, sqlite3_stmt* s, SqlError& err) {
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE || rc == SQLITE_ROW) return true;
    err = LastSqlError(c);
    return false;
}

} // namespace

bool IsPasswordHashColumn(const TableDesc& table, int column) {
    return table.name.compare(QLatin1String(TSQLUser::TableName), Qt::CaseInsensitive) == 0 &&
           table.columns[size_t(column)].name.compare(QLatin1String("PasswordHashHexa"), Qt::CaseInsensitive) == 0;
}

bool ParseId(std::string_view text, long long& id) {
    if (text.empty()) return false;
    unsigned long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + unsigned(c - '0');
        if (v > 9223372036854775807ULL) return false;
    }
    if (v == 0) return false;
    id = static_cast<long long>(v);
    return true;
}

bool ReadJsonId(const QJsonValue& v, long long& id) {
    if (v.isDouble()) {
        // Only an integer the parser kept exact; a fraction or an overflow reads as a double.
        const QVariant var = v.toVariant();
        if (var.typeId() != QMetaType::LongLong && var.typeId() != QMetaType::Int) return false;
        id = var.toLongLong();
        return id > 0;
    }
    if (v.isString()) return ParseId(v.toString().toStdString(), id);
    return false;
}

SqlError LastSqlError(Connection& c) {
    return {sqlite3_errcode(c.db()), sqlite3_extended_errcode(c.db()), sqlite3_errmsg(c.db())};
}

SqlValue ValueForColumn(const ColumnDesc& column, const QJsonValue& v, bool& ok) {
    ok = true;
    if (v.isNull()) return SqlValue::null();
    if (v.isBool()) return SqlValue::integer(v.toBool() ? 1 : 0);
    if (v.isArray() || v.isObject() || v.isUndefined()) {
        ok = false;
        return {};
    }
    if (v.isDouble()) {
        const QVariant var = v.toVariant();
        const bool integral = var.typeId() == QMetaType::LongLong || var.typeId() == QMetaType::Int;
        if (column.kind == FieldKind::DateTime) // a TDateTime sent as a number of days
            return SqlValue::text(TDateTime(v.toDouble()).toIso().toStdString());
        if (column.kind == FieldKind::Text)
            return SqlValue::text(integral ? std::to_string(var.toLongLong()) : QString::number(v.toDouble()).toStdString());
        return integral ? SqlValue::integer(var.toLongLong()) : SqlValue::real(v.toDouble());
    }
    // A string.
    const QString s = v.toString();
    switch (column.kind) {
    case FieldKind::DateTime:
        // Stored without milliseconds and with the date-only form for midnight, as the reference does.
        if (const auto dt = TDateTime::fromIso(s)) return SqlValue::text(dt->toIso().toStdString());
        return SqlValue::text(s.toStdString());
    case FieldKind::Blob: {
        static const QString marker = QString(QChar(0xFFF0));
        if (!s.startsWith(marker)) break;
        const auto decoded = QByteArray::fromBase64Encoding(s.mid(1).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) break;
        return SqlValue::blob((*decoded).toStdString());
    }
    case FieldKind::Text: return SqlValue::text(s.toStdString());
    default: {
        // Numeric text for a number column: SQLite's INTEGER affinity would store it anyway.
        bool isInt = false;
        const long long i = s.toLongLong(&isInt);
        if (isInt) return SqlValue::integer(i);
        return SqlValue::text(s.toStdString());
    }
    }
    ok = false;
    return {};
}

bool ParseRecordObject(const TableDesc& table, const QJsonObject& object, RecordFields& out) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (isIdName(it.key())) {
            long long id = 0;
            if (!ReadJsonId(it.value(), id)) return false;
            out.id = id;
            continue;
        }
        const int col = table.indexOf(it.key());
        if (col < 0) return false;
        bool ok = false;
        SqlValue v = ValueForColumn(table.columns[size_t(col)], it.value(), ok);
        if (!ok) return false;
        out.fields.push_back({col, std::move(v)});
    }
    return true;
}

bool ParseSimpleArray(const TableDesc& table, const QJsonArray& values, RecordFields& out) {
    qsizetype k = 0;
    for (size_t col = 0; col < table.columns.size(); ++col) {
        if (table.columns[col].kind == FieldKind::Blob) continue;
        if (k >= values.size()) return false;
        bool ok = false;
        SqlValue v = ValueForColumn(table.columns[col], values.at(k++), ok);
        if (!ok) return false;
        out.fields.push_back({int(col), std::move(v)});
    }
    return k == values.size();
}

bool InsertRecord(Connection& c, const TableDesc& table, const RecordFields& f, long long& newId, SqlError& err) {
    std::string sql = "INSERT INTO " + quoted(table.name);
    std::vector<SqlValue> params;
    std::string cols = "ID", marks;
    if (f.id) {
        marks = "?";
        params.push_back(SqlValue::integer(*f.id));
    } else {
        // The next ID after the highest; past 2^63−1 the sum is no integer and the insert fails,
        // where SQLite would pick random IDs. An empty table gets NULL, so 1.
        marks = "(SELECT max(ID) FROM " + quoted(table.name) + ")+1";
    }
    for (const auto& fv : f.fields) {
        cols += ',';
        marks += ',';
        cols += quoted(table.columns[size_t(fv.column)].name);
        marks += '?';
        params.push_back(fv.value);
    }
    sql += '(' + cols + ") VALUES(" + marks + ')';
    Stmt s = c.prepare(sql);
    if (!s || !BindParameters(s.get(), params)) {
        err = LastSqlError(c);
        return false;
    }
    if (!stepDone(c, s.get(), err)) return false;
    newId = sqlite3_last_insert_rowid(c.db());
    return true;
}

bool UpdateRecord(Connection& c, const TableDesc& table, long long id, const RecordFields& f, bool& changed,
                  SqlError& err) {
    changed = false;
    std::string sql = "UPDATE " + quoted(table.name) + " SET ";
    std::vector<SqlValue> params;
    for (const FieldValue& fv : f.fields) {
        // A record read back carries the hash as null: writing it so keeps the stored one.
        if (fv.value.type == SqlValue::Type::Null && IsPasswordHashColumn(table, fv.column)) continue;
        if (!params.empty()) sql += ',';
        sql += quoted(table.columns[size_t(fv.column)].name) + "=?";
        params.push_back(fv.value);
    }
    if (params.empty()) return true;
    sql += " WHERE ID=?";
    params.push_back(SqlValue::integer(id));
    Stmt s = c.prepare(sql);
    if (!s || !BindParameters(s.get(), params)) {
        err = LastSqlError(c);
        return false;
    }
    if (!stepDone(c, s.get(), err)) return false;
    changed = sqlite3_changes(c.db()) > 0;
    return true;
}

bool DeleteRecord(Connection& c, int tableIndex, long long id, bool& existed, SqlError& err) {
    const auto& tables = ModelTables();
    const TableDesc& table = tables[size_t(tableIndex)];
    Stmt s = c.prepare("DELETE FROM " + quoted(table.name) + " WHERE ID=?");
    if (!s) {
        err = LastSqlError(c);
        return false;
    }
    sqlite3_bind_int64(s.get(), 1, id);
    if (!stepDone(c, s.get(), err)) return false;
    existed = sqlite3_changes(c.db()) > 0;
    if (!existed) return true;
    // References to the deleted row become 0, not dangling, as the reference server does.
    for (const TableDesc& other : tables) {
        for (const ColumnDesc& col : other.columns) {
            if (col.kind != FieldKind::Reference || col.references.compare(table.name, Qt::CaseInsensitive) != 0)
                continue;
            Stmt u = c.prepare("UPDATE " + quoted(other.name) + " SET " + quoted(col.name) + "=0 WHERE " +
                               quoted(col.name) + "=?");
            if (!u) {
                err = LastSqlError(c);
                return false;
            }
            sqlite3_bind_int64(u.get(), 1, id);
            if (!stepDone(c, u.get(), err)) return false;
        }
    }
    return true;
}

std::string SelectAllFieldsSql(const TableDesc& table) {
    std::string sql = "SELECT ID";
    for (const ColumnDesc& col : table.columns)
        if (col.kind != FieldKind::Blob) sql += "," + quoted(col.name);
    return sql + " FROM " + quoted(table.name);
}

} // namespace orvista::server
