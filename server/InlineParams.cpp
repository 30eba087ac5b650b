/*
 * Lifts values written inside SQL text out of it, so that the statement runs with placeholders and
 * bound values. ExtractInlineParameters walks the text once: skipInert jumps over quoted text and
 * comments, readValue parses what follows each ":(", and the untouched stretches between are
 * copied. Values are collected in the order of their "?", which lets BindParameters number them by
 * position alone. ParseInlineValue runs the same reader over a lone value, so both accept one
 * syntax.
 */
#include "InlineParams.h"

#include <QByteArray>
#include <QString>

#include <cstdlib>

#include "model/DateTime.h"

namespace orvista::server {

namespace {

// Markers count only as the first three bytes of a quoted value, looked for once its doubled
// quotes are undone.
constexpr std::string_view kDateMarker = "\xEF\xBF\xB1"; // U+FFF1
constexpr std::string_view kBlobMarker = "\xEF\xBF\xB0"; // U+FFF0

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads a value at text[pos]; on success pos is just past it.
bool readValue(std::string_view text, size_t& pos, SqlValue& value) {
    // pos moves only on success; each failing path works on the copy p or returns first.
    if (pos >= text.size()) return false;
    const char c = text[pos];
    if (c == '\'' || c == '"') {
        std::string s;
        size_t p = pos + 1;
        for (;;) {
            if (p >= text.size()) return false;
            // A doubled quote stands for one: 'it''s' reads as it's. The other quote kind needs no
            // doubling.
            if (text[p] == c) {
                if (p + 1 < text.size() && text[p + 1] == c) {
                    s.push_back(c);
                    p += 2;
                    continue;
                }
                ++p;
                break;
            }
            s.push_back(text[p++]);
        }
        pos = p;
        if (s.starts_with(kDateMarker)) {
            const std::string iso = s.substr(kDateMarker.size());
            // The date is parsed and written again, so the bound text has the form toIso gives
            // whatever form came in.
            if (const auto dt = TDateTime::fromIso(QString::fromUtf8(iso.data(), qsizetype(iso.size())))) {
                value = SqlValue::text(dt->toIso().toStdString());
                return true;
            }
        } else if (s.starts_with(kBlobMarker)) {
            const QByteArray raw = QByteArray::fromStdString(s.substr(kBlobMarker.size()));
            // With this option one bad character fails the whole decode, so no partly decoded
            // bytes are bound.
            const auto decoded = QByteArray::fromBase64Encoding(raw, QByteArray::AbortOnBase64DecodingErrors);
            if (decoded) {
                value = SqlValue::blob((*decoded).toStdString());
                return true;
            }
        }
        // Marked values that did not parse also end here, as text with the marker still in front.
        value = SqlValue::text(std::move(s));
        return true;
    }
    // What follows the word is left to the callers: "nullx" stops at the x, and both of them
    // refuse it.
    if (text.substr(pos, 4) == "null" || text.substr(pos, 4) == "NULL") {
        pos += 4;
        value = SqlValue::null();
        return true;
    }
    size_t p = pos;
    if (p < text.size() && (text[p] == '-' || text[p] == '+')) ++p;
    const size_t digitsStart = p;
    while (p < text.size() && isDigit(text[p]))
        ++p;
    bool isFloat = false;
    if (p < text.size() && text[p] == '.') {
        isFloat = true;
        ++p;
        while (p < text.size() && isDigit(text[p]))
            ++p;
    }
    // At least one digit is required: "-" and "." are refused, while "5." and ".5" pass.
    if (p == digitsStart || (p == digitsStart + 1 && text[digitsStart] == '.')) return false;
    if (p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
        isFloat = true;
        ++p;
        if (p < text.size() && (text[p] == '-' || text[p] == '+')) ++p;
        const size_t expStart = p;
        while (p < text.size() && isDigit(text[p]))
            ++p;
        if (p == expStart) return false;
    }
    const std::string num(text.substr(pos, p - pos));
    if (!isFloat) {
        // strtoll reports overflow through errno but does not clear it, so an old error would look
        // like a new one. 9223372036854775808 overflows and becomes a real below.
        errno = 0;
        char* end = nullptr;
        const long long v = std::strtoll(num.c_str(), &end, 10);
        if (errno == 0 && end && *end == 0) {
            value = SqlValue::integer(v);
            pos = p;
            return true;
        }
    }
    value = SqlValue::real(std::strtod(num.c_str(), nullptr));
    pos = p;
    return true;
}

} // namespace

// Where SQL text that is not code ends: a quoted literal or name, or a comment starting at
// text[pos]; npos when none starts there. A marker inside such text is data, not a parameter.
size_t skipInert(std::string_view text, size_t pos) {
    // Reads without a bounds check, so pos must be below text.size().
    const char c = text[pos];
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
        const char close = c == '[' ? ']' : c;
        for (size_t p = pos + 1; p < text.size(); ++p) {
            if (text[p] != close) continue;
            // Brackets have no doubled form: the first ']' ends the name.
            if (close != ']' && p + 1 < text.size() && text[p + 1] == close) {
                ++p; // doubled: the quote itself
                continue;
            }
            return p + 1;
        }
        return text.size();
    }
    if (c == '-' && text.substr(pos, 2) == "--") {
        const size_t eol = text.find('\n', pos);
        return eol == std::string_view::npos ? text.size() : eol + 1;
    }
    if (c == '/' && text.substr(pos, 2) == "/*") {
        const size_t end = text.find("*/", pos + 2);
        return end == std::string_view::npos ? text.size() : end + 2;
    }
    return std::string_view::npos;
}

