#include "History.h"

#include <QDateTime>

#include <cstring>
#include <strings.h>
#include <utility>
#include <vector>

#include "Records.h"
#include "model/Model.h"

namespace orvista::server {

namespace {

const char* const kKeptTables[] = {TSQLRecs::TableName, TSQLRecsLS::TableName, TSQLVrach::TableName,
                                   TSQLOptions::TableName};
constexpr const char* kWriterFunction = "orvista_history_writer";
constexpr const char* kHistoryIndex = "IndexHistoryRow";

std::string historyTriggerName(const char* table, bool update) {
    return std::string("History_") + (update ? "update_" : "delete_") + table;
}

bool equalsAny(const char* name, const std::vector<std::string>& names) {
    if (!name) return false;
    for (const std::string& n : names)
        if (strcasecmp(n.c_str(), name) == 0) return true;
    return false;
}

const std::vector<std::string>& historyTriggerNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (const char* t : kKeptTables)
            for (bool update : {true, false})
                v.push_back(historyTriggerName(t, update));
        return v;
    }();
    return names;
}

void writerFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    const auto* c = static_cast<const Connection*>(sqlite3_user_data(context));
    const HistoryWriter& w = c->historyWriter;
    switch (argc == 1 ? sqlite3_value_int(argv[0]) : -1) {
    case 0:
        sqlite3_result_text(context, w.login.data(), int(w.login.size()), SQLITE_TRANSIENT);
        return;
    case 1:
        sqlite3_result_int64(context, w.orgId);
        return;
    case 2: {
        // Writes of the server's own carry no time of a request.
        const std::string at = w.changedAt.empty() ? HistoryTimeNow() : w.changedAt;
        sqlite3_result_text(context, at.data(), int(at.size()), SQLITE_TRANSIENT);
        return;
    }
    case 3: {
        const std::string& path = w.path.empty() ? std::string("server") : w.path;
        sqlite3_result_text(context, path.data(), int(path.size()), SQLITE_TRANSIENT);
        return;
    }
    default:
        sqlite3_result_error(context, "unknown history field", -1);
    }
}

struct TableColumn {
    std::string name;
    bool blob = false;
};

// The columns the table has in the file (ID first), which may be fewer than the model's in an
// older register: a trigger naming a missing column would fail every update of the table.
bool columnsOf(Connection& c, const char* table, std::vector<TableColumn>& out) {
    out.clear();
    Stmt s = c.prepare(std::string("PRAGMA table_info(\"") + table + "\")");
    if (!s) return false;
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 1));
        const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 2));
        out.push_back({name ? name : "", type && strcasecmp(type, "BLOB") == 0});
    }
    return rc == SQLITE_DONE && !out.empty();
}

std::string quoted(const std::string& name) {
    return '"' + name + '"';
}

// The row before the change as one JSON object. A blob goes in as hex (JSON holds no blobs):
// one the Admin group's SQL put into a text column must not make the row unchangeable.
std::string previousJson(const std::vector<TableColumn>& columns) {
    std::string s = "json_object(";
    for (size_t i = 0; i < columns.size(); ++i) {
        const std::string old = "OLD." + quoted(columns[i].name);
        if (i) s += ',';
        s += '\'' + columns[i].name + "',";
        s += columns[i].blob ? "hex(" + old + ')'
                             : "iif(typeof(" + old + ")='blob',hex(" + old + ")," + old + ')';
    }
    return s + ')';
}

std::string triggerSql(const char* table, const std::vector<TableColumn>& columns, bool update) {
    std::string sql = "CREATE TRIGGER " + quoted(historyTriggerName(table, update)) + " AFTER " +
                      (update ? "UPDATE" : "DELETE") + " ON " + quoted(table);
    if (update) {
        // Only a change is history: a card saved as it was read writes no row. Binary, since the
        // text columns compare without case.
        sql += " WHEN ";
        for (size_t i = 0; i < columns.size(); ++i) {
            const std::string col = quoted(columns[i].name);
            if (i) sql += " OR ";
            sql += "OLD." + col + " IS NOT NEW." + col + " COLLATE BINARY";
        }
    }
    const std::string w = std::string(kWriterFunction);
    sql += std::string(" BEGIN INSERT INTO ") + quoted(kHistoryTable) +
           "(TableName,RowID,Action,Login,OrgID,ChangedAt,Path,Previous) VALUES('" + table + "',OLD.ID,'" +
           (update ? "update" : "delete") + "'," + w + "(0)," + w + "(1)," + w + "(2)," + w + "(3)," +
           previousJson(columns) + "); END";
    return sql;
}

