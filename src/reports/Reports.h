#pragma once
// The four reports. Each hands back the produced file's path, an empty path when the server
// answered with no rows, or why it failed (ExportResult).
#include <QString>

#include "model/DateTime.h"
#include "reports/ReportSource.h"
#include "reports/uExcelModule.h"
#include "reports/uExecute.h"

// "r.Created BETWEEN :(<begin day 00:00:00>): AND :(<end day 23:59:59>):" in time-log values.
QString PeriodCondition(TDateTime begin, TDateTime end);
QString BuildCountQuery(int category, TDateTime begin, TDateTime end);
QString StatisticsQuery(TDateTime begin, TDateTime end);
QString RegisterQuery(int kind, qint64 mo, TDateTime begin, TDateTime end);
QString DrugLinesQuery();
QString DrugPatientsQuery();
// Every record of the period (of one organisation when mo > 0) with what the consistency rules
// and the duplicate search read, by organisation name, then record number.
QString QualityQuery(qint64 mo, TDateTime begin, TDateTime end);
int KindCode(int kind); // modulo 256, -1 → 255

// Totals below the used range of the statistics sheet: SUM formulas from column 3, "Итого",
// the row bold on pale yellow.
void AddTotalsRow(IXLSWorksheet* sheet);

ExportResult ExportStatistics(const ReportSource& source, TDateTime begin, TDateTime end);
ExportResult ExportRegister(const ReportSource& source, int kind, TDateTime begin, TDateTime end);
ExportResult ExportDrugLines(const ReportSource& source, TDateTime begin, TDateTime end);
ExportResult ExportDrugPatients(const ReportSource& source, TDateTime begin, TDateTime end);
// The data quality workbook: a summary per organisation (records, records failing each kind of
// check, the share of records with any finding) and a sheet per kind listing the findings.
// Every organisation when mo is 0.
ExportResult ExportQuality(const ReportSource& source, qint64 mo, TDateTime begin, TDateTime end);
