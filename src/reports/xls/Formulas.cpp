// Formulas of the functions the reports use, their A1 and 3-D references, and cached results.
#include "Records.h"

namespace xls {

// Letters are a base-26 count without a zero digit, hence the n - 1 at both steps. For col 27, n
// starts at 28 and gives B, then n = 27 / 26 = 1 gives A, so the result is AB.
QString ColumnName(int col) {
    QString s;
    for (int n = col + 1; n > 0; n = (n - 1) / 26)
        s.prepend(QChar('A' + (n - 1) % 26));
    return s;
}

// Returns a zero-based (row, column) pair and drops the $ signs, so callers that need absolute or
// relative must look at the text again. "$B$12" gives (11, 1); "B", "12", "B0" and "B12x" give
// nothing.
std::optional<std::pair<int, int>> ParseCellName(QStringView t) {
    qsizetype i = 0;
    if (i < t.size() && t[i] == u'$') ++i;
    int col = 0;
    const qsizetype letters = i;
    while (i < t.size() && t[i].isLetter() && t[i].unicode() < 128) {
        col = col * 26 + (t[i].toUpper().unicode() - 'A' + 1);
        // Checked after each letter, so a long run of letters stops here before col can overflow;
        // the row loop does the same.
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

namespace {
struct FormulaFn {
    const char* name;
    std::uint16_t index;
};
const FormulaFn Functions[] = {{"COUNT", 0}, {"SUM", 4}, {"AVERAGE", 5}, {"MIN", 6}, {"MAX", 7}};
} // namespace

// Builds the token string and the cached result in one pass over the arguments. The cell is
// touched only after every argument has parsed, so an error leaves it as it was. The cached value
// uses the cells as they stand now, so inputs should be filled in first.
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
            // A doubled quote inside a sheet name flips the flag twice and so changes nothing: in
            // 'It''s, A'!B1 the comma stays part of the name.
            if (inner[i] == u'\'')
                quoted = !quoted;
            else if (inner[i] == u',' && !quoted) {
                args.push_back(inner.mid(start, i - start).trimmed());
                start = i + 1;
            }
        }
        args.push_back(inner.mid(start).trimmed());
    }
    // SUM() still yields one empty argument, which passes here and fails below as a bad reference.
    if (args.empty() || args.size() > 30) return Error{QStringLiteral("bad argument list: %1").arg(formula)};

    QByteArray rgce;
    double sum = 0, mn = 0, mx = 0;
    long count = 0;
    for (QStringView arg : args) {
        Worksheet* target = this;
        std::optional<int> ixti;
        // The last ! is the separator, because a quoted sheet name may contain one itself.
        const qsizetype bang = arg.lastIndexOf(u'!');
        if (bang >= 0) {
            QString sheetName = arg.left(bang).toString();
            if (sheetName.size() >= 2 && sheetName.startsWith(u'\'') && sheetName.endsWith(u'\''))
                sheetName =
                    sheetName.mid(1, sheetName.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
            const int tab = m_book->sheetIndex(sheetName);
            if (tab < 0 || !m_book->sheet(tab)) return Error{QStringLiteral("no sheet %1").arg(sheetName)};
            target = m_book->sheet(tab);
            // A reference that names the formula's own sheet is written as a plain 2-D one and
            // needs no EXTERNSHEET entry.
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
        // Packs the column with the two relative flags, taken from where the $ signs stand. For
        // column B: $B$3 gives 0x0001, B$3 gives 0x4001, $B3 gives 0x8001 and B3 gives 0xC001.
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
        // Token ids: 0x24 tRef and 0x25 tArea within the sheet, 0x3A tRef3d and 0x3B tArea3d with
        // the EXTERNSHEET index in front of the rows.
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
                // The count runs across all arguments, so only the very first number seeds the
                // minimum and maximum. Without numbers both stay 0.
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
        // tFuncVar: the argument count, then the function index. Tokens are postfix, so it has to
        // follow the operands appended above.
        rgce.append(char(0x42));
        rgce.append(char(args.size()));
        put16(rgce, fn->index);
    }
    double cached = 0;
    switch (fn->index) {
    case 0:
        cached = double(count);
        break;
    case 4:
        cached = sum;
        break;
    case 5:
        cached = count ? sum / double(count) : 0;
        break;
    case 6:
        cached = mn;
        break;
    case 7:
        cached = mx;
        break;
    }
    Cell& c = touch(row, col);
    c.kind = Kind::Formula;
    c.num = cached;
    // The blob's index is the size before the push, so these two statements must keep this order.
    c.ref = std::uint32_t(m_blobs.size());
    m_blobs.push_back(rgce);
    return {};
}

// Returns the index that 3-D tokens carry for a tab, reusing an entry that spans just that tab.
// Written formulas hold these indices, so entries may only be appended, never moved or removed.
std::optional<int> Workbook::externSheetIndex(int tab) {
    if (m_selfBook < 0) {
        m_selfBook = 0; // the self SUPBOOK we insert is the only one
        m_linksDirty = true;
    }
    for (size_t i = 0; i < m_xti.size(); ++i)
        if (m_xti[i].book == m_selfBook && m_xti[i].first == tab && m_xti[i].last == tab) return int(i);
    // 1300 entries take 2 + 1300 * 6 = 7802 bytes, below MaxRecord.
    if (m_xti.size() >= 1300) return std::nullopt; // keeps EXTERNSHEET inside one record
    m_xti.push_back(Xti{std::uint16_t(m_selfBook), std::uint16_t(tab), std::uint16_t(tab)});
    m_linksDirty = true;
    return int(m_xti.size()) - 1;
}

} // namespace xls
