#include "SQLTable.h"

#include <cstring>
#include <simdjson.h>


namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool read4(const char* p, const char* end, unsigned& v) {
    if (end - p < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) {
        const int d = hexDigit(p[i]);
        if (d < 0) return false;
        v = v << 4 | unsigned(d);
    }
    return true;
}

// Resolves the escapes of a JSON string body in place; the result is never longer.
size_t unescapeInPlace(char* s, size_t n) {
    const char* in = static_cast<const char*>(std::memchr(s, '\\', n));
    if (!in) return n;
    const char* end = s + n;
    char* out = s + (in - s);
    while (in < end) {
        if (*in != '\\' || in + 1 >= end) {
            // Copy the plain run up to the next escape in one go.
            const char* next = static_cast<const char*>(std::memchr(in + 1, '\\', size_t(end - in - 1)));
            const char* stop = next ? next : end;
            std::memmove(out, in, size_t(stop - in));
            out += stop - in;
            in = stop;
            continue;
        }
        const char e = in[1];
        in += 2;
        switch (e) {
        case 'b': *out++ = '\b'; break;
        case 'f': *out++ = '\f'; break;
        case 'n': *out++ = '\n'; break;
        case 'r': *out++ = '\r'; break;
        case 't': *out++ = '\t'; break;
        case 'u': {
            unsigned cp;
            if (!read4(in, end, cp)) { *out++ = '?'; break; }
            in += 4;
            if (cp >= 0xD800 && cp < 0xDC00 && end - in >= 6 && in[0] == '\\' && in[1] == 'u') {
                unsigned lo;
                if (read4(in + 2, end, lo) && lo >= 0xDC00 && lo < 0xE000) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    in += 6;
                }
            }
            if (cp >= 0xD800 && cp < 0xE000) cp = 0xFFFD;
            if (cp < 0x80) *out++ = char(cp);
            else if (cp < 0x800) { *out++ = char(0xC0 | cp >> 6); *out++ = char(0x80 | (cp & 0x3F)); }
            else if (cp < 0x10000) {
                *out++ = char(0xE0 | cp >> 12); *out++ = char(0x80 | ((cp >> 6) & 0x3F)); *out++ = char(0x80 | (cp & 0x3F));
            } else {
                *out++ = char(0xF0 | cp >> 18); *out++ = char(0x80 | ((cp >> 12) & 0x3F));
                *out++ = char(0x80 | ((cp >> 6) & 0x3F)); *out++ = char(0x80 | (cp & 0x3F));
            }
            break;
        }
        default: *out++ = e; break; // \" \\ \/ and anything unknown: the character itself
        }
    }
    return size_t(out - s);
}

} // namespace

namespace {

constexpr quint32 kHeaderBit = 0x80000000u; // a header cell's offset is into ParseState::header

struct ParseState {
    char* base = nullptr;
    size_t n = 0;
    std::vector<TSQLTableJSON::Cell> cells;
    QByteArray header;
    std::vector<size_t> escaped; // string cells holding backslash escapes
    int fieldCount = 0;
    int rowCount = 0;
    const char* why = nullptr;
};

namespace scan_kernel {
#define KERNEL simdjson::builtin
#include "SQLTableKernel.inc"
#undef KERNEL
} // namespace scan_kernel

bool scan(ParseState& s) {
    return scan_kernel::Kernel(s).run();
}

} // namespace

class TSQLTableJSONParser {
public:
    static bool run(TSQLTableJSON& t, QString* error) {
        const qsizetype n = t.m_buffer.size();
        if (size_t(n) >= size_t(TSQLTableJSON::kNull) / 2) return fail(error, "answer too large");
        t.m_buffer.reserve(n + qsizetype(simdjson::SIMDJSON_PADDING));
        ParseState s;
        s.base = t.m_buffer.data();
        s.n = size_t(n);
        s.cells.reserve(s.n / 16 + 16);
        if (size_t(t.m_buffer.capacity()) < s.n + simdjson::SIMDJSON_PADDING) return fail(error, "no room");
        std::memset(s.base + n, 0, simdjson::SIMDJSON_PADDING);
        if (!scan(s)) return fail(error, s.why ? s.why : "not a result table");
        for (size_t i : s.escaped) {
            TSQLTableJSON::Cell& c = s.cells[i];
            c.length = quint32(unescapeInPlace(s.base + c.offset, c.length));
        }
        // Row 0 lives in its own small buffer: appending to the body would copy all of it.
        t.m_header = std::move(s.header);
        for (int i = 0; i < s.fieldCount; ++i) {
            TSQLTableJSON::Cell& c = s.cells[size_t(i)];
            if (c.offset & kHeaderBit) {
                c.offset &= ~kHeaderBit;
            } else { // compact layout: the names were the first values
                const quint32 off = quint32(t.m_header.size());
                if (c.length == TSQLTableJSON::kNull) c.length = 0;
                t.m_header.append(s.base + c.offset, qsizetype(c.length));
                c.offset = off;
            }
        }
        t.m_cells = std::move(s.cells);
        t.m_fieldCount = s.fieldCount;
        t.m_rowCount = s.rowCount;
        t.m_types.assign(size_t(t.m_fieldCount), FieldKind::Text);
        for (int i = 0; i < t.m_fieldCount; ++i) t.m_names.push_back(t.GetString(0, i));
        return true;
    }

private:
    static bool fail(QString* error, const char* why) {
        if (error) *error = QStringLiteral("malformed result table: %1").arg(QLatin1String(why));
        return false;
    }
};

