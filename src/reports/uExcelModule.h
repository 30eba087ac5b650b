#pragma once
// Spreadsheet helpers of the reports, 1-based rows and columns as the reports count them.
#include <QString>
#include <memory>

#include "model/Result.h"
#include "reports/xls/Workbook.h"

using TXLSWorkbook = xls::Workbook;
using IXLSWorksheet = xls::Worksheet;

// A rectangle of one sheet, corners inclusive, 1-based.
struct XLSRange {
    IXLSWorksheet* sheet = nullptr;
    int firstRow = 1, firstCol = 1, lastRow = 1, lastCol = 1;
};
XLSRange Cells(IXLSWorksheet* sheet, int row, int col);
XLSRange RowColRange(IXLSWorksheet* sheet, int firstRow, int firstCol, int lastRow, int lastCol);

// Report base names; template = data folder + base + ".xls",
// output = export folder + base + " " + today (dd.mm.yyyy) + ".xls".
inline const QString ReportStatisticsBase = QStringLiteral("отчет");
inline const QString ReportRegisterBase = QStringLiteral("список");
inline const QString ReportDrugLinesBase = QStringLiteral("список НС и ПВ");
inline const QString ReportDrugPatientsBase = QStringLiteral("список НС и ПВ уник");
inline const QString ReportQualityBase = QStringLiteral("контроль качества");
QString TemplatePath(const QString& base, const QString& dataDir);
QString OutputPath(const QString& base, const QString& exportDir);

// Opens the template. A failure says "Ошибка при работе с excel файлом, возможно он открыть."
// with the full path, code ExportTemplateFailed; the reason goes to the log.
Result<std::unique_ptr<TXLSWorkbook>> OpenTemplateWorkbook(const QString& path);
// Saves to OutputPath(base, exportDir): the path, or what could not be written.
Result<QString> SaveReport(const TXLSWorkbook& workbook, const QString& base, const QString& exportDir);
// Why a workbook could not be written to path: what was found there, for the user.
QString SaveFailureText(const QString& path);

void SetFillColor(const XLSRange& range, quint32 colour); // 0x00BBGGRR
void SetBold(const XLSRange& range, bool bold);
void SetWrapText(const XLSRange& range, bool wrap);
// Formula text into every cell of the range, formula hidden, bold.
void SetFormula(const XLSRange& range, const QString& formula);
// fn over rows first..last of `column` (vertical) or columns first..last of `row` (horizontal),
// into (row, column).
void PutRangeFormula(IXLSWorksheet* sheet, const QString& fn, int row, bool horizontal, int last, int first,
                     int column);
// 1 → A, 26 → Z, 27 → AA, 675 → YY; empty from 676 on.
QString ColumnLetters(int n);
QString CellReference(int row, int col);

// Values of a one-cell range.
void SetText(const XLSRange& cell, const QString& text);
void SetNumber(const XLSRange& cell, double value);

// Rows of a list that may be longer than one sheet: data row r (1-based) goes to sheet row
// headRows + r of the first worksheet, and past the last sheet row onto copies of the template
// sheet named "<sheet> (2)", "<sheet> (3)" …, each keeping the template's head rows.
class ListSheets {
  public:
    ListSheets(TXLSWorkbook& workbook, int headRows);
    // The sheet and its 1-based row for data row r; rows must be asked for in increasing order.
    IXLSWorksheet* sheetFor(int r, int& sheetRow);
    int rowsPerSheet() const { return xls::MaxRows - m_headRows; }
    int sheetsUsed() const { return int(m_sheets.size()); }
    // "=fn(part1)+fn(part2)…" summing column `col` over the data rows of every part.
    QString totalFormula(const QString& fn, int col, int lastDataRow) const;

  private:
    TXLSWorkbook& m_book;
    int m_headRows;
    int m_source = -1; // the template sheet the list continues on copies of
    std::vector<IXLSWorksheet*> m_sheets;
};
