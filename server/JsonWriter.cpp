/*
 * Appends JSON text to an output buffer: strings, numbers, blobs and SQLite result columns, along
 * with the small texts an HTTP answer needs. Each writer is a template needing only push_back and
 * append, and the public overloads apply it to a std::string or a JsonBuffer. appendColumn picks
 * the writer by the storage type of the value in the current row, so one column may print
 * differently from row to row. Nothing is cleared or separated here: commas and brackets between
 * values are up to the caller.
 */
#include "JsonWriter.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace orvista::server {

namespace Json {

namespace {
// Bytes that need an escape: '"', '\\' and the control characters.
constexpr bool needsEscape(unsigned char c) {
    return c < 0x20 || c == '"' || c == '\\';
}

const char kHex[] = "0123456789abcdef";

// Eight bytes at a time: true when any byte is below 0x20, '"' or '\\'.
inline bool wordNeedsEscape(uint64_t w) {
    // XOR turns the sought byte into zero, and subtracting one from zero sets its high bit. The "&
    // ~" terms drop bytes that had the high bit already, so UTF-8 such as 0xC3 does not trigger. A
    // borrow can spill into a neighbour only from a byte that truly matches, so the yes or no for
    // the whole word stays exact.
    constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    const uint64_t quote = w ^ (ones * '"'), backslash = w ^ (ones * '\\');
    const uint64_t below20 = (w - ones * 0x20) & ~w;
    const uint64_t zq = (quote - ones) & ~quote, zb = (backslash - ones) & ~backslash;
    return ((below20 | zq | zb) & highs) != 0;
}

// Copies clean stretches in one append and stops only at bytes that need an escape; UTF-8 passes
// through unchanged.
template <class Out> void appendStringT(Out& out, std::string_view text) {
    out.push_back('"');
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const char* run = p;
        while (end - p >= 8) {
            uint64_t w;
            // memcpy because p may be unaligned; byte order does not matter, as only "any byte" is
            // asked.
            std::memcpy(&w, p, 8);
            if (wordNeedsEscape(w)) break;
            p += 8;
        }
        // Finds the exact byte within the word that stopped the fast loop, and handles the last
        // bytes when fewer than eight remain.
        while (p < end && !needsEscape(static_cast<unsigned char>(*p)))
            ++p;
        if (p > run) out.append(run, size_t(p - run));
        if (p == end) break;
        const unsigned char c = static_cast<unsigned char>(*p++);
        switch (c) {
        case '"':
            out.append("\\\"", 2);
            break;
        case '\\':
            out.append("\\\\", 2);
            break;
        case '\n':
            out.append("\\n", 2);
            break;
        case '\r':
            out.append("\\r", 2);
            break;
        case '\t':
            out.append("\\t", 2);
            break;
        case '\b':
            out.append("\\b", 2);
            break;
        case '\f':
            out.append("\\f", 2);
            break;
        default: {
            const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
            out.append(esc, 6);
        }
        }
    }
    out.push_back('"');
}

template <class Out> void appendIntT(Out& out, long long v) {
    // The longest value, -9223372036854775808, takes 20 characters. Digits are filled in from the
    // end.
    char buf[24];
    char* e = buf + sizeof buf;
    char* p = e;
    // Negated as unsigned, since the smallest long long has no positive counterpart and negating
    // it signed would overflow.
    unsigned long long u =
        v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    // The body runs at least once, so 0 prints as "0".
    do {
        *--p = char('0' + u % 10);
        u /= 10;
    } while (u);
    if (v < 0) *--p = '-';
    out.append(p, size_t(e - p));
}

template <class Out> void appendDoubleT(Out& out, double v) {
    // JSON has no form for NaN or infinity.
    if (!std::isfinite(v)) {
        out.append("null");
        return;
    }
    // Whole values print without a fraction: 3.0 gives 3. The bound also keeps the cast within
    // long long; 1e15 itself goes on and prints as 1E15.
    if (v == std::floor(v) && std::fabs(v) < 1e15) {
        appendIntT(out, static_cast<long long>(v));
        return;
    }
    char buf[40];
    // Fifteen digits hide binary rounding: 0.1 + 0.2 prints as 0.3.
    std::snprintf(buf, sizeof buf, "%.15g", v);
    // "1e+301" -> "1E301", "1e-07" -> "1E-7", as the framework prints exponents.
    std::string s(buf);
    const auto e = s.find('e');
    if (e != std::string::npos) {
        std::string mant = s.substr(0, e);
        std::string exp = s.substr(e + 1);
        bool neg = false;
        size_t k = 0;
        if (k < exp.size() && (exp[k] == '+' || exp[k] == '-')) neg = exp[k++] == '-';
        // Stops one short of the end, so an exponent always keeps its last digit.
        while (k + 1 < exp.size() && exp[k] == '0')
            ++k;
        s = mant + 'E' + (neg ? "-" : "") + exp.substr(k);
    }
    out.append(s.data(), s.size());
}

// Writes the marker and base64 that readValue in InlineParams.cpp turns back into a blob. Size 0
// gives the marker alone and never touches data, which SQLite returns as null for an empty blob.
template <class Out> void appendBlobT(Out& out, const void* data, int size) {
    static const char b64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    out.append("\"\xEF\xBF\xB0");
    const auto* p = static_cast<const unsigned char*>(data);
    int i = 0;
    for (; i + 2 < size; i += 3) {
        const unsigned v = unsigned(p[i]) << 16 | unsigned(p[i + 1]) << 8 | p[i + 2];
        const char q[4] = {b64[v >> 18], b64[(v >> 12) & 63], b64[(v >> 6) & 63], b64[v & 63]};
        out.append(q, 4);
    }
    if (i < size) {
        unsigned v = unsigned(p[i]) << 16;
        if (i + 1 < size) v |= unsigned(p[i + 1]) << 8;
        // One byte left gives two characters and "==", two give three and "=": "M" becomes TQ==,
        // "Ma" becomes TWE=.
        const char q[4] = {b64[v >> 18], b64[(v >> 12) & 63], i + 1 < size ? b64[(v >> 6) & 63] : '=', '='};
        out.append(q, 4);
    }
    out.push_back('"');
}

template <class Out> void appendColumnT(Out& out, sqlite3_stmt* stmt, int i) {
    switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
        appendIntT(out, sqlite3_column_int64(stmt, i));
        break;
    case SQLITE_FLOAT:
        appendDoubleT(out, sqlite3_column_double(stmt, i));
        break;
    case SQLITE_TEXT: {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        appendStringT(out, std::string_view(t, size_t(sqlite3_column_bytes(stmt, i))));
        break;
    }
    case SQLITE_BLOB: {
        const void* b = sqlite3_column_blob(stmt, i);
        appendBlobT(out, b, sqlite3_column_bytes(stmt, i));
        break;
    }
    default:
        out.append("null", 4);
    }
}

} // namespace