// The stored text of a schema object; empty when there is none.
std::string storedSql(Connection& c, const std::string& name) {
    Stmt s = c.prepare("SELECT sql FROM sqlite_master WHERE name=?");
    if (!s) return {};
    sqlite3_bind_text(s.get(), 1, name.data(), int(name.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(s.get()) != SQLITE_ROW) return {};
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
    return text ? text : "";
}

bool tableExists(Connection& c, const char* table) {
    Stmt s = c.prepare("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?");
    if (!s) return false;
    sqlite3_bind_text(s.get(), 1, table, -1, SQLITE_STATIC);
    return sqlite3_step(s.get()) == SQLITE_ROW;
}

bool bindText(sqlite3_stmt* s, int i, const std::string& v) {
    return sqlite3_bind_text(s, i, v.data(), int(v.size()), SQLITE_TRANSIENT) == SQLITE_OK;
}

RestoreOutcome restoreFailure(Connection& c) {
    return {500, "Восстановление не выполнено: " + c.lastError(), 0};
}

// Puts the row of history row historyId back into table as it was, under its own ID, and
// writes its "restore" row.
bool restoreRow(Connection& c, const char* table, long long historyId) {
    std::vector<TableColumn> columns;
    if (!columnsOf(c, table, columns)) return false;
    std::string names = "ID", values = "h.RowID";
    for (const TableColumn& col : columns) {
        if (strcasecmp(col.name.c_str(), "ID") == 0) continue;
        names += ',' + quoted(col.name);
        values += ",json_extract(h.Previous,'$." + quoted(col.name) + "')";
    }
    Stmt insert = c.prepare("INSERT INTO " + quoted(table) + '(' + names + ") SELECT " + values + " FROM " +
                            quoted(kHistoryTable) + " h WHERE h.ID=?");
    if (!insert) return false;
    sqlite3_bind_int64(insert.get(), 1, historyId);
    if (sqlite3_step(insert.get()) != SQLITE_DONE || sqlite3_changes(c.db()) != 1) return false;
    const HistoryWriter& w = c.historyWriter;
    Stmt note = c.prepare(std::string("INSERT INTO ") + quoted(kHistoryTable) +
                          "(TableName,RowID,Action,Login,OrgID,ChangedAt,Path,Previous) SELECT "
                          "TableName,RowID,'restore',?,?,?,?,Previous FROM " +
                          quoted(kHistoryTable) + " WHERE ID=?");
    if (!note || !bindText(note.get(), 1, w.login) ||
        sqlite3_bind_int64(note.get(), 2, w.orgId) != SQLITE_OK ||
        !bindText(note.get(), 3, w.changedAt.empty() ? HistoryTimeNow() : w.changedAt) ||
        !bindText(note.get(), 4, w.path.empty() ? std::string("restore") : w.path))
        return false;
    sqlite3_bind_int64(note.get(), 5, historyId);
    return sqlite3_step(note.get()) == SQLITE_DONE;
}

// The IDs a statement of one or two integer parameters selects; false when it fails.
bool selectIds(Connection& c, const std::string& sql, long long a, long long b, std::vector<long long>& ids) {
    Stmt s = c.prepare(sql);
    if (!s) return false;
    sqlite3_bind_int64(s.get(), 1, a);
    if (sqlite3_bind_parameter_count(s.get()) > 1) sqlite3_bind_int64(s.get(), 2, b);
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW)
        ids.push_back(sqlite3_column_int64(s.get(), 0));
    return rc == SQLITE_DONE;
}

} // namespace

bool IsHistoryTableName(const char* name) {
    return name && strcasecmp(name, kHistoryTable) == 0;
}

bool IsHistoryKeptTable(const char* name) {
    if (!name) return false;
    for (const char* t : kKeptTables)
        if (strcasecmp(t, name) == 0) return true;
    return false;
}

bool IsHistoryTrigger(const char* name) {
    return equalsAny(name, historyTriggerNames());
}

bool IsHistoryName(const char* name) {
    return name && strncasecmp(name, kHistoryTable, strlen(kHistoryTable)) == 0;
}

bool IsHistoryTriggerFunction(const char* name) {
    return name && (strcasecmp(name, kWriterFunction) == 0 || strcasecmp(name, "json_object") == 0);
}

std::string HistoryTimeNow() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")).toStdString();
}

bool PrepareHistoryConnection(Connection& c) {
    // Innocuous: it reads what the server set and changes nothing, so a trigger may call it
    // even where the schema is not trusted.
    return sqlite3_create_function_v2(c.db(), kWriterFunction, 1, SQLITE_UTF8 | SQLITE_INNOCUOUS, &c,
                                      writerFunction, nullptr, nullptr, nullptr) == SQLITE_OK &&
           // A REPLACE deletes the row in its way through the delete triggers only so.
           c.exec("PRAGMA recursive_triggers=ON");
}

