#include "Records.h"

#include <QCryptographicHash>
#include <QHash>
#include <QVariant>

#include <functional>

#include "JsonWriter.h"
#include "model/Model.h"

namespace orvista::server {

std::string QuotedName(const QString& name) {
    return '"' + name.toStdString() + '"';
}

namespace {

bool isIdName(const QString& key) {
    return key.compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0 ||
           key.compare(QLatin1String("RowID"), Qt::CaseInsensitive) == 0;
}

// Column names as the model spells them, looked up by hash; other spellings the slow way.
int columnIndex(const TableDesc& table, const QString& key) {
    static const std::vector<QHash<QString, int>> byName = [] {
        std::vector<QHash<QString, int>> maps;
        for (const TableDesc& t : ModelTables()) {
            QHash<QString, int> m;
            for (size_t i = 0; i < t.columns.size(); ++i)
                m.insert(t.columns[i].name, int(i));
            maps.push_back(std::move(m));
        }
        return maps;
    }();
    const auto& tables = ModelTables();
    if (std::less_equal<>()(tables.data(), &table) && std::less<>()(&table, tables.data() + tables.size())) {
        const auto& m = byName[size_t(&table - tables.data())];
        const auto it = m.constFind(key);
        if (it != m.constEnd()) return *it;
    }
    return table.indexOf(key);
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
           table.columns[size_t(column)].name.compare(QLatin1String("PasswordHashHexa"),
                                                      Qt::CaseInsensitive) == 0;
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
            return SqlValue::text(integral ? std::to_string(var.toLongLong())
                                           : QString::number(v.toDouble()).toStdString());
        return integral ? SqlValue::integer(var.toLongLong()) : SqlValue::real(v.toDouble());
    }
    // A string.
    const QString s = v.toString();
    // The marks of a blob and a date belong to inline parameters and blob fields; a text kept
    // with one would be read as a blob or a date by every look-up of it.
    if (column.kind != FieldKind::Blob && (s.startsWith(QChar(0xFFF0)) || s.startsWith(QChar(0xFFF1)))) {
        ok = false;
        return {};
    }
    switch (column.kind) {
    case FieldKind::DateTime:
        // Stored without milliseconds and with the date-only form for midnight, as the reference does.
        if (const auto dt = TDateTime::fromIso(s)) return SqlValue::text(dt->toIso().toStdString());
        return SqlValue::text(s.toStdString());
    case FieldKind::Blob: {
        static const QString marker = QString(QChar(0xFFF0));
        if (!s.startsWith(marker)) break;
        const auto decoded =
            QByteArray::fromBase64Encoding(s.mid(1).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) break;
        return SqlValue::blob((*decoded).toStdString());
    }
    case FieldKind::Text:
        return SqlValue::text(s.toStdString());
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
    out.fields.reserve(size_t(object.size()));
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        if (isIdName(key)) {
            long long id = 0;
            if (!ReadJsonId(it.value(), id)) return false;
            out.id = id;
            continue;
        }
        const int col = columnIndex(table, key);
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

sqlite3_stmt* StatementCache::get(const std::string& sql) {
    const auto it = m_stmts.find(sql);
    if (it != m_stmts.end()) {
        sqlite3_reset(it->second.get());
        sqlite3_clear_bindings(it->second.get());
        return it->second.get();
    }
    Stmt s = m_c.prepare(sql);
    if (!s) return nullptr;
    return m_stmts.emplace(sql, std::move(s)).first->second.get();
}

namespace {

// One statement for the row: the cache's, or a fresh one kept in own.
sqlite3_stmt* statementFor(Connection& c, const std::string& sql, StatementCache* cache, Stmt& own) {
    if (cache) return cache->get(sql);
    own = c.prepare(sql);
    return own.get();
}

bool bindValue(sqlite3_stmt* s, int i, const SqlValue& v) {
    switch (v.type) {
    case SqlValue::Type::Null:
        return sqlite3_bind_null(s, i) == SQLITE_OK;
    case SqlValue::Type::Integer:
        return sqlite3_bind_int64(s, i, v.i) == SQLITE_OK;
    case SqlValue::Type::Double:
        return sqlite3_bind_double(s, i, v.d) == SQLITE_OK;
    // The values outlive the step: no copy.
    case SqlValue::Type::Text:
        return sqlite3_bind_text(s, i, v.s.data(), int(v.s.size()), SQLITE_STATIC) == SQLITE_OK;
    case SqlValue::Type::Blob:
        return sqlite3_bind_blob(s, i, v.s.data(), int(v.s.size()), SQLITE_STATIC) == SQLITE_OK;
    }
    return false;
}

} // namespace

bool InsertRecord(Connection& c, const TableDesc& table, const RecordFields& f, long long& newId,
                  SqlError& err, StatementCache* cache) {
    std::string sql = "INSERT INTO " + QuotedName(table.name);
    std::string cols = "ID", marks;
    if (f.id) {
        marks = "?";
    } else {
        // The next ID after the highest, 1 in an empty table. When the highest possible ID is
        // taken (SQLite alone would pick random IDs), the next after the highest below it; only
        // when that one is taken too, the first free one from 1 up, found by walking the IDs.
        const std::string t = QuotedName(table.name), last = "9223372036854775807";
        marks = "(SELECT CASE WHEN m IS NULL THEN 1 WHEN m<" + last +
                " THEN m+1 ELSE (SELECT CASE WHEN n IS NULL THEN 1 WHEN n<" + last +
                "-1 THEN n+1 WHEN NOT EXISTS(SELECT 1 FROM " + t +
                " WHERE ID=1) THEN 1 ELSE (SELECT a.ID+1 FROM " + t + " a WHERE a.ID<" + last +
                " AND NOT EXISTS(SELECT 1 FROM " + t +
                " b WHERE b.ID=a.ID+1) ORDER BY a.ID LIMIT 1) END FROM (SELECT max(ID) AS n FROM " + t +
                " WHERE ID<" + last + ")) END FROM (SELECT max(ID) AS m FROM " + t + "))";
    }
    for (const auto& fv : f.fields) {
        cols += ',';
        marks += ',';
        cols += QuotedName(table.columns[size_t(fv.column)].name);
        marks += '?';
    }
    sql += '(' + cols + ") VALUES(" + marks + ')';
    Stmt own;
    sqlite3_stmt* s = statementFor(c, sql, cache, own);
    bool bound = s != nullptr;
    int i = 1;
    if (bound && f.id) bound = sqlite3_bind_int64(s, i++, *f.id) == SQLITE_OK;
    for (const auto& fv : f.fields) {
        if (!bound) break;
        bound = bindValue(s, i++, fv.value);
    }
    if (!bound) {
        err = LastSqlError(c);
        return false;
    }
    if (!stepDone(c, s, err)) return false;
    newId = sqlite3_last_insert_rowid(c.db());
    return true;
}

bool UpdateRecord(Connection& c, const TableDesc& table, long long id, const RecordFields& f, bool& changed,
                  SqlError& err, StatementCache* cache) {
    changed = false;
    std::string sql = "UPDATE " + QuotedName(table.name) + " SET ";
    std::vector<const FieldValue*> written;
    for (const FieldValue& fv : f.fields) {
        // A record read back carries the hash as null: writing it so keeps the stored one.
        if (fv.value.type == SqlValue::Type::Null && IsPasswordHashColumn(table, fv.column)) continue;
        if (!written.empty()) sql += ',';
        sql += QuotedName(table.columns[size_t(fv.column)].name) + "=?";
        written.push_back(&fv);
    }
    if (written.empty()) return true;
    sql += " WHERE ID=?";
    Stmt own;
    sqlite3_stmt* s = statementFor(c, sql, cache, own);
    bool bound = s != nullptr;
    int i = 1;
    for (const FieldValue* fv : written) {
        if (!bound) break;
        bound = bindValue(s, i++, fv->value);
    }
    if (bound) bound = sqlite3_bind_int64(s, i, id) == SQLITE_OK;
    if (!bound) {
        err = LastSqlError(c);
        return false;
    }
    if (!stepDone(c, s, err)) return false;
    changed = sqlite3_changes(c.db()) > 0;
    return true;
}

bool DeleteRecord(Connection& c, int tableIndex, long long id, bool& existed, SqlError& err) {
    const auto& tables = ModelTables();
    const TableDesc& table = tables[size_t(tableIndex)];
    Stmt s = c.prepare("DELETE FROM " + QuotedName(table.name) + " WHERE ID=?");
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
            if (col.kind != FieldKind::Reference ||
                col.references.compare(table.name, Qt::CaseInsensitive) != 0)
                continue;
            Stmt u = c.prepare("UPDATE " + QuotedName(other.name) + " SET " + QuotedName(col.name) +
                               "=0 WHERE " + QuotedName(col.name) + "=?");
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
        if (col.kind != FieldKind::Blob) {
            // Appended, not "," + …: GCC 12 warns falsely on that once inlined (-Wrestrict, its bug 105329).
            sql += ',';
            sql += QuotedName(col.name);
        }
    return sql + " FROM " + QuotedName(table.name);
}

int ReadRecordJson(Connection& c, const TableDesc& table, long long id, ReadCheck* check, std::string& out) {
    Stmt s = c.prepare(SelectAllFieldsSql(table) + " WHERE ID=?", check);
    if (!s) return SQLITE_ERROR;
    sqlite3_bind_int64(s.get(), 1, id);
    const int rc = sqlite3_step(s.get());
    if (rc != SQLITE_ROW) return rc;
    out.push_back('{');
    const int n = sqlite3_column_count(s.get());
    for (int i = 0; i < n; ++i) {
        if (i) out.push_back(',');
        Json::appendString(out, Json::answerColumnName(sqlite3_column_name(s.get(), i)));
        out.push_back(':');
        Json::appendColumn(out, s.get(), i);
    }
    out.push_back('}');
    return SQLITE_ROW;
}

std::string RowVersion(std::string_view recordJson) {
    const QByteArray hash = QCryptographicHash::hash(
        QByteArrayView(recordJson.data(), qsizetype(recordJson.size())), QCryptographicHash::Sha256);
    return hash.left(16).toHex().toStdString();
}

} // namespace orvista::server