void appendString(std::string& out, std::string_view text) {
    appendStringT(out, text);
}
void appendString(JsonBuffer& out, std::string_view text) {
    appendStringT(out, text);
}
void appendInt(std::string& out, long long v) {
    appendIntT(out, v);
}
void appendInt(JsonBuffer& out, long long v) {
    appendIntT(out, v);
}
void appendDouble(std::string& out, double v) {
    appendDoubleT(out, v);
}
void appendBlobAsString(std::string& out, const void* data, int size) {
    appendBlobT(out, data, size);
}
void appendColumn(std::string& out, sqlite3_stmt* stmt, int i) {
    appendColumnT(out, stmt, i);
}
void appendColumn(JsonBuffer& out, sqlite3_stmt* stmt, int i) {
    appendColumnT(out, stmt, i);
}

// Returns string literals, so the caller must not free them; a status not listed gives "Error".
const char* reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 406:
        return "Not Acceptable";
    case 408:
        return "Request Time-out";
    case 413:
        return "Payload Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    default:
        return "Error";
    }
}

// The text goes through appendString, so quotes and line breaks in a message cannot break the
// JSON.
std::string errorBody(int status, std::string_view text) {
    std::string out = "{\r\n\"errorCode\":";
    appendInt(out, status);
    out.append(",\r\n\"errorText\":");
    appendString(out, text);
    out.append("\r\n}");
    return out;
}

// The steps build on each other: "Recs.RowID" in quotes loses the quotes, then the prefix, and
// then becomes ID. A null name gives an empty string.
std::string answerColumnName(const char* sqliteName) {
    if (!sqliteName) return {};
    std::string_view n(sqliteName);
    // A column the read check blanked keeps its source text, quotes included.
    if (n.size() >= 2 && ((n.front() == '"' && n.back() == '"') || (n.front() == '`' && n.back() == '`') ||
                          (n.front() == '[' && n.back() == ']')))
        n = n.substr(1, n.size() - 2);
    // A qualified plain column ("Recs.Fam") loses its prefix; an expression keeps its text.
    const auto dot = n.rfind('.');
    // The last dot counts, so main.Recs.Fam gives Fam.
    if (dot != std::string_view::npos && n.find('(') == std::string_view::npos &&
        n.find(' ') == std::string_view::npos)
        n = n.substr(dot + 1);
    if (n.size() == 5 && strncasecmp(n.data(), "rowid", 5) == 0) return "ID";
    return std::string(n);
}

} // namespace Json

} // namespace orvista::server
