#pragma once
// Rows of the model's tables read from request JSON and written to SQLite.
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "InlineParams.h"
#include "Store.h"
#include "model/Record.h"

namespace orvista::server {

struct FieldValue {
    int column; // index in TableDesc::columns
    SqlValue value;
};

struct RecordFields {
    std::optional<long long> id; // "ID" or "RowID" in the object
    std::vector<FieldValue> fields;
};

struct SqlError {
    int code = 0;
    int extendedCode = 0;
    std::string message;
};

// User.PasswordHashHexa: never read back by a client, kept when an update sends it as null.
// A column or table name as SQLite quotes it.
std::string QuotedName(const QString& name);

bool IsPasswordHashColumn(const TableDesc& table, int column);

// Which IDs exist: 1 … 2^63−1, written as decimal digits only (URIs, JSON strings).
bool ParseId(std::string_view text, long long& id);
// An ID in a request body: a JSON integer or a string ParseId takes.
bool ReadJsonId(const QJsonValue& v, long long& id);

// Reads {"Field":value,…}; false on an unknown field or a value a column cannot take.
bool ParseRecordObject(const TableDesc& table, const QJsonObject& object, RecordFields& out);
// Reads the batch "SIMPLE" form: every non-blob field in declaration order.
bool ParseSimpleArray(const TableDesc& table, const QJsonArray& values, RecordFields& out);
SqlValue ValueForColumn(const ColumnDesc& column, const QJsonValue& v, bool& ok);

// Statements prepared once and run again for every row of the same shape (a batch), on one
// connection.
class StatementCache {
  public:
    explicit StatementCache(Connection& c) : m_c(c) {}
    // Reset and unbound; null when SQLite refuses the text.
    sqlite3_stmt* get(const std::string& sql);

  private:
    Connection& m_c;
    std::unordered_map<std::string, Stmt> m_stmts;
};

// Each returns false with err filled on an SQLite failure. The caller holds the write lock.
// With cache set (for c), the statement is reused.
bool InsertRecord(Connection& c, const TableDesc& table, const RecordFields& f, long long& newId,
                  SqlError& err, StatementCache* cache = nullptr);
// changed = whether a row with that ID existed.
bool UpdateRecord(Connection& c, const TableDesc& table, long long id, const RecordFields& f, bool& changed,
                  SqlError& err, StatementCache* cache = nullptr);
// Deletes the row and sets every reference to it, in any table, to 0.
bool DeleteRecord(Connection& c, int tableIndex, long long id, bool& existed, SqlError& err);

SqlError LastSqlError(Connection& c);
// The record as GET root/T/id answers it (no blob fields); nullopt when missing.
std::string SelectAllFieldsSql(const TableDesc& table); // "SELECT ID,… FROM T"

// Row id of table as GET root/T/id answers it, into out. SQLITE_ROW when it was read,
// SQLITE_DONE when there is no such row, another code when the read failed (or check refused it).
int ReadRecordJson(Connection& c, const TableDesc& table, long long id, ReadCheck* check, std::string& out);
// The version of a row the conditional update compares: a hash of the row as ReadRecordJson
// writes it, in hex.
std::string RowVersion(std::string_view recordJson);

} // namespace orvista::server
