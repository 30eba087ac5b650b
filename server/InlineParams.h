#pragma once
// The framework's inline parameters: ":(value):" in SQL text becomes "?" and a bound value.
#include <sqlite3.h>

#include <string>
#include <string_view>
#include <vector>

namespace orvista::server {

struct SqlValue {
    enum class Type { Null, Integer, Double, Text, Blob };
    Type type = Type::Null;
    long long i = 0;
    double d = 0;
    std::string s; // text or blob bytes

    static SqlValue null() { return {}; }
    static SqlValue integer(long long v) {
        SqlValue x;
        x.type = Type::Integer;
        x.i = v;
        return x;
    }
    static SqlValue real(double v) {
        SqlValue x;
        x.type = Type::Double;
        x.d = v;
        return x;
    }
    static SqlValue text(std::string v) {
        SqlValue x;
        x.type = Type::Text;
        x.s = std::move(v);
        return x;
    }
    static SqlValue blob(std::string v) {
        SqlValue x;
        x.type = Type::Blob;
        x.s = std::move(v);
        return x;
    }
    bool operator==(const SqlValue&) const = default;
};

struct InlineSql {
    std::string sql;              // with "?" in place of each ":(…):"
    std::vector<SqlValue> params; // in order
};

// When any parameter cannot be read, the statement is returned as written with no parameters:
// SQLite then reports the error, as the reference does.
InlineSql ExtractInlineParameters(std::string_view sql);

// Binds params to stmt from index 1; false when SQLite refuses one.
bool BindParameters(sqlite3_stmt* stmt, const std::vector<SqlValue>& params);

// Reads one SQL-literal-like value as the inline syntax allows ('…', "…", a number or null);
// used for "where" and "set" values too. Returns false if text is not exactly one value.
bool ParseInlineValue(std::string_view text, SqlValue& value);

} // namespace orvista::server