std::unique_ptr<TSQLTableJSON> TSQLTableJSON::Parse(QByteArray json, QString* error) {
    std::unique_ptr<TSQLTableJSON> t(new TSQLTableJSON);
    t->m_buffer = std::move(json);
    if (!TSQLTableJSONParser::run(*t, error)) return nullptr;
    return t;
}

QByteArrayView TSQLTableJSON::GetU(int row, int col) const {
    const Cell* c = cell(row, col);
    if (!c || c->length == kNull) return {};
    return QByteArrayView((row == 0 ? m_header.constData() : m_buffer.constData()) + c->offset, qsizetype(c->length));
}

const TSQLTableJSON::Cell* TSQLTableJSON::cell(int row, int col) const {
    if (row < 0 || row > m_rowCount || col < 0 || col >= m_fieldCount) return nullptr;
    return &m_cells[size_t(row) * size_t(m_fieldCount) + size_t(col)];
}

int TSQLTableJSON::FieldIndex(QStringView name) const {
    for (int c = 0; c < m_fieldCount; ++c)
        if (m_names[c].compare(name, Qt::CaseInsensitive) == 0) return c;
    return -1;
}

bool TSQLTableJSON::IsNull(int row, int col) const {
    const Cell* c = cell(row, col);
    return !c || c->length == kNull;
}

QString TSQLTableJSON::GetString(int row, int col) const {
    return QString::fromUtf8(GetU(row, col));
}

qint64 TSQLTableJSON::GetAsInteger(int row, int col) const {
    const QByteArrayView u = GetU(row, col);
    qsizetype i = 0;
    bool neg = false;
    if (i < u.size() && (u[i] == '-' || u[i] == '+')) neg = u[i++] == '-';
    quint64 v = 0;
    for (; i < u.size() && u[i] >= '0' && u[i] <= '9'; ++i) v = v * 10 + quint64(u[i] - '0');
    return neg ? -qint64(v) : qint64(v);
}

double TSQLTableJSON::GetAsFloat(int row, int col) const {
    bool ok = false;
    const double v = GetU(row, col).toByteArray().toDouble(&ok);
    return ok ? v : 0.0;
}

TDateTime TSQLTableJSON::GetDateTime(int row, int col) const {
    const QByteArrayView u = GetU(row, col);
    if (u.isEmpty()) return TDateTime();
    return TDateTime::fromIso(QString::fromUtf8(u)).value_or(TDateTime());
}

std::vector<qint64> TSQLTableJSON::GetColumnIntegers(int col) const {
    std::vector<qint64> v;
    if (col < 0 || col >= m_fieldCount) return v;
    v.reserve(size_t(m_rowCount));
    for (int r = 1; r <= m_rowCount; ++r) v.push_back(GetAsInteger(r, col));
    return v;
}

QStringList TSQLTableJSON::GetColumnStrings(int col) const {
    QStringList v;
    if (col < 0 || col >= m_fieldCount) return v;
    v.reserve(m_rowCount);
    for (int r = 1; r <= m_rowCount; ++r) v.push_back(GetString(r, col));
    return v;
}

void TSQLTableJSON::SetFieldType(int col, FieldKind kind) {
    if (col >= 0 && col < m_fieldCount) m_types[size_t(col)] = kind;
}

FieldKind TSQLTableJSON::FieldType(int col) const {
    return col >= 0 && col < m_fieldCount ? m_types[size_t(col)] : FieldKind::Text;
}
