// The workbook: its sheets, sheet copies, and the format tables (fonts, XFs, palette) that cell
// format changes derive from.
#include "Records.h"

Q_LOGGING_CATEGORY(lcXls, "orvista.xls")

namespace xls {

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
    if (index >= 0 && index < 8)
        v = DefaultPalette[index];
    else if (index >= 8 && index < 64)
        v = m_palette[size_t(index - 8)];
    return Rgb{std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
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
        for (std::uint32_t v : {(b >> 16) & 0x7F, (b >> 23) & 0x7F, t & 0x7F, (t >> 7) & 0x7F,
                                (t >> 14) & 0x7F, std::uint32_t(f & 0x7F), std::uint32_t((f >> 7) & 0x7F)})
            used[v] = true;
    }
    for (const QByteArray& f : m_fonts)
        if (f.size() >= 6) used[u16(f.constData() + 4) & 0x7F] = true;
    for (int i : m_claimedColours)
        used[size_t(i)] = true;
    std::vector<int> order;
    for (int i = 32; i <= 39; ++i)
        order.push_back(i);
    for (int i = 63; i >= 40; --i)
        order.push_back(i);
    for (int i = 31; i >= 8; --i)
        order.push_back(i);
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

Worksheet* Workbook::appendSheetCopy(int source, const QString& nameIn) {
    if (source < 0 || source >= int(m_sheets.size()) || !m_sheets[size_t(source)].pristine) return nullptr;
    QString name = nameIn.left(31);
    auto ws = std::make_unique<Worksheet>(*m_sheets[size_t(source)].pristine);
    ws->m_book = this;
    ws->m_name = name;
    for (Record& rec : ws->m_tail)
        if (rec.id == rWindow2 && rec.data.size() >= 2)
            set16(rec.data, 0, u16(rec.data.constData()) & ~0x0600);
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

} // namespace xls
