#pragma once
// The tests' independent readers: xlrd (values, types, formats) and Gnumeric (formula text).
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace oracle {
// xls_dump.py: {"codepage", "sheets": [{name, nrows, ncols, merged, widths, frozen, rows}]}.
// An empty object when the reader refuses the file (its message goes to the test log).
QJsonObject Dump(const QString& path, int headRows = -1);
// Cell [ctype, value, bold, wrap, hidden, fill]; ctype 0 empty, 1 text, 2 number, 6 blank.
QJsonArray Cell(const QJsonObject& dump, int sheet, int row, int col);
QJsonObject Formulas(const QString& path); // {"0": {"C12": "SUM(C2:C11)"}}
QString ScriptDir();
} // namespace oracle