// "a=:(5): and b=:('x'):" gives "a=? and b=?" with the integer 5 and the text x.
InlineSql ExtractInlineParameters(std::string_view sql) {
    InlineSql out;
    size_t from = 0; // copied up to here
    for (size_t i = 0; i < sql.size();) {
        if (const size_t past = skipInert(sql, i); past != std::string_view::npos) {
            i = past;
            continue;
        }
        if (sql.substr(i, 2) != ":(") {
            ++i;
            continue;
        }
        size_t pos = i + 2;
        SqlValue v;
        // No spaces are allowed inside the marks: ":(5 ):" fails, because the value ends at the
        // space.
        if (!readValue(sql, pos, v) || sql.substr(pos, 2) != "):") return {std::string(sql), {}};
        out.sql.append(sql.substr(from, i - from));
        out.sql.push_back('?');
        out.params.push_back(std::move(v));
        from = i = pos + 2;
    }
    out.sql.append(sql.substr(from));
    return out;
}

// On false, value may already be overwritten: "5x" stores 5, then fails on the rest.
bool ParseInlineValue(std::string_view text, SqlValue& value) {
    size_t pos = 0;
    return readValue(text, pos, value) && pos == text.size();
}

bool BindParameters(sqlite3_stmt* stmt, const std::vector<SqlValue>& params) {
    int i = 1;
    for (const auto& p : params) {
        int rc = SQLITE_OK;
        switch (p.type) {
        case SqlValue::Type::Null:
            rc = sqlite3_bind_null(stmt, i);
            break;
        case SqlValue::Type::Integer:
            rc = sqlite3_bind_int64(stmt, i, p.i);
            break;
        case SqlValue::Type::Double:
            rc = sqlite3_bind_double(stmt, i, p.d);
            break;
        case SqlValue::Type::Text:
            // SQLITE_TRANSIENT makes SQLite copy the bytes, so params may be destroyed before the
            // statement runs.
            rc = sqlite3_bind_text(stmt, i, p.s.data(), int(p.s.size()), SQLITE_TRANSIENT);
            break;
        case SqlValue::Type::Blob:
            rc = sqlite3_bind_blob(stmt, i, p.s.data(), int(p.s.size()), SQLITE_TRANSIENT);
            break;
        }
        if (rc != SQLITE_OK) return false;
        ++i;
    }
    return true;
}

} // namespace orvista::server
