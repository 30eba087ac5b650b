// The register grid's model over a 100,000-row list: a screen of cells, every cell, and the row
// of an ID (the list search's last step). Targets: a screen well under a frame (16 ms), the
// worst-case row look-up under 10 ms, so a keystroke in the search box stays immediate.
#include <QByteArray>
#include <QTextStream>
#include <chrono>
#include <functional>

#include "ui/common/ResultTableModel.h"

namespace {

// The list statement's columns under the grid's field names, compact layout.
QByteArray registerList(int rows) {
    QByteArray out = "{\"fieldCount\":18,\"values\":[";
    const auto& columns = RegisterListColumns();
    for (size_t c = 0; c < columns.size(); ++c)
        out += (c ? ",\"" : "\"") + columns[c].field.toUtf8() + '"';
    for (int r = 1; r <= rows; ++r) {
        const QByteArray n = QByteArray::number(r);
        out += "," + n + ",\"112-233-" + QByteArray::number(100 + r % 900) + " 95\",\"ИВАНОВА\",\"АННА\"," +
               "\"ПЕТРОВНА\",\"Ж\",\"1950-05-1" + QByteArray::number(r % 10) + "\",\"ЗАРЕЧНЫЙ\",\"ОЗЕРКИ\"," +
               "\"2024-03-01T10:30:15\"," + (r % 3 ? "\"2024-04-02\"" : "\"\"") + ",\"C18.2\"," +
               "\"ГБУЗ ЦРБ\"," + QByteArray::number(r % 40) + "," + QByteArray::number(r % 40) + "," +
               (r % 2 ? "\"2024-04-03T08:00:00\"" : "\"\"") + ",\"\"," + QByteArray::number(r % 3);
    }
    return out + "],\"rowCount\":" + QByteArray::number(rows) + "}";
}

double best(int rounds, const std::function<void()>& f) {
    double b = 1e9;
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        b = std::min(b, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return b;
}

} // namespace

int main() {
    QTextStream out(stdout);
    const int rows = 100000;
    ResultTableModel m(RegisterListColumns());
    m.setRowColour([](const TSQLTableJSON& t, int row, bool) {
        return t.GetAsInteger(row, 17) == 1 ? QColor(244, 164, 96) : QColor();
    });
    m.setTable(TSQLTableJSON::Parse(registerList(rows)));
    volatile qsizetype sink = 0;

    // What a view asks for each shown cell.
    auto cell = [&](int r, int c) {
        const QModelIndex i = m.index(r, c);
        sink = sink + i.data(Qt::DisplayRole).toString().size() + i.data(Qt::BackgroundRole).isValid() +
               i.data(Qt::TextAlignmentRole).toInt();
    };
    const int screen = 40;
    const double tScreen = best(50, [&] {
        for (int r = rows - screen; r < rows; ++r)
            for (int c = 0; c < m.columnCount(); ++c)
                cell(r, c);
    });
    const double tAll = best(3, [&] {
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < m.columnCount(); ++c)
                sink = sink + m.index(r, c).data().toString().size();
    });
    const double tFind = best(20, [&] { sink = sink + m.rowOfId(rows); });

    out << "register list, " << m.rowCount() << " rows x " << m.columnCount() << " columns\n";
    out << "  a screen (" << screen << " rows: text, colour, alignment)  "
        << QString::number(tScreen * 1e3, 'f', 3) << " ms  (target < 16 ms)\n";
    out << "  every cell's text                        " << QString::number(tAll * 1e3, 'f', 1) << " ms  ("
        << QString::number(tAll * 1e9 / (double(rows) * m.columnCount()), 'f', 0) << " ns a cell)\n";
    out << "  rowOfId, last row                        " << QString::number(tFind * 1e3, 'f', 2)
        << " ms  (target < 10 ms)\n";
    return 0;
}
