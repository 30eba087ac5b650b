// A worksheet's cells: values, the cell table, formats changed cell by cell.
#include "Records.h"

namespace xls {

Worksheet::Cell* Worksheet::find(int row, int col) {
    if (row < 0 || row >= int(m_rows.size())) return nullptr;
    auto& cells = m_rows[size_t(row)].cells;
    auto it =
        std::lower_bound(cells.begin(), cells.end(), col, [](const Cell& c, int v) { return c.col < v; });
    return (it != cells.end() && it->col == col) ? &*it : nullptr;
}

const Worksheet::Cell* Worksheet::cell(int row, int col) const {
    return const_cast<Worksheet*>(this)->find(row, col);
}

int Worksheet::defaultXf(int row, int col) const {
    if (row < int(m_rows.size()) && m_rows[size_t(row)].hasRecord) {
        const auto& r = m_rows[size_t(row)].record;
        const std::uint32_t flags =
            std::uint32_t(r[12]) | r[13] << 8 | r[14] << 16 | std::uint32_t(r[15]) << 24;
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
    auto it =
        std::lower_bound(cells.begin(), cells.end(), col, [](const Cell& c, int v) { return c.col < v; });
    if (it != cells.end() && it->col == col) return *it;
    return *cells.insert(it, Cell{std::uint16_t(col), std::uint16_t(defaultXf(row, col)), Kind::Blank, 0, 0});
}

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

} // namespace xls
