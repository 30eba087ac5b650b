#include "Workbook.h"

#include <QLoggingCategory>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>

// Regenerated on save: SST + EXTSST, appended FONT/XF records, PALETTE, BOUNDSHEET offsets and
// the added sheets' BOUNDSHEETs, TABID and the self SUPBOOK's sheet count when sheets were
// added, SUPBOOK/EXTERNSHEET when 3-D references were added; in each worksheet the cell table
// (ROW blocks, cells, DBCELL), INDEX and DIMENSIONS, so no offset is ever stale.

Q_LOGGING_CATEGORY(lcXls, "orvista.xls")

namespace xls {
namespace {

enum : std::uint16_t {
    rFormula = 0x0006, rEof = 0x000A, rExternSheet = 0x0017, rName = 0x0018, rFilePass = 0x002F,
    rFont = 0x0031, rContinue = 0x003C, rCountry = 0x008C, rBoundSheet = 0x0085, rPalette = 0x0092,
    rMulRk = 0x00BD, rMulBlank = 0x00BE, rDbCell = 0x00D7, rXf = 0x00E0, rSst = 0x00FC,
    rExtSst = 0x00FF, rLabelSst = 0x00FD, rRString = 0x00D6, rTabId = 0x013D, rSupBook = 0x01AE,
    rDimensions = 0x0200, rBlank = 0x0201, rNumber = 0x0203, rLabel = 0x0204, rBoolErr = 0x0205,
    rString = 0x0207, rRow = 0x0208, rIndex = 0x020B, rArray = 0x0221, rTable = 0x0236,
    rWindow2 = 0x023E, rRk = 0x027E, rStyle = 0x0293, rShrFmla = 0x04BC, rBof = 0x0809,
};
constexpr int MaxRecord = 8224;
constexpr int MaxXfs = 4050;

const std::uint32_t DefaultPalette[56] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,
    0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080,
    0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF,
    0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF,
    0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696,
    0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333};

inline std::uint16_t u16(const char* p) { return qFromLittleEndian<quint16>(p); }
inline std::uint32_t u32(const char* p) { return qFromLittleEndian<quint32>(p); }
inline void put16(QByteArray& out, std::uint16_t v) {
    char b[2];
    qToLittleEndian<quint16>(v, b);
    out.append(b, 2);
}
inline void put32(QByteArray& out, std::uint32_t v) {
    char b[4];
    qToLittleEndian<quint32>(v, b);
    out.append(b, 4);
}
inline void putRecord(QByteArray& out, std::uint16_t id, const QByteArray& data) {
    put16(out, id);
    put16(out, std::uint16_t(data.size()));
    out.append(data);
}
inline void set16(QByteArray& b, qsizetype at, std::uint16_t v) { qToLittleEndian<quint16>(v, b.data() + at); }
inline void set32(QByteArray& b, qsizetype at, std::uint32_t v) { qToLittleEndian<quint32>(v, b.data() + at); }

bool isCompressible(const QString& s) {
    for (QChar c : s)
        if (c.unicode() > 0xFF) return false;
    return true;
}
// XLUnicodeString body: flags + chars.
void putChars(QByteArray& out, const QString& s, bool high) {
    if (high) {
        for (QChar c : s) put16(out, c.unicode());
    } else {
        for (QChar c : s) out.append(char(c.unicode()));
    }
}

double rkValue(std::uint32_t rk) {
    double v;
    if (rk & 2) {
        v = double(std::int32_t(rk) >> 2);
    } else {
        const std::uint64_t bits = std::uint64_t(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&v, &bits, 8);
    }
    return (rk & 1) ? v / 100 : v;
}

bool isCellRecord(std::uint16_t id) {
    switch (id) {
    case rFormula: case rLabelSst: case rNumber: case rRk: case rMulRk: case rBlank: case rMulBlank:
    case rBoolErr: case rLabel: case rRString:
        return true;
    default:
        return false;
    }
}

// Reads records of the Workbook stream, refusing any that runs past its end.
struct RecordReader {
    const QByteArray& s;
    qsizetype pos;
    qsizetype end;
    bool next(std::uint16_t& id, const char*& data, std::uint16_t& len, bool& bad) {
        if (pos + 4 > end) {
            bad = pos != end;
            return false;
        }
        id = u16(s.constData() + pos);
        len = u16(s.constData() + pos + 2);
        if (pos + 4 + len > end) {
            bad = true;
            return false;
        }
        data = s.constData() + pos + 4;
        pos += 4 + len;
        return true;
    }
};

// The SST's CONTINUE rules: character data resumes after a flags byte, everything else resumes
// directly.
struct SegmentReader {
    const std::vector<QByteArray>& segs;
    size_t seg = 0;
    qsizetype off = 0;
    bool bad = false;
    bool atSegmentEnd() {
        while (seg < segs.size() && off >= segs[seg].size()) {
            ++seg;
            off = 0;
        }
        return seg >= segs.size();
    }
    std::uint8_t byte() {
        if (atSegmentEnd()) {
            bad = true;
            return 0;
        }
        return std::uint8_t(segs[seg][off++]);
    }
    std::uint16_t word() { return std::uint16_t(byte() | (byte() << 8)); }
    std::uint32_t dword() { return std::uint32_t(word()) | (std::uint32_t(word()) << 16); }
    QByteArray bytes(std::uint32_t n) {
        QByteArray r;
        while (n && !bad) {
            if (atSegmentEnd()) {
                bad = true;
                break;
            }
            const qsizetype take = std::min<qsizetype>(n, segs[seg].size() - off);
            r.append(segs[seg].constData() + off, take);
            off += take;
            n -= std::uint32_t(take);
        }
        return r;
    }
    QString chars(std::uint16_t cch, bool high) {
        QString r;
        r.reserve(cch);
        while (r.size() < cch && !bad) {
            if (seg >= segs.size()) {
                bad = true;
                break;
            }
            if (off >= segs[seg].size()) {
                ++seg;
                off = 0;
                if (seg >= segs.size()) {
                    bad = true;
                    break;
                }
                high = (std::uint8_t(segs[seg][off++]) & 1) != 0;
                continue;
            }
            if (high) {
                if (off + 2 > segs[seg].size()) {
                    bad = true;
                    break;
                }
                r.append(QChar(u16(segs[seg].constData() + off)));
                off += 2;
            } else {
                r.append(QChar(std::uint8_t(segs[seg][off++])));
            }
        }
        return r;
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// A1 names

QString ColumnName(int col) {
    QString s;
    for (int n = col + 1; n > 0; n = (n - 1) / 26) s.prepend(QChar('A' + (n - 1) % 26));
    return s;
}

std::optional<std::pair<int, int>> ParseCellName(QStringView t) {
    qsizetype i = 0;
    if (i < t.size() && t[i] == u'$') ++i;
    int col = 0;
    const qsizetype letters = i;
    while (i < t.size() && t[i].isLetter() && t[i].unicode() < 128) {
        col = col * 26 + (t[i].toUpper().unicode() - 'A' + 1);
        if (col > MaxCols) return std::nullopt;
        ++i;
    }
    if (i == letters) return std::nullopt;
    if (i < t.size() && t[i] == u'$') ++i;
    const qsizetype digits = i;
    int row = 0;
    while (i < t.size() && t[i].isDigit()) {
        row = row * 10 + t[i].digitValue();
        if (row > MaxRows) return std::nullopt;
        ++i;
    }
    if (i == digits || i != t.size() || row == 0) return std::nullopt;
    return std::make_pair(row - 1, col - 1);
}

// ---------------------------------------------------------------------------------------------
// Worksheet

Worksheet::Cell* Worksheet::find(int row, int col) {
    if (row < 0 || row >= int(m_rows.size())) return nullptr;
    auto& cells = m_rows[size_t(row)].cells;
    auto it = std::lower_bound(cells.begin(), cells.end(), col, [](const Cell& c, int v) { return c.col < v; });
    return (it != cells.end() && it->col == col) ? &*it : nullptr;
}

const Worksheet::Cell* Worksheet::cell(int row, int col) const { return const_cast<Worksheet*>(this)->find(row, col); }

int Worksheet::defaultXf(int row, int col) const {
    if (row < int(m_rows.size()) && m_rows[size_t(row)].hasRecord) {
        const auto& r = m_rows[size_t(row)].record;
        const std::uint32_t flags = std::uint32_t(r[12]) | r[13] << 8 | r[14] << 16 | std::uint32_t(r[15]) << 24;
        if (flags & 0x80) return int((flags >> 16) & 0xFFF);
    }
    for (const ColXf& c : m_colXf)
        if (col >= c.first && col <= c.last) return c.xf;
    return m_book->m_defaultXf;
}

Worksheet::Cell& Worksheet::touch(int row, int col) {
    if (row >= int(m_rows.size())) m_rows.resize(size_t(row) + 1);
    auto& cells = m_rows[size_t(row)].cells;
    if (cells.empty() && row > 0) cells.reserve(std::max<size_t>(4, m_rows[size_t(row) - 1].cells.size()));
    if (cells.empty() || cells.back().col < col) {
        cells.push_back(Cell{std::uint16_t(col), std::uint16_t(defaultXf(row, col)), Kind::Blank, 0, 0});
        return cells.back();
    }
    auto it = std::lower_bound(cells.begin(), cells.end(), col, [](const Cell& c, int v) { return c.col < v; });
    if (it != cells.end() && it->col == col) return *it;
    return *cells.insert(it, Cell{std::uint16_t(col), std::uint16_t(defaultXf(row, col)), Kind::Blank, 0, 0});
}

static bool inSheet(int row, int col) { return row >= 0 && row < MaxRows && col >= 0 && col < MaxCols; }

bool Worksheet::setText(int row, int col, const QString& text) {
    if (!inSheet(row, col)) return false;
    if (text.isEmpty()) {
        // An empty text is an empty cell; a formatted one keeps its format.
        if (Cell* c = find(row, col)) c->kind = Kind::Blank;
        return true;
    }
    Cell& c = touch(row, col);
    c.kind = Kind::Text;
    if (text.size() > MaxTextLength) {
        qCWarning(lcXls) << "cell" << ColumnName(col) + QString::number(row + 1) << "cut from" << text.size()
                         << "to" << MaxTextLength << "characters";
        c.ref = m_book->internString(text.left(MaxTextLength));
    } else {
        c.ref = m_book->internString(text);
    }
    return true;
}

bool Worksheet::setNumber(int row, int col, double value) {
    if (!inSheet(row, col)) return false;
    Cell& c = touch(row, col);
    c.kind = Kind::Number;
    c.num = value;
    return true;
}

std::optional<double> Worksheet::numberAt(int row, int col) const {
    const Cell* c = cell(row, col);
    if (!c || (c->kind != Kind::Number && c->kind != Kind::Formula)) return std::nullopt;
    return c->num;
}

QString Worksheet::textAt(int row, int col) const {
    const Cell* c = cell(row, col);
    return (c && c->kind == Kind::Text) ? m_book->m_sst[c->ref].text : QString();
}

int Worksheet::xfAt(int row, int col) const {
    const Cell* c = cell(row, col);
    return c ? c->xf : -1;
}

int Worksheet::usedRows() const {
    for (int r = int(m_rows.size()) - 1; r >= 0; --r)
        if (!m_rows[size_t(r)].cells.empty()) return r + 1;
    return 0;
}

int Worksheet::usedCols() const {
    int cols = 0;
    for (const Row& r : m_rows)
        if (!r.cells.empty()) cols = std::max(cols, r.cells.back().col + 1);
    return cols;
}

template <class F> void Worksheet::restyle(int row, int col, F&& change) {
    if (!inSheet(row, col)) return;
    Cell& c = touch(row, col);
    if (c.xf >= m_book->m_xfs.size()) return;
    Workbook::Xf xf = m_book->m_xfs[c.xf];
    change(xf);
    c.xf = std::uint16_t(m_book->deriveXf(c.xf, xf));
}

void Worksheet::setWrap(int row, int col, bool on) {
    restyle(row, col, [on](Workbook::Xf& x) { x[6] = std::uint8_t(on ? (x[6] | 0x08) : (x[6] & ~0x08)); });
}

void Worksheet::setFormulaHidden(int row, int col, bool on) {
    restyle(row, col, [on](Workbook::Xf& x) { x[4] = std::uint8_t(on ? (x[4] | 0x02) : (x[4] & ~0x02)); });
}

void Worksheet::setBold(int row, int col, bool on) {
    restyle(row, col, [this, on](Workbook::Xf& x) {
        const int ifnt = m_book->boldFont(x[0] | x[1] << 8, on);
        x[0] = std::uint8_t(ifnt);
        x[1] = std::uint8_t(ifnt >> 8);
    });
}

void Worksheet::setFill(int row, int col, Rgb colour) {
    const int icv = m_book->colourIndex(colour);
    restyle(row, col, [icv](Workbook::Xf& x) {
        x[17] = std::uint8_t((x[17] & 0x03) | (1 << 2)); // fls = solid
        const std::uint16_t fill = std::uint16_t((icv & 0x7F) | (0x41 << 7) | ((x[19] & 0x40) << 8));
        x[18] = std::uint8_t(fill);
        x[19] = std::uint8_t(fill >> 8);
    });
}

namespace {
struct FormulaFn {
    const char* name;
    std::uint16_t index;
};
const FormulaFn Functions[] = {{"COUNT", 0}, {"SUM", 4}, {"AVERAGE", 5}, {"MIN", 6}, {"MAX", 7}};
} // namespace

Result<void> Worksheet::setFormula(int row, int col, const QString& formula) {
    if (!inSheet(row, col)) return Error{QStringLiteral("cell outside the sheet")};
    QStringView t(formula);
    t = t.trimmed();
    if (!t.startsWith(u'=')) return Error{QStringLiteral("a formula starts with =")};
    t = t.mid(1);
    const qsizetype open = t.indexOf(u'(');
    if (open <= 0 || !t.endsWith(u')')) return Error{QStringLiteral("unsupported formula: %1").arg(formula)};
    const QString fname = t.left(open).trimmed().toString().toUpper();
    const FormulaFn* fn = nullptr;
    for (const FormulaFn& f : Functions)
        if (fname == QLatin1String(f.name)) fn = &f;
    if (!fn) return Error{QStringLiteral("unsupported function: %1").arg(fname)};

    // Split the arguments at commas outside quoted sheet names.
    const QStringView inner = t.mid(open + 1, t.size() - open - 2);
    std::vector<QStringView> args;
    {
        bool quoted = false;
        qsizetype start = 0;
        for (qsizetype i = 0; i < inner.size(); ++i) {
            if (inner[i] == u'\'') quoted = !quoted;
            else if (inner[i] == u',' && !quoted) {
                args.push_back(inner.mid(start, i - start).trimmed());
                start = i + 1;
            }
        }
        args.push_back(inner.mid(start).trimmed());
    }
    if (args.empty() || args.size() > 30) return Error{QStringLiteral("bad argument list: %1").arg(formula)};

    QByteArray rgce;
    double sum = 0, mn = 0, mx = 0;
    long count = 0;
    for (QStringView arg : args) {
        Worksheet* target = this;
        std::optional<int> ixti;
        const qsizetype bang = arg.lastIndexOf(u'!');
        if (bang >= 0) {
            QString sheetName = arg.left(bang).toString();
            if (sheetName.size() >= 2 && sheetName.startsWith(u'\'') && sheetName.endsWith(u'\''))
                sheetName = sheetName.mid(1, sheetName.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
            const int tab = m_book->sheetIndex(sheetName);
            if (tab < 0 || !m_book->sheet(tab)) return Error{QStringLiteral("no sheet %1").arg(sheetName)};
            target = m_book->sheet(tab);
            if (target != this) {
                ixti = m_book->externSheetIndex(tab);
                if (!ixti) return Error{QStringLiteral("too many sheet references")};
            }
            arg = arg.mid(bang + 1);
        }
        const qsizetype colon = arg.indexOf(u':');
        auto a = ParseCellName(colon < 0 ? arg : arg.left(colon));
        auto b = colon < 0 ? a : ParseCellName(arg.mid(colon + 1));
        if (!a || !b) return Error{QStringLiteral("bad reference in %1").arg(formula)};
        const QStringView firstRef = colon < 0 ? arg : arg.left(colon);
        const QStringView lastRef = colon < 0 ? arg : arg.mid(colon + 1);
        auto colField = [](int c, QStringView ref) {
            // Bit 14: column relative, bit 15: row relative.
            std::uint16_t v = std::uint16_t(c);
            if (!ref.startsWith(u'$')) v |= 0x4000;
            const qsizetype d = ref.indexOf(u'$', 1);
            if (d < 0) v |= 0x8000;
            return v;
        };
        const int r1 = std::min(a->first, b->first), r2 = std::max(a->first, b->first);
        const int c1 = std::min(a->second, b->second), c2 = std::max(a->second, b->second);
        if (colon < 0) {
            rgce.append(char(ixti ? 0x3A : 0x24));
            if (ixti) put16(rgce, std::uint16_t(*ixti));
            put16(rgce, std::uint16_t(r1));
            put16(rgce, colField(c1, firstRef));
        } else {
            rgce.append(char(ixti ? 0x3B : 0x25));
            if (ixti) put16(rgce, std::uint16_t(*ixti));
            put16(rgce, std::uint16_t(r1));
            put16(rgce, std::uint16_t(r2));
            put16(rgce, colField(c1, firstRef));
            put16(rgce, colField(c2, lastRef));
        }
        for (int r = r1; r <= r2 && r < int(target->m_rows.size()); ++r) {
            for (const Cell& c : target->m_rows[size_t(r)].cells) {
                if (c.col < c1 || c.col > c2) continue;
                if (target == this && r == row && c.col == col) continue; // the formula cell itself
                if (c.kind != Kind::Number && c.kind != Kind::Formula) continue;
                if (count == 0) mn = mx = c.num;
                mn = std::min(mn, c.num);
                mx = std::max(mx, c.num);
                sum += c.num;
                ++count;
            }
        }
    }
    if (fn->index == 4 && args.size() == 1) {
        rgce.append("\x19\x10\x00\x00", 4); // tAttrSum, as Excel writes a one-argument SUM
    } else {
        rgce.append(char(0x42));
        rgce.append(char(args.size()));
        put16(rgce, fn->index);
    }
    double cached = 0;
    switch (fn->index) {
    case 0: cached = double(count); break;
    case 4: cached = sum; break;
    case 5: cached = count ? sum / double(count) : 0; break;
    case 6: cached = mn; break;
    case 7: cached = mx; break;
    }
    Cell& c = touch(row, col);
    c.kind = Kind::Formula;
    c.num = cached;
    c.ref = std::uint32_t(m_blobs.size());
    m_blobs.push_back(rgce);
    return {};
}

void Worksheet::serialize(QByteArray& out, std::uint32_t& sstRefs, std::vector<qsizetype>& relocate) const {
    const qsizetype base = out.size();
    // Used range for DIMENSIONS; row blocks for INDEX.
    int firstRow = -1, lastRow = -1, firstCol = MaxCols, lastCol = -1, firstRec = -1, lastRec = -1;
    size_t blocks = 0;
    for (size_t r = 0; r < m_rows.size(); ++r) {
        const Row& row = m_rows[r];
        if (row.cells.empty() && !row.hasRecord) continue;
        if (firstRec < 0) firstRec = int(r);
        if (lastRec < 0 || int(r) / 32 != lastRec / 32) ++blocks;
        lastRec = int(r);
        if (row.cells.empty()) continue;
        if (firstRow < 0) firstRow = int(r);
        lastRow = int(r);
        firstCol = std::min<int>(firstCol, row.cells.front().col);
        lastCol = std::max<int>(lastCol, row.cells.back().col);
    }
    QByteArray dims(14, '\0');
    if (firstRow >= 0) {
        set32(dims, 0, std::uint32_t(firstRow));
        set32(dims, 4, std::uint32_t(lastRow + 1));
        set16(dims, 8, std::uint16_t(firstCol));
        set16(dims, 10, std::uint16_t(lastCol + 1));
    }
    bool wroteDims = false;
    qsizetype indexAt = -1;
    for (const Record& rec : m_head) {
        if (rec.id == rDimensions) {
            putRecord(out, rDimensions, dims);
            wroteDims = true;
            continue;
        }
        if (rec.id == 0x0055 && indexAt >= 0) { // DEFCOLWIDTH, which INDEX points at
            set32(out, indexAt + 12, std::uint32_t(out.size() - base));
            relocate.push_back(indexAt + 12);
        }
        putRecord(out, rec.id, rec.data);
        if (rec.id == rBof && indexAt < 0) {
            // INDEX right after BOF; its offsets are filled in as the records are laid down.
            indexAt = out.size() + 4;
            QByteArray index(qsizetype(16 + 4 * blocks), '\0');
            if (firstRec >= 0) {
                set32(index, 4, std::uint32_t(firstRec));
                set32(index, 8, std::uint32_t(lastRec + 1));
            }
            putRecord(out, rIndex, index);
        }
    }
    if (!wroteDims) putRecord(out, rDimensions, dims);

    // The cell table, in blocks of 32 rows: the block's ROW records, its cells, a DBCELL.
    char buf[32];
    size_t block = 0;
    std::vector<qsizetype> cellStart;
    for (size_t from = 0; from < m_rows.size(); from += 32) {
        const size_t to = std::min(m_rows.size(), from + 32);
        const qsizetype rowsAt = out.size();
        cellStart.clear();
        for (size_t r = from; r < to; ++r) {
            const Row& row = m_rows[r];
            if (row.cells.empty() && !row.hasRecord) continue;
            std::array<std::uint8_t, 16> rec{};
            if (row.hasRecord) {
                rec = row.record;
            } else {
                rec[6] = 0xFF;    // default height, 12.75 pt
                rec[13] = 0x01;   // reserved bit that must be set
                rec[14] = 0x0F;   // ixfe 15
            }
            qToLittleEndian<quint16>(std::uint16_t(r), rec.data());
            if (!row.cells.empty()) {
                qToLittleEndian<quint16>(row.cells.front().col, rec.data() + 2);
                qToLittleEndian<quint16>(std::uint16_t(row.cells.back().col + 1), rec.data() + 4);
            }
            put16(out, rRow);
            put16(out, 16);
            out.append(reinterpret_cast<const char*>(rec.data()), 16);
        }
        if (out.size() == rowsAt) continue; // no row in this block
        for (size_t r = from; r < to; ++r) {
            if (m_rows[r].cells.empty() && !m_rows[r].hasRecord) continue;
            cellStart.push_back(out.size());
            for (const Cell& c : m_rows[r].cells) {
                qToLittleEndian<quint16>(std::uint16_t(r), buf + 4);
                qToLittleEndian<quint16>(c.col, buf + 6);
                qToLittleEndian<quint16>(c.xf, buf + 8);
                switch (c.kind) {
                case Kind::Blank:
                    qToLittleEndian<quint16>(rBlank, buf);
                    qToLittleEndian<quint16>(6, buf + 2);
                    out.append(buf, 10);
                    break;
                case Kind::Text:
                    qToLittleEndian<quint16>(rLabelSst, buf);
                    qToLittleEndian<quint16>(10, buf + 2);
                    qToLittleEndian<quint32>(c.ref, buf + 10);
                    out.append(buf, 14);
                    ++sstRefs;
                    break;
                case Kind::Number:
                    if (c.num == std::floor(c.num) && c.num >= -536870912.0 && c.num <= 536870911.0) {
                        qToLittleEndian<quint16>(rRk, buf);
                        qToLittleEndian<quint16>(10, buf + 2);
                        qToLittleEndian<quint32>((std::uint32_t(std::int32_t(c.num)) << 2) | 2, buf + 10);
                        out.append(buf, 14);
                    } else {
                        qToLittleEndian<quint16>(rNumber, buf);
                        qToLittleEndian<quint16>(14, buf + 2);
                        std::memcpy(buf + 10, &c.num, 8);
                        out.append(buf, 18);
                    }
                    break;
                case Kind::Formula: {
                    const QByteArray& rgce = m_blobs[c.ref];
                    qToLittleEndian<quint16>(rFormula, buf);
                    qToLittleEndian<quint16>(std::uint16_t(22 + rgce.size()), buf + 2);
                    std::memcpy(buf + 10, &c.num, 8);
                    qToLittleEndian<quint16>(0x0001, buf + 18); // fAlwaysCalc
                    qToLittleEndian<quint32>(0, buf + 20);
                    qToLittleEndian<quint16>(std::uint16_t(rgce.size()), buf + 24);
                    out.append(buf, 26);
                    out.append(rgce);
                    break;
                }
                case Kind::Raw: {
                    const qsizetype at = out.size();
                    out.append(m_blobs[c.ref]);
                    set16(out, at + 8, c.xf);
                    if (u16(out.constData() + at) == rLabelSst) ++sstRefs;
                    break;
                }
                }
            }
        }
        // DBCELL: back to the block's first ROW, then each row's first cell relative to the
        // previous one (the first relative to the second ROW record).
        const qsizetype dbAt = out.size();
        QByteArray db;
        put32(db, std::uint32_t(dbAt - rowsAt));
        for (size_t i = 0; i < cellStart.size(); ++i)
            put16(db, std::uint16_t(i == 0 ? cellStart[0] - (rowsAt + 20) : cellStart[i] - cellStart[i - 1]));
        putRecord(out, rDbCell, db);
        if (indexAt >= 0 && block < blocks) {
            set32(out, indexAt + 16 + 4 * qsizetype(block), std::uint32_t(dbAt - base));
            relocate.push_back(indexAt + 16 + 4 * qsizetype(block));
        }
        ++block;
    }
    for (const Record& rec : m_tail) putRecord(out, rec.id, rec.data);
}

// ---------------------------------------------------------------------------------------------
// Workbook

Workbook::~Workbook() = default;

Worksheet* Workbook::sheet(int index) {
    if (index < 0 || index >= int(m_sheets.size())) return nullptr;
    return m_sheets[size_t(index)].worksheet.get();
}

int Workbook::firstWorksheet() const {
    for (size_t i = 0; i < m_sheets.size(); ++i)
        if (m_sheets[i].worksheet) return int(i);
    return -1;
}

int Workbook::sheetIndex(const QString& name) const {
    for (size_t i = 0; i < m_sheets.size(); ++i) {
        const QByteArray& b = m_sheets[i].boundsheet;
        const int cch = std::uint8_t(b[6]);
        const bool high = b[7] & 1;
        if (b.size() < 8 + cch * (high ? 2 : 1)) continue;
        QString n;
        for (int k = 0; k < cch; ++k)
            n.append(high ? QChar(u16(b.constData() + 8 + 2 * k)) : QChar(std::uint8_t(b[8 + k])));
        if (n.compare(name, Qt::CaseInsensitive) == 0) return int(i);
    }
    return -1;
}

Rgb Workbook::paletteColour(int index) const {
    std::uint32_t v = 0;
    if (index >= 0 && index < 8) v = DefaultPalette[index];
    else if (index >= 8 && index < 64) v = m_palette[size_t(index - 8)];
    return Rgb{std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}

static std::uint64_t textHash(QStringView t) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ std::uint64_t(t.size());
    for (QChar c : t) h = (h ^ c.unicode()) * 0x100000001B3ull;
    return h ^ (h >> 29);
}

std::optional<std::uint32_t> Workbook::findString(QStringView text, std::uint64_t hash) const {
    if (m_sstSlots.empty()) return std::nullopt;
    const size_t mask = m_sstSlots.size() - 1;
    for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask) {
        const std::uint32_t slot = m_sstSlots[i];
        if (slot == 0) return std::nullopt;
        if (m_sst[slot - 1].text == text) return slot - 1;
    }
}

void Workbook::indexString(std::uint32_t index, std::uint64_t hash) {
    if ((m_sstIndexed + 1) * 2 > m_sstSlots.size()) {
        std::vector<std::uint32_t> old(std::max<size_t>(1024, m_sstSlots.size() * 2), 0);
        old.swap(m_sstSlots);
        m_sstIndexed = 0;
        for (std::uint32_t slot : old)
            if (slot) indexString(slot - 1, textHash(m_sst[slot - 1].text));
    }
    const size_t mask = m_sstSlots.size() - 1;
    size_t i = size_t(hash) & mask;
    while (m_sstSlots[i]) i = (i + 1) & mask;
    m_sstSlots[i] = index + 1;
    ++m_sstIndexed;
}

std::uint32_t Workbook::internString(const QString& text) {
    const std::uint64_t h = textHash(text);
    if (auto found = findString(text, h)) return *found;
    const auto idx = std::uint32_t(m_sst.size());
    m_sst.push_back(SstEntry{text, {}, {}, 0});
    indexString(idx, h);
    return idx;
}

int Workbook::deriveXf(int base, const Xf& changedIn) {
    Xf changed = changedIn;
    if (changed == m_xfs[size_t(base)]) return base;
    if (changed[4] & 0x04) {
        // Derived from a style XF: a cell XF whose parent is that style.
        const std::uint16_t prot = std::uint16_t((changed[4] | changed[5] << 8) & 0x000B);
        const std::uint16_t v = std::uint16_t(prot | (base & 0xFFF) << 4);
        changed[4] = std::uint8_t(v);
        changed[5] = std::uint8_t(v >> 8);
    }
    changed[9] |= 0xFC; // every attribute group is this XF's own
    const QByteArray key(reinterpret_cast<const char*>(changed.data()), 20);
    if (auto it = m_xfLookup.constFind(key); it != m_xfLookup.constEnd()) return it.value();
    if (int(m_xfs.size()) >= MaxXfs) {
        qCWarning(lcXls) << "too many cell formats; a format change was not applied";
        return base;
    }
    m_xfs.push_back(changed);
    m_xfLookup.insert(key, int(m_xfs.size()) - 1);
    return int(m_xfs.size()) - 1;
}

int Workbook::boldFont(int ifnt, bool on) {
    const int idx = ifnt < 4 ? ifnt : ifnt - 1;
    if (idx < 0 || idx >= int(m_fonts.size())) return ifnt;
    QByteArray f = m_fonts[size_t(idx)];
    if (f.size() < 14) return ifnt;
    set16(f, 6, on ? 700 : 400);
    int found = -1;
    for (size_t i = 0; i < m_fonts.size(); ++i)
        if (m_fonts[i] == f) {
            found = int(i);
            break;
        }
    if (found < 0) {
        m_fonts.push_back(f);
        found = int(m_fonts.size()) - 1;
    }
    return found >= 4 ? found + 1 : found;
}

int Workbook::colourIndex(Rgb c) {
    const std::uint32_t want = std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b;
    for (int i = 0; i < 56; ++i)
        if (m_palette[size_t(i)] == want) return i + 8;
    // Claim a slot nothing refers to, chart-series duplicates first.
    std::vector<bool> used(128, false);
    for (const Xf& x : m_xfs) {
        const std::uint32_t b = u32(reinterpret_cast<const char*>(x.data()) + 10);
        const std::uint32_t t = u32(reinterpret_cast<const char*>(x.data()) + 14);
        const std::uint16_t f = u16(reinterpret_cast<const char*>(x.data()) + 18);
        for (std::uint32_t v : {(b >> 16) & 0x7F, (b >> 23) & 0x7F, t & 0x7F, (t >> 7) & 0x7F, (t >> 14) & 0x7F,
                                std::uint32_t(f & 0x7F), std::uint32_t((f >> 7) & 0x7F)})
            used[v] = true;
    }
    for (const QByteArray& f : m_fonts)
        if (f.size() >= 6) used[u16(f.constData() + 4) & 0x7F] = true;
    for (int i : m_claimedColours) used[size_t(i)] = true;
    std::vector<int> order;
    for (int i = 32; i <= 39; ++i) order.push_back(i);
    for (int i = 63; i >= 40; --i) order.push_back(i);
    for (int i = 31; i >= 8; --i) order.push_back(i);
    for (int i : order) {
        if (!used[size_t(i)]) {
            m_palette[size_t(i - 8)] = want;
            m_claimedColours.push_back(i);
            m_paletteDirty = true;
            return i;
        }
    }
    int best = 8;
    long bestDist = -1;
    for (int i = 0; i < 56; ++i) {
        const std::uint32_t p = m_palette[size_t(i)];
        const long dr = long(p >> 16 & 0xFF) - c.r, dg = long(p >> 8 & 0xFF) - c.g, db = long(p & 0xFF) - c.b;
        const long d = dr * dr + dg * dg + db * db;
        if (bestDist < 0 || d < bestDist) {
            bestDist = d;
            best = i + 8;
        }
    }
    return best;
}

std::optional<int> Workbook::externSheetIndex(int tab) {
    if (m_selfBook < 0) {
        m_selfBook = 0; // the self SUPBOOK we insert is the only one
        m_linksDirty = true;
    }
    for (size_t i = 0; i < m_xti.size(); ++i)
        if (m_xti[i].book == m_selfBook && m_xti[i].first == tab && m_xti[i].last == tab) return int(i);
    if (m_xti.size() >= 1300) return std::nullopt; // keeps EXTERNSHEET inside one record
    m_xti.push_back(Xti{std::uint16_t(m_selfBook), std::uint16_t(tab), std::uint16_t(tab)});
    m_linksDirty = true;
    return int(m_xti.size()) - 1;
}

Worksheet* Workbook::appendSheetCopy(int source, const QString& nameIn) {
    if (source < 0 || source >= int(m_sheets.size()) || !m_sheets[size_t(source)].pristine) return nullptr;
    QString name = nameIn.left(31);
    auto ws = std::make_unique<Worksheet>(*m_sheets[size_t(source)].pristine);
    ws->m_book = this;
    ws->m_name = name;
    for (Record& rec : ws->m_tail)
        if (rec.id == rWindow2 && rec.data.size() >= 2) set16(rec.data, 0, u16(rec.data.constData()) & ~0x0600);
    Sheet s;
    QByteArray bs = m_sheets[size_t(source)].boundsheet.left(6);
    bs[4] = 0; // visible
    const bool high = !isCompressible(name);
    bs.append(char(name.size()));
    bs.append(char(high ? 1 : 0));
    putChars(bs, name, high);
    s.boundsheet = bs;
    s.worksheet = std::move(ws);
    m_sheets.push_back(std::move(s));
    return m_sheets.back().worksheet.get();
}

Result<std::unique_ptr<Workbook>> Workbook::open(const QString& path) {
    auto tree = ReadCompoundFile(path);
    if (!tree) return Error{tree.error()};
    std::unique_ptr<Workbook> wb(new Workbook);
    wb->m_tree = std::move(tree.value());
    const CfbNode* stream = wb->m_tree.find(QStringLiteral("Workbook"));
    if (!stream) {
        if (wb->m_tree.find(QStringLiteral("Book")))
            return Error{QStringLiteral("an Excel 5/95 workbook; only Excel 97-2003 (BIFF8) templates are read")};
        return Error{QStringLiteral("no Workbook stream")};
    }
    if (auto r = wb->parse(stream->data); !r) return Error{r.error()};
    return wb;
}

Result<void> Workbook::parse(const QByteArray& s) {
    RecordReader rd{s, 0, s.size()};
    std::uint16_t id, len;
    const char* d;
    bool bad = false;
    if (!rd.next(id, d, len, bad) || id != rBof || len < 8 || u16(d) != 0x0600 || u16(d + 2) != 0x0005)
        return Error{QStringLiteral("not a BIFF8 workbook")};
    m_globals.push_back(Record{id, QByteArray(d, len)});
    std::fill(m_palette.begin(), m_palette.end(), 0);
    std::copy(std::begin(DefaultPalette) + 8, std::end(DefaultPalette), m_palette.begin());
    std::vector<QByteArray> sstSegments;
    bool inSst = false, sawEof = false;
    int supbooks = 0;
    while (rd.next(id, d, len, bad)) {
        if (inSst && id == rContinue) {
            sstSegments.emplace_back(d, len);
            continue;
        }
        inSst = false;
        switch (id) {
        case rFilePass: return Error{QStringLiteral("the workbook is encrypted")};
        case rSst:
            if (!sstSegments.empty()) return Error{QStringLiteral("two SST records")};
            sstSegments.emplace_back(d, len);
            inSst = true;
            m_globals.push_back(Record{rSst, {}}); // placeholder
            continue;
        case rExtSst: continue; // rebuilt
        case rFont: m_fonts.emplace_back(d, len); break;
        case rXf: {
            if (len < 20) return Error{QStringLiteral("short XF record")};
            Xf x;
            std::memcpy(x.data(), d, 20);
            m_xfs.push_back(x);
            break;
        }
        case rPalette:
            if (len >= 2) {
                const int n = std::min<int>(u16(d), std::min<int>(56, (len - 2) / 4));
                for (int i = 0; i < n; ++i) {
                    const auto* p = reinterpret_cast<const std::uint8_t*>(d + 2 + 4 * i);
                    m_palette[size_t(i)] = std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
                }
            }
            break;
        case rBoundSheet:
            if (len < 8) return Error{QStringLiteral("short BOUNDSHEET record")};
            m_sheets.push_back(Sheet{QByteArray(d, len), nullptr, nullptr, {}});
            break;
        case rSupBook:
            if (len == 4 && u16(d + 2) == 0x0401) m_selfBook = supbooks;
            ++supbooks;
            break;
        case rExternSheet:
            if (len >= 2) {
                const int n = std::min<int>(u16(d), (len - 2) / 6);
                for (int i = 0; i < n; ++i)
                    m_xti.push_back(Xti{u16(d + 2 + 6 * i), u16(d + 4 + 6 * i), u16(d + 6 + 6 * i)});
            }
            break;
        default: break;
        }
        m_globals.push_back(Record{id, QByteArray(d, len)});
        if (id == rEof) {
            sawEof = true;
            break;
        }
    }
    if (bad || !sawEof) return Error{QStringLiteral("the workbook stream is truncated")};
    if (m_xfs.empty() || m_fonts.empty()) return Error{QStringLiteral("no cell formats")};
    m_templateFonts = int(m_fonts.size());
    m_templateXfs = int(m_xfs.size());
    // Excel's default cell format is XF 15; other writers may put style XFs there.
    m_defaultXf = 0;
    for (int i : {15, 0})
        if (i < int(m_xfs.size()) && !(m_xfs[size_t(i)][4] & 0x04)) {
            m_defaultXf = i;
            break;
        }
    if (m_xfs[size_t(m_defaultXf)][4] & 0x04)
        for (size_t i = 0; i < m_xfs.size(); ++i)
            if (!(m_xfs[i][4] & 0x04)) {
                m_defaultXf = int(i);
                break;
            }
    if (!sstSegments.empty())
        if (auto r = parseSst(sstSegments); !r) return r;

    for (Sheet& sh : m_sheets) {
        const qsizetype pos = qsizetype(u32(sh.boundsheet.constData()));
        if (pos < 0 || pos + 20 > s.size() || u16(s.constData() + pos) != rBof)
            return Error{QStringLiteral("a sheet offset does not point at a BOF record")};
        // Find the substream's end, nested BOF/EOF pairs (embedded charts) included.
        RecordReader sr{s, pos, s.size()};
        int depth = 0;
        qsizetype end = -1;
        bool sbad = false;
        while (sr.next(id, d, len, sbad)) {
            if (id == rBof) ++depth;
            else if (id == rEof && --depth == 0) {
                end = sr.pos;
                break;
            }
        }
        if (end < 0) return Error{QStringLiteral("a sheet is truncated")};
        const std::uint16_t dt = u16(s.constData() + pos + 6);
        if (dt == 0x0010 && (std::uint8_t(sh.boundsheet[5]) == 0)) {
            auto ws = parseWorksheet(s, pos, end);
            if (!ws) return Error{ws.error()};
            sh.worksheet = std::move(ws.value());
            // Decode the name once.
            const int cch = std::uint8_t(sh.boundsheet[6]);
            const bool high = sh.boundsheet[7] & 1;
            if (sh.boundsheet.size() < 8 + cch * (high ? 2 : 1)) return Error{QStringLiteral("bad sheet name")};
            for (int k = 0; k < cch; ++k)
                sh.worksheet->m_name.append(high ? QChar(u16(sh.boundsheet.constData() + 8 + 2 * k))
                                                 : QChar(std::uint8_t(sh.boundsheet[8 + k])));
            sh.pristine = std::make_shared<const Worksheet>(*sh.worksheet);
        } else {
            sh.raw = s.mid(pos, end - pos);
        }
    }
    m_templateSheets = int(m_sheets.size());
    return {};
}

Result<void> Workbook::parseSst(const std::vector<QByteArray>& segs) {
    SegmentReader r{segs};
    r.dword(); // total
    const std::uint32_t unique = r.dword();
    if (r.bad) return Error{QStringLiteral("short SST record")};
    m_sst.reserve(std::min<std::uint32_t>(unique, 1u << 20));
    for (std::uint32_t i = 0; i < unique; ++i) {
        if (r.atSegmentEnd()) break; // some writers overstate the count
        const std::uint16_t cch = r.word();
        const std::uint8_t flags = r.byte();
        SstEntry e;
        std::uint32_t ext = 0;
        if (flags & 0x08) e.runCount = r.word();
        if (flags & 0x04) ext = r.dword();
        e.text = r.chars(cch, flags & 1);
        if (e.runCount) e.runs = r.bytes(4u * e.runCount);
        if (ext) e.phonetic = r.bytes(ext);
        if (r.bad) return Error{QStringLiteral("the shared string table is truncated")};
        // Rich or phonetic strings are never reused for plain text.
        const bool plain = e.runCount == 0 && e.phonetic.isEmpty();
        const std::uint64_t h = textHash(e.text);
        const bool known = findString(e.text, h).has_value();
        m_sst.push_back(std::move(e));
        if (plain && !known) indexString(std::uint32_t(m_sst.size() - 1), h);
    }
    return {};
}

Result<std::unique_ptr<Worksheet>> Workbook::parseWorksheet(const QByteArray& s, qsizetype pos, qsizetype end) {
    auto ws = std::unique_ptr<Worksheet>(new Worksheet);
    ws->m_book = this;
    RecordReader rd{s, pos, end};
    std::uint16_t id, len;
    const char* d;
    bool bad = false;
    int phase = 0; // 0 head, 1 cell table, 2 tail
    int depth = 0;
    auto cellAt = [&](int row, int col) -> Worksheet::Cell& { return ws->touch(row, col); };
    while (rd.next(id, d, len, bad)) {
        if (id == rBof) ++depth;
        if (id == rEof) --depth;
        if (depth > 1 || (id == rEof && depth == 1)) {
            (phase == 2 ? ws->m_tail : ws->m_head).push_back(Record{id, QByteArray(d, len)});
            continue;
        }
        if (id == rIndex || id == rDbCell) continue; // regenerated
        const bool cellRec = isCellRecord(id);
        if (id == rRow || cellRec) {
            if (phase == 0) phase = 1;
        } else if (phase == 1) {
            phase = 2;
        }
        if (id == rRow) {
            if (len < 16) return Error{QStringLiteral("short ROW record")};
            const int row = u16(d);
            if (row >= int(ws->m_rows.size())) ws->m_rows.resize(size_t(row) + 1);
            auto& r = ws->m_rows[size_t(row)];
            r.hasRecord = true;
            std::memcpy(r.record.data(), d, 16);
            continue;
        }
        if (cellRec) {
            if (len < 6) return Error{QStringLiteral("short cell record")};
            const int row = u16(d), col = u16(d + 2);
            if (col >= MaxCols) continue;
            switch (id) {
            case rMulRk:
            case rMulBlank: {
                const int unit = id == rMulRk ? 6 : 2;
                const int n = (len - 6) / unit;
                for (int k = 0; k < n && col + k < MaxCols; ++k) {
                    auto& c = cellAt(row, col + k);
                    c.xf = u16(d + 4 + unit * k);
                    if (id == rMulRk) {
                        c.kind = Worksheet::Kind::Number;
                        c.num = rkValue(u32(d + 6 + unit * k));
                    } else {
                        c.kind = Worksheet::Kind::Blank;
                    }
                }
                break;
            }
            default: {
                auto& c = cellAt(row, col);
                c.xf = u16(d + 4);
                if (id == rLabelSst && len >= 10 && u32(d + 6) < m_sst.size()) {
                    c.kind = Worksheet::Kind::Text;
                    c.ref = u32(d + 6);
                } else if (id == rNumber && len >= 14) {
                    c.kind = Worksheet::Kind::Number;
                    std::memcpy(&c.num, d + 6, 8);
                } else if (id == rRk && len >= 10) {
                    c.kind = Worksheet::Kind::Number;
                    c.num = rkValue(u32(d + 6));
                } else if (id == rBlank) {
                    c.kind = Worksheet::Kind::Blank;
                } else {
                    // Kept as bytes, with the records that belong to a formula.
                    QByteArray raw;
                    putRecord(raw, id, QByteArray(d, len));
                    if (id == rFormula) {
                        RecordReader peek = rd;
                        std::uint16_t pid, plen;
                        const char* pd;
                        bool pbad = false;
                        while (peek.next(pid, pd, plen, pbad) &&
                               (pid == rString || pid == rShrFmla || pid == rArray || pid == rTable ||
                                (pid == rContinue))) {
                            putRecord(raw, pid, QByteArray(pd, plen));
                            rd.pos = peek.pos;
                        }
                        if (len >= 14 && u16(d + 12) != 0xFFFF) std::memcpy(&c.num, d + 6, 8);
                    }
                    c.kind = Worksheet::Kind::Raw;
                    c.ref = std::uint32_t(ws->m_blobs.size());
                    ws->m_blobs.push_back(raw);
                }
                break;
            }
            }
            continue;
        }
        if (id == 0x007D && len >= 8) // COLINFO: the format of empty cells in those columns
            ws->m_colXf.push_back(Worksheet::ColXf{u16(d), u16(d + 2), u16(d + 6)});
        (phase == 2 ? ws->m_tail : ws->m_head).push_back(Record{id, QByteArray(d, len)});
        if (id == rDimensions && phase == 0) phase = 1;
    }
    if (bad) return Error{QStringLiteral("a sheet is truncated")};
    return ws;
}

void Workbook::writeSst(QByteArray& out, std::uint32_t total) const {
    // Records are built in `rec`; stream offsets of bucket heads go to EXTSST.
    const std::uint32_t unique = std::uint32_t(m_sst.size());
    const std::uint32_t dsst = std::max<std::uint32_t>(8, (unique + 127) / 128);
    QByteArray extsst;
    put16(extsst, std::uint16_t(dsst));

    qsizetype recStart = out.size(); // header of the record being filled
    auto openRecord = [&](std::uint16_t id) {
        recStart = out.size();
        put16(out, id);
        put16(out, 0);
    };
    auto room = [&]() { return MaxRecord - (out.size() - recStart - 4); };
    auto closeRecord = [&]() { set16(out, recStart + 2, std::uint16_t(out.size() - recStart - 4)); };
    openRecord(rSst);
    put32(out, total);
    put32(out, unique);
    for (std::uint32_t i = 0; i < unique; ++i) {
        const SstEntry& e = m_sst[i];
        const bool high = !isCompressible(e.text);
        const int unit = high ? 2 : 1;
        const int header = 3 + (e.runCount ? 2 : 0) + (e.phonetic.isEmpty() ? 0 : 4);
        if (room() < header + (e.text.isEmpty() ? 0 : unit)) {
            closeRecord();
            openRecord(rContinue);
        }
        if (i % dsst == 0) {
            put32(extsst, std::uint32_t(out.size()));
            put16(extsst, std::uint16_t(out.size() - recStart));
            put16(extsst, 0);
        }
        put16(out, std::uint16_t(e.text.size()));
        out.append(char((high ? 1 : 0) | (e.phonetic.isEmpty() ? 0 : 4) | (e.runCount ? 8 : 0)));
        if (e.runCount) put16(out, e.runCount);
        if (!e.phonetic.isEmpty()) put32(out, std::uint32_t(e.phonetic.size()));
        qsizetype done = 0;
        while (done < e.text.size()) {
            qsizetype fit = room() / unit;
            if (fit == 0) {
                closeRecord();
                openRecord(rContinue);
                out.append(char(high ? 1 : 0));
                fit = room() / unit;
            }
            const qsizetype n = std::min(fit, e.text.size() - done);
            putChars(out, e.text.mid(done, n), high);
            done += n;
        }
        for (const QByteArray* extra : {&e.runs, &e.phonetic}) {
            qsizetype at = 0;
            while (at < extra->size()) {
                if (room() == 0) {
                    closeRecord();
                    openRecord(rContinue);
                }
                const qsizetype n = std::min<qsizetype>(room(), extra->size() - at);
                out.append(extra->constData() + at, n);
                at += n;
            }
        }
    }
    closeRecord();
    // EXTSST offsets were taken against `out`, which is the stream itself.
    putRecord(out, rExtSst, extsst);
}

QByteArray Workbook::serializeStream() const {
    // Sheets first (their size does not depend on the globals), then globals, then patch.
    std::uint32_t sstRefs = 0;
    std::vector<QByteArray> bodies;
    std::vector<std::vector<qsizetype>> relocations(m_sheets.size());
    bodies.reserve(m_sheets.size());
    qsizetype bodyBytes = 0;
    for (const Sheet& sh : m_sheets) {
        QByteArray b;
        if (sh.worksheet) {
            qsizetype cells = 0;
            for (const auto& r : sh.worksheet->m_rows) cells += qsizetype(r.cells.size());
            b.reserve(4096 + cells * 16);
            sh.worksheet->serialize(b, sstRefs, relocations[bodies.size()]);
        } else {
            b = sh.raw;
        }
        bodyBytes += b.size();
        bodies.push_back(std::move(b));
    }

    QByteArray out;
    out.reserve(bodyBytes + 65536 + qsizetype(m_sst.size()) * 24);
    int lastFont = -1, lastXf = -1, lastStyle = -1, lastBound = -1, anchor = -1, sstAt = -1;
    bool hasPalette = false;
    for (int i = 0; i < int(m_globals.size()); ++i) {
        switch (m_globals[size_t(i)].id) {
        case rFont: lastFont = i; break;
        case rXf: lastXf = i; break;
        case rStyle: lastStyle = i; break;
        case rBoundSheet: lastBound = anchor = i; break;
        case rCountry: anchor = i; break;
        case rPalette: hasPalette = true; break;
        case rSst: sstAt = i; break;
        default: break;
        }
    }
    const bool insertLinks = m_linksDirty && !std::any_of(m_globals.begin(), m_globals.end(), [](const Record& r) {
        return r.id == rExternSheet;
    });
    auto paletteRecord = [&] {
        QByteArray p;
        put16(p, 56);
        for (std::uint32_t v : m_palette) put32(p, ((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16));
        return p;
    };
    auto externSheetRecord = [&] {
        QByteArray e;
        put16(e, std::uint16_t(m_xti.size()));
        for (const Xti& x : m_xti) {
            put16(e, x.book);
            put16(e, x.first);
            put16(e, x.last);
        }
        return e;
    };
    std::vector<qsizetype> boundAt;
    const bool sheetsAdded = int(m_sheets.size()) != m_templateSheets;
    size_t boundIndex = 0;
    for (int i = 0; i < int(m_globals.size()); ++i) {
        const Record& rec = m_globals[size_t(i)];
        switch (rec.id) {
        case rSst: writeSst(out, sstRefs); break;
        case rPalette: putRecord(out, rPalette, paletteRecord()); break;
        case rBoundSheet:
            boundAt.push_back(out.size() + 4);
            putRecord(out, rBoundSheet, m_sheets[boundIndex++].boundsheet);
            break;
        case rTabId:
            if (sheetsAdded) {
                QByteArray t;
                for (size_t k = 0; k < m_sheets.size(); ++k) put16(t, std::uint16_t(k + 1));
                putRecord(out, rTabId, t);
            } else {
                putRecord(out, rec.id, rec.data);
            }
            break;
        case rSupBook:
            if (rec.data.size() == 4 && u16(rec.data.constData() + 2) == 0x0401) {
                QByteArray b = rec.data;
                set16(b, 0, std::uint16_t(m_sheets.size()));
                putRecord(out, rSupBook, b);
            } else {
                putRecord(out, rec.id, rec.data);
            }
            break;
        case rExternSheet: putRecord(out, rExternSheet, externSheetRecord()); break;
        case rEof:
            if (sstAt < 0) writeSst(out, sstRefs);
            putRecord(out, rEof, {});
            break;
        default: putRecord(out, rec.id, rec.data); break;
        }
        if (i == lastFont)
            for (size_t k = size_t(m_templateFonts); k < m_fonts.size(); ++k) putRecord(out, rFont, m_fonts[k]);
        if (i == lastXf)
            for (size_t k = size_t(m_templateXfs); k < m_xfs.size(); ++k)
                putRecord(out, rXf, QByteArray(reinterpret_cast<const char*>(m_xfs[k].data()), 20));
        if (!hasPalette && m_paletteDirty && i == (lastStyle >= 0 ? lastStyle : lastXf))
            putRecord(out, rPalette, paletteRecord());
        if (i == lastBound)
            for (size_t k = size_t(m_templateSheets); k < m_sheets.size(); ++k) {
                boundAt.push_back(out.size() + 4);
                putRecord(out, rBoundSheet, m_sheets[k].boundsheet);
            }
        if (insertLinks && i == anchor) {
            QByteArray self;
            put16(self, std::uint16_t(m_sheets.size()));
            put16(self, 0x0401);
            putRecord(out, rSupBook, self);
            putRecord(out, rExternSheet, externSheetRecord());
        }
    }
    for (size_t k = 0; k < bodies.size(); ++k) {
        const auto start = std::uint32_t(out.size());
        if (k < boundAt.size()) set32(out, boundAt[k], start);
        out.append(bodies[k]);
        for (qsizetype at : relocations[k]) set32(out, start + at, u32(out.constData() + start + at) + start);
        bodies[k] = QByteArray();
    }
    return out;
}

Result<void> Workbook::save(const QString& path) const {
    CfbTree tree;
    tree.rootClassId = m_tree.rootClassId;
    for (const CfbNode& n : m_tree.children) {
        if (!n.storage && n.name.compare(QLatin1String("Workbook"), Qt::CaseInsensitive) == 0) {
            CfbNode w;
            w.name = n.name;
            w.data = serializeStream();
            tree.children.push_back(std::move(w));
        } else {
            tree.children.push_back(n);
        }
    }
    return WriteCompoundFile(path, tree);
}

} // namespace xls