bool InstallHistory(Store& store, Connection& c, QString* error) {
    std::vector<std::pair<std::string, std::string>> wanted; // name, creating statement
    if (storedSql(c, kHistoryTable).empty())
        wanted.emplace_back(kHistoryTable, std::string("CREATE TABLE ") + quoted(kHistoryTable) +
                                               "(ID INTEGER PRIMARY KEY, TableName TEXT, RowID INTEGER, "
                                               "Action TEXT, Login TEXT, OrgID INTEGER, ChangedAt TEXT, Path "
                                               "TEXT, Previous TEXT)");
    // A record's history, and its last deletion, are found by table and row.
    if (storedSql(c, kHistoryIndex).empty())
        wanted.emplace_back(kHistoryIndex, std::string("CREATE INDEX ") + quoted(kHistoryIndex) + " ON " +
                                               quoted(kHistoryTable) + "(TableName,RowID)");
    std::vector<TableColumn> columns;
    for (const char* table : kKeptTables) {
        if (!tableExists(c, table)) continue;
        if (!columnsOf(c, table, columns)) {
            if (error) *error = QStringLiteral("cannot read the columns of %1").arg(QLatin1String(table));
            return false;
        }
        for (bool update : {true, false}) {
            std::string sql = triggerSql(table, columns, update);
            std::string name = historyTriggerName(table, update);
            if (storedSql(c, name) != sql) wanted.emplace_back(std::move(name), std::move(sql));
        }
    }
    if (wanted.empty()) return true;
    const bool ok = WriteTransaction(store, c, [&] {
        for (const auto& [name, sql] : wanted) {
            if (name.rfind("History_", 0) == 0 && !c.exec(("DROP TRIGGER IF EXISTS " + quoted(name)).c_str()))
                return false;
            if (!c.exec(sql.c_str())) return false;
        }
        return true;
    });
    if (!ok && error)
        *error = QStringLiteral("cannot create the history of changes: %1")
                     .arg(QString::fromStdString(c.lastError()));
    return ok;
}

RestoreOutcome RestoreDeletedRecord(Connection& c, long long id) {
    struct Maintenance {
        Connection& c;
        explicit Maintenance(Connection& conn) : c(conn) { c.historyMaintenance = true; }
        ~Maintenance() { c.historyMaintenance = false; }
    } maintenance(c);
    const std::string number = std::to_string(id);
    const std::string history = quoted(kHistoryTable);
    const std::string recs = quoted(TSQLRecs::TableName), lines = quoted(TSQLRecsLS::TableName);
    {
        Stmt s = c.prepare("SELECT 1 FROM " + recs + " WHERE ID=?");
        if (!s) return restoreFailure(c);
        sqlite3_bind_int64(s.get(), 1, id);
        const int rc = sqlite3_step(s.get());
        if (rc == SQLITE_ROW)
            return {409, "Запись № " + number + " существует: восстановление заменило бы её", 0};
        if (rc != SQLITE_DONE) return restoreFailure(c);
    }
    long long deletion = 0;
    {
        Stmt s =
            c.prepare("SELECT ID FROM " + history +
                      " WHERE TableName='Recs' AND RowID=? AND Action='delete' ORDER BY ID DESC LIMIT 1");
        if (!s) return restoreFailure(c);
        sqlite3_bind_int64(s.get(), 1, id);
        const int rc = sqlite3_step(s.get());
        if (rc == SQLITE_DONE)
            return {404, "В истории нет удаления записи № " + number + ": восстанавливать нечего", 0};
        if (rc != SQLITE_ROW) return restoreFailure(c);
        deletion = sqlite3_column_int64(s.get(), 0);
    }
    if (!restoreRow(c, TSQLRecs::TableName, deletion)) return restoreFailure(c);
    RestoreOutcome done{200, {}, 0};
    // Lines deleted while they were the record's, each by its last deletion, unless one of that
    // ID exists again.
    std::vector<long long> deleted;
    if (!selectIds(c,
                   "SELECT h.ID FROM " + history +
                       " h WHERE h.TableName='RecsLS' AND h.Action='delete' AND "
                       "json_extract(h.Previous,'$.Source')=?1 AND h.ID=(SELECT max(ID) FROM " +
                       history + " WHERE TableName='RecsLS' AND RowID=h.RowID AND Action='delete') AND NOT " +
                       "EXISTS(SELECT 1 FROM " + lines + " WHERE ID=h.RowID) ORDER BY h.ID",
                   id, 0, deleted))
        return restoreFailure(c);
    for (long long h : deleted) {
        if (!restoreRow(c, TSQLRecsLS::TableName, h)) return restoreFailure(c);
        ++done.lines;
    }
    // Lines the record's deletion detached (their Source set to 0), still detached.
    std::vector<long long> detached;
    if (!selectIds(c,
                   "SELECT DISTINCT l.ID FROM " + history + " h JOIN " + lines +
                       " l ON l.ID=h.RowID WHERE h.TableName='RecsLS' AND h.Action='update' AND "
                       "json_extract(h.Previous,'$.Source')=?1 AND h.ID>?2 AND l.Source=0",
                   id, deletion, detached))
        return restoreFailure(c);
    for (long long line : detached) {
        Stmt s = c.prepare("UPDATE " + lines + " SET Source=? WHERE ID=? AND Source=0");
        if (!s) return restoreFailure(c);
        sqlite3_bind_int64(s.get(), 1, id);
        sqlite3_bind_int64(s.get(), 2, line);
        if (sqlite3_step(s.get()) != SQLITE_DONE) return restoreFailure(c);
        ++done.lines;
    }
    return done;
}

} // namespace orvista::server
