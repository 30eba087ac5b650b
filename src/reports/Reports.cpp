/*
 * Produces the Excel reports: the statistics by organisation, the register, two drug lists and the
 * quality control. An exporter builds its SQL and hands it to startReport, which opens the
 * template and runs the query; when `done` comes back set, the exporter returns it at once.
 * Otherwise the rows go into the template's sheets and SaveReport ends the work. Columns are found
 * by name, with their place in the select list as the fallback, so a select list and its exporter
 * have to change together. Table rows count from 1, table columns from 0.
 */
#include "Reports.h"

#include <QLoggingCategory>
#include <array>
#include <cmath>
#include <functional>
#include <optional>

#include "data/orm/InlineParams.h"
#include "data/orm/SQLTable.h"
#include "model/Clock.h"
#include "model/TimeLog.h"
#include "model/uClientAppConst.h"
#include "platform/uFormats.h"
#include "register/DataQuality.h"
#include "register/uClientAppSQL.h"

// Only declares the category: Q_LOGGING_CATEGORY has to define it once in the program, or linking
// fails.
Q_DECLARE_LOGGING_CATEGORY(lcReports)

namespace {

// Takes the first sheet, or tells why there is none to write into.
Result<IXLSWorksheet*> firstSheet(TXLSWorkbook& wb, const QString& path) {
    IXLSWorksheet* sheet = wb.sheet(wb.firstWorksheet());
    if (!sheet) {
        qCWarning(lcReports).noquote() << "template" << path << "has no worksheet to fill";
        return Error{QStringLiteral("Ошибка при работе с excel файлом, возможно он открыть.\r\n") + path,
                     ExportTemplateFailed};
    }
    return sheet;
}

// Looks a column up by name and falls back to `position`, its 0-based place in the select list,
// when the answer does not carry the name. A wrong position stays unnoticed while the names match,
// so it has to be kept right by hand.
int field(const TSQLTableJSON& t, const char* name, int position) {
    const int i = t.FieldIndex(name);
    return i >= 0 ? i : position;
}

// What every report starts with: its template with a sheet to fill, then the rows of its
// statement. When `done` is set the report ends there with it: an answered, empty list (no
// file), or why there is nothing to write.
struct ReportStart {
    std::unique_ptr<TXLSWorkbook> wb;
    // Borrowed from wb and usable only while wb lives, which is why the two travel together in
    // this struct.
    IXLSWorksheet* sheet = nullptr;
    std::unique_ptr<TSQLTableJSON> table;
    // Unset means go on and fill the sheet. Only then are wb, sheet and table all present; after
    // an early end some of them may be null.
    std::optional<ExportResult> done;
};

// Runs the steps in a fixed order: template, sheet, query. A template that cannot be used
// therefore ends the report before the server is asked anything. Each failing step puts its error
// into `done` and returns what has been gathered so far.
ReportStart startReport(const QString& base, const ReportSource& source, const ReportSource::ListQuery& query,
                        const QString& sql) {
    ReportStart r;
    const QString path = TemplatePath(base, source.dataDir);
    auto wb = OpenTemplateWorkbook(path);
    if (!wb) {
        r.done = wb.failure();
        return r;
    }
    r.wb = std::move(wb.value());
    const auto sheet = firstSheet(*r.wb, path);
    if (!sheet) {
        r.done = sheet.failure();
        return r;
    }
    r.sheet = *sheet;
    // An empty std::function would throw when called, so a source without this query is answered
    // with an error instead.
    if (!query) {
        r.done = Error{QStringLiteral("Нет соединения с сервером.")};
        return r;
    }
    auto table = query(sql);
    // Two cases end here: the query failed, and its own error is passed on, or it succeeded with a
    // null table, which needs an error made on the spot because there is no failure to forward.
    if (!table || !table.value()) {
        r.done = table ? Error{QStringLiteral("Ответ сервера не содержит таблицы.")} : table.failure();
        return r;
    }
    r.table = std::move(table.value());
    // No rows is a success with an empty string in place of a file path, so a caller has to check
    // for that before using the result as a file.
    if (r.table->RowCount() < 1) r.done = QString();
    return r;
}

} // namespace

// Folds any integer into 0..255. In C++ the remainder keeps the sign of the dividend, hence the
// added 256: -1 gives -1, then 255, then 255, while 263 gives 7 and 256 gives 0. Applying it twice
// changes nothing.
int KindCode(int kind) {
    return ((kind % 256) + 256) % 256;
}

// Limits r.Created to the span from 00:00:00 of the first day to 23:59:59 of the last. BETWEEN
// includes both ends, so the same date given twice covers that one day, and a begin later than the
// end matches nothing. The statement it is added to must name Recs as r.
QString PeriodCondition(TDateTime begin, TDateTime end) {
    // Whole days; an unset date is the zero date 30.12.1899, as the date edits hand it in.
    const qint64 from = TimeLog::fromDateTime(QDateTime(begin.date(), QTime(0, 0, 0)));
    const qint64 to = TimeLog::fromDateTime(QDateTime(end.date(), QTime(23, 59, 59)));
    return FormatUTF8(QStringLiteral("r.Created BETWEEN ? AND ?"), {}, {from, to});
}

// Counts the records of the period for each organisation. Categories 1 to 6 narrow the count; any
// other number, such as the 0 used for the overall column, counts all records. GROUP BY goes on
// last because SQL wants it after the conditions.
QString BuildCountQuery(int category, TDateTime begin, TDateTime end) {
    QString sql = QStringLiteral("select mo, Count(id) as cnt  FROM Recs r ");
    sql = AddCondition(sql, PeriodCondition(begin, end));
    if (category >= 1 && category <= 6) sql = AddCondition(sql, CategoryCondition(category));
    return sql + QStringLiteral(" GROUP BY ") + QStringLiteral("mo");
}

// Joins seven counts side by side, q[0] being the total and q[1] to q[6] the categories. The total
// is the base of the joins, so an organisation without a record in the period gets no row at all.
// The categories are left joined: an organisation with records but none in some category keeps its
// row, with null for that count.
QString StatisticsQuery(TDateTime begin, TDateTime end) {
    QString q[7];
    for (int i = 0; i < 7; ++i)
        q[i] = BuildCountQuery(i, begin, end);
    return QStringLiteral(
               "select MO.Name as MOName, r_all.cnt as cnt_all, r_kod.cnt as cnt_kod, r_not_kod_do.cnt as "
               "cnt_not_kod_do, r_not_kod_posle.cnt as cnt_not_kod_posle, r_otkaz.cnt as cnt_otkaz, "
               "r_umer.cnt as cnt_umer, r_other.cnt as cnt_other FROM (") +
           q[0] + QStringLiteral(") r_all ") + QStringLiteral("INNER JOIN MO on r_all.MO = MO.ID ") +
           QStringLiteral("LEFT JOIN (") + q[1] +
           QStringLiteral(") r_kod            on r_all.MO = r_kod.MO ") + QStringLiteral("LEFT JOIN (") +
           q[2] + QStringLiteral(") r_not_kod_do     on r_all.MO = r_not_kod_do.MO ") +
           QStringLiteral("LEFT JOIN (") + q[3] +
           QStringLiteral(") r_not_kod_posle  on r_all.MO = r_not_kod_posle.MO ") +
           QStringLiteral("LEFT JOIN (") + q[4] +
           QStringLiteral(") r_otkaz          on r_all.MO = r_otkaz.MO ") + QStringLiteral("LEFT JOIN (") +
           q[5] + QStringLiteral(") r_umer           on r_all.MO = r_umer.MO ") +
           QStringLiteral("LEFT JOIN (") + q[6] +
           QStringLiteral(") r_other          on r_all.MO = r_other.MO ") + QStringLiteral(" GROUP BY ") +
           QStringLiteral("MOName");
}

// Lists the records of one organisation in the period. The inner joins leave out a record whose
// VrachMO, DSPred or Podtv has no matching row, while VrachKOD, DSOkon and Naprav may be missing
// and then give nulls. A null part makes a whole || expression null, so VKOD is null when no vk
// row matches. Both Vrach and Diagnose are joined twice, which is why their columns need the
// aliases.
QString RegisterQuery(int kind, qint64 mo, TDateTime begin, TDateTime end) {
    QString sql = QStringLiteral("select r.Fam, r.Im, r.Ot, r.Dr, r.Sex, r.Region, Locality, Street, House, "
                                 "Flat, DateMO,  (vm.Fam || \" \" || substr(vm.Im, 1, 1) || \".\" || "
                                 "substr(vm.Ot, 1, 1) || \"., \" || vm.Spec) as VMO,  dp.Code as DSP, p.Name "
                                 "as PName, ObslRG, ObslUzi, ObslFGDS, ObslKalon, ObslFLG, CommentMO ") +
                  QStringLiteral(", DateKOD, ") +
                  QStringLiteral("(vk.Fam || \" \" || substr(vk.Im, 1, 1) || \".\" || substr(vk.Ot, 1, 1) || "
                                 "\"., \" || vk.Spec) as VKOD, ") +
                  QStringLiteral(" do.Code as DSO, n.Name as NName, Stad, CommentKOD ") +
                  QStringLiteral(", DateKODOkon, LechHar, LechMesto, LechMetod, Rekomend ") +
                  QStringLiteral(" FROM Recs r ") +
                  QStringLiteral("inner join Vrach vm on r.VrachMO  = vm.ID ") +
                  QStringLiteral("inner join Diagnose dp on r.DSPred = dp.ID ") +
                  QStringLiteral("inner join Podtv p  on r.Podtv  = p.ID ") +
                  QStringLiteral("left join Vrach vk on r.VrachKOD = vk.ID ") +
                  QStringLiteral("left join Diagnose do on r.DSOkon = do.ID ") +
                  QStringLiteral("left join Naprav n on r.Naprav = n.ID ");
    sql += QStringLiteral(" WHERE ") + FormatUTF8(QStringLiteral("r.mo = ?"), {}, {mo}) +
           QStringLiteral(" AND ") + PeriodCondition(begin, end);
    // Codes outside 1 to 6 add no category condition, so code 0 lists every record the joins let
    // through.
    const int k = KindCode(kind);
    if (k >= 1 && k <= 6) sql = AddCondition(sql, CategoryCondition(k));
    return sql;
}

// Selects the records to be checked for quality. All joins are left joins, so a record with a
// missing organisation or diagnosis still reaches the checks instead of vanishing from them. The
// ordering also decides the order of the organisations in the summary, which are listed as they
// first appear.
QString QualityQuery(qint64 mo, TDateTime begin, TDateTime end) {
    QString sql =
        QStringLiteral("select r.ID, r.MO, m.Name as MOName, r.Fam, r.Im, r.Ot, r.Sex, r.Dr, r.SS, "
                       "r.DateMO, r.DateKOD, r.DateKODOkon, dp.Code as DSP, do.Code as DSO, r.Stad, "
                       "r.Status FROM Recs r left join MO m on r.MO = m.ID left join Diagnose dp on "
                       "r.DSPred = dp.ID left join Diagnose do on r.DSOkon = do.ID ");
    sql = AddCondition(sql, PeriodCondition(begin, end));
    // Zero or a negative number means all organisations.
    if (mo > 0) sql = AddCondition(sql, FormatUTF8(QStringLiteral("r.MO = ?"), {}, {mo}));
    return sql + QStringLiteral(" ORDER BY MOName, r.ID");
}

// A patient's first prescription: issue lines carry DateNazn as '' (the unset date), which
// min() would pick over every real date.
constexpr QLatin1String kFirstPrescription(
    "(SELECT min(DateNazn) FROM RecsLS where Source = r.ID and DateNazn <> '') as DateVkl");

// Gives one row for each RecsLS line, so the patient's columns repeat when there are several. A
// line whose Dest has no row in LS is left out, while a missing final diagnosis only leaves DSO
// null. DateVkl is worked out per record and is the same on all its lines.
QString DrugLinesQuery() {
    return QStringLiteral(
               "select Fam, Im, Ot, Dr, Sex, Region, Locality, Street, House, Flat, do.Code as DSO, ") +
           kFirstPrescription +
           QStringLiteral(", rl.DateNazn, rl.DateOkon, rl.Count, l.Name as LS, l.Form  FROM Recs r left join "
                          "Diagnose do on r.DSOkon = do.ID inner join RecsLS rl on r.ID = rl.Source inner "
                          "join LS l on l.ID = rl.Dest  WHERE  r.DateLSLastNazn is not Null ");
}

// The join with RecsLS yields a row per line, and distinct folds them back together. A record with
// three lines appears once, because its six selected values are equal; two records of one person
// stay apart if their first prescription dates differ.
QString DrugPatientsQuery() {
    return QStringLiteral("select distinct SS, Fam, Im, Ot, Dr, ") + kFirstPrescription +
           QStringLiteral("  FROM Recs r inner join RecsLS rl on r.ID = rl.Source  WHERE  r.DateLSLastNazn "
                          "is not Null ");
}

namespace {

// The statistics' totals row at `row`: a formula in every column from 3 to `cols` (putFormula
// writes it), "Итого" in column 1, the whole row bold on pale yellow.
void writeTotalsRow(IXLSWorksheet* sheet, int row, int cols, const std::function<void(int col)>& putFormula) {
    for (int k = 3; k <= cols; ++k)
        putFormula(k);
    SetText(Cells(sheet, row, 1), QStringLiteral("Итого"));
    const XLSRange whole = RowColRange(sheet, row, 1, row, cols);
    SetFillColor(whole, 0xE1FFFF);
    SetBold(whole, true);
}

} // namespace

// Puts the totals right under the used rows. L is read once, before anything is written, so all
// columns refer to the same row even as the new row fills. A null sheet is ignored.
void AddTotalsRow(IXLSWorksheet* sheet) {
    if (!sheet) return;
    const int L = sheet->usedRows();
    writeTotalsRow(sheet, L + 1, sheet->usedCols(),
                   [&](int k) { PutRangeFormula(sheet, QStringLiteral("SUM"), L + 1, false, L, 2, k); });
}

// Runs on the privileged connection, unlike the other exports here, which use source.list.
ExportResult ExportStatistics(const ReportSource& source, TDateTime begin, TDateTime end) {
    ReportStart start =
        startReport(ReportStatisticsBase, source, source.privilegedList, StatisticsQuery(begin, end));
    if (start.done) return *start.done;
    TXLSWorkbook* wb = start.wb.get();
    IXLSWorksheet* sheet = start.sheet;
    const TSQLTableJSON* table = start.table.get();
    SetText(Cells(sheet, 1, 1), QStringLiteral("Отчет по ООД с ") + FormatDate(false, begin) +
                                    QStringLiteral(" по ") + FormatDate(false, end));

    const int name = field(*table, "MOName", 0);
    // Sheet order: cnt_other comes before cnt_otkaz and cnt_umer.
    const int counts[7] = {field(*table, "cnt_all", 1),        field(*table, "cnt_kod", 2),
                           field(*table, "cnt_not_kod_do", 3), field(*table, "cnt_not_kod_posle", 4),
                           field(*table, "cnt_other", 7),      field(*table, "cnt_otkaz", 5),
                           field(*table, "cnt_umer", 6)};
    ListSheets parts(*wb, 2);
    const int n = table->RowCount();
    for (int r = 1; r <= n; ++r) {
        // sheetFor turns the running record number into a sheet and, through `row`, a line on it.
        // Writing must go through the returned `s`, since a long list continues on further sheets.
        int row = 0;
        IXLSWorksheet* s = parts.sheetFor(r, row);
        SetNumber(Cells(s, row, 1), r);
        SetText(Cells(s, row, 2), table->GetString(r, name));
        SetWrapText(Cells(s, row, 2), true);
        // Table order becomes sheet order here: k = 4 puts cnt_other into column 7, followed by
        // cnt_otkaz in 8 and cnt_umer in 9.
        for (int k = 0; k < 7; ++k)
            SetNumber(Cells(s, row, 3 + k), double(table->GetAsInteger(r, counts[k])));
    }
    if (parts.sheetsUsed() == 1) {
        AddTotalsRow(sheet);
    } else {
        // More organisations than one sheet holds: the totals under the last part sum every part.
        int row = 0;
        // Record n is the last one, so row + 1 is the first line below the list. n is at least 1,
        // as an empty table has already ended the report. The width is taken from the first sheet.
        IXLSWorksheet* last = parts.sheetFor(n, row);
        writeTotalsRow(last, row + 1, sheet->usedCols(), [&](int k) {
            SetFormula(Cells(last, row + 1, k), parts.totalFormula(QStringLiteral("SUM"), k, n));
        });
    }
    return SaveReport(*wb, ReportStatisticsBase, source.exportDir);
}

// Reduces the code first and then picks the report, so 263 counts as 7 and gives the drug lines.
// The drug exports have templates and statements of their own; all remaining codes share the
// register's.
ExportResult ExportRegister(const ReportSource& source, int kind, TDateTime begin, TDateTime end) {
    const int k = KindCode(kind);
    if (k == 7 || k == 8) return ExportDrugLines(source, begin, end);
    if (k == 9 || k == 10) return ExportDrugPatients(source, begin, end);

    ReportStart start =
        startReport(ReportRegisterBase, source, source.list, RegisterQuery(k, source.currentMO, begin, end));
    if (start.done) return *start.done;
    TXLSWorkbook* wb = start.wb.get();
    const TSQLTableJSON* table = start.table.get();

    enum Type { Text, Date, Har, Mesto, Metod, NoWrap };
    struct Column {
        int sheetCol;
        const char* name;
        Type type;
    };
    // The entries stand in the order of RegisterQuery's select list, because the array index
    // doubles as the fallback position. LechHar, for example, is entry 27 and goes to sheet column
    // 30. A column inserted in the middle of the query needs its entry at the same place here.
    static const Column columns[] = {
        {3, "Fam", Text},          {4, "Im", Text},
        {5, "Ot", Text},           {6, "Dr", Date},
        {7, "Sex", Text},          {8, "Region", Text},
        {9, "Locality", Text},     {10, "Street", Text},
        {11, "House", Text},       {12, "Flat", Text},
        {13, "DateMO", Date},      {14, "VMO", Text},
        {15, "DSP", Text},         {16, "PName", Text},
        {17, "ObslRG", Date},      {18, "ObslUzi", Date},
        {19, "ObslFGDS", Date},    {20, "ObslKalon", Date},
        {21, "ObslFLG", Date},     {22, "CommentMO", NoWrap},
        {23, "DateKOD", Date},     {24, "VKOD", Text},
        {25, "DSO", Text},         {26, "NName", Text},
        {27, "Stad", Text},        {28, "CommentKOD", NoWrap},
        {29, "DateKODOkon", Date}, {30, "LechHar", Har},
        {31, "LechMesto", Mesto},  {32, "LechMetod", Metod},
        {33, "Rekomend", NoWrap},
    };
    int index[std::size(columns)];
    for (size_t c = 0; c < std::size(columns); ++c)
        index[c] = field(*table, columns[c].name, int(c));

    ListSheets parts(*wb, 1);
    const int n = table->RowCount();
    for (int r = 1; r <= n; ++r) {
        int row = 0;
        IXLSWorksheet* s = parts.sheetFor(r, row);
        SetNumber(Cells(s, row, 1), r);
        for (size_t c = 0; c < std::size(columns); ++c) {
            const XLSRange cell = Cells(s, row, columns[c].sheetCol);
            switch (columns[c].type) {
            case Text:
                SetText(cell, table->GetString(r, index[c]));
                break;
            case Date:
                SetText(cell, ListDateText(table->GetString(r, index[c])));
                break;
            // This and the next two cases hold a number in the table; the sheet gets the matching
            // text from the field's own list.
            case Har:
                SetText(cell, ListValueText(LechHarList(), table->GetAsInteger(r, index[c])));
                break;
            case Mesto:
                SetText(cell, ListValueText(LechMestoList(), table->GetAsInteger(r, index[c])));
                break;
            case Metod:
                SetText(cell, ListValueText(LechMetodList(), table->GetAsInteger(r, index[c])));
                break;
            case NoWrap:
                SetText(cell, table->GetString(r, index[c]));
                // Wrapping is turned off for the free texts, so a long comment does not make its
                // row taller.
                SetWrapText(cell, false);
                break;
            }
        }
    }
    return SaveReport(*wb, ReportRegisterBase, source.exportDir);
}

// The two dates do not narrow the list: DrugLinesQuery has no period condition, so the same lines
// come out for any period.
ExportResult ExportDrugLines(const ReportSource& source, TDateTime, TDateTime) {
    ReportStart start = startReport(ReportDrugLinesBase, source, source.list, DrugLinesQuery());
    if (start.done) return *start.done;
    TXLSWorkbook* wb = start.wb.get();
    const TSQLTableJSON* table = start.table.get();

    // Columns 2..15 and 17, 18, 20 from the statement, by name; position as the fallback.
    static const struct {
        int sheetCol;
        const char* name;
        bool date;
    } columns[] = {{2, "Fam", false},      {3, "Im", false},       {4, "Ot", false},
                   {5, "Dr", true},        {6, "Sex", false},      {7, "Region", false},
                   {8, "Locality", false}, {9, "Street", false},   {10, "House", false},
                   {11, "Flat", false},    {12, "DSO", false},     {13, "DateVkl", true},
                   {14, "DateNazn", true}, {15, "DateOkon", true}, {20, "Count", false},
                   {17, "LS", false},      {18, "Form", false}};
    // The fallback is the entry's index, so the entries follow the select list and not the sheet.
    // That is why Count, at position 14, stands before LS and Form although its sheet column is
    // 20.
    int index[std::size(columns)];
    for (size_t c = 0; c < std::size(columns); ++c)
        index[c] = field(*table, columns[c].name, int(c));

    ListSheets parts(*wb, 1);
    const int n = table->RowCount();
    for (int r = 1; r <= n; ++r) {
        int row = 0;
        IXLSWorksheet* s = parts.sheetFor(r, row);
        SetNumber(Cells(s, row, 1), r);
        for (size_t c = 0; c < std::size(columns); ++c) {
            const QString v = table->GetString(r, index[c]);
            SetText(Cells(s, row, columns[c].sheetCol), columns[c].date ? ListDateText(v) : v);
        }
        SetText(Cells(s, row, 16), source.responsiblePerson);
        SetNumber(Cells(s, row, 19), 1);
    }
    return SaveReport(*wb, ReportDrugLinesBase, source.exportDir);
}

// As with the drug lines, the dates have no effect on the rows. The fallback positions 0 to 5
// follow the select list of DrugPatientsQuery.
ExportResult ExportDrugPatients(const ReportSource& source, TDateTime, TDateTime) {
    ReportStart start = startReport(ReportDrugPatientsBase, source, source.list, DrugPatientsQuery());
    if (start.done) return *start.done;
    TXLSWorkbook* wb = start.wb.get();
    const TSQLTableJSON* table = start.table.get();

    const int ss = field(*table, "SS", 0), fam = field(*table, "Fam", 1), im = field(*table, "Im", 2),
              ot = field(*table, "Ot", 3), dr = field(*table, "Dr", 4), vkl = field(*table, "DateVkl", 5);
    ListSheets parts(*wb, 1);
    const int n = table->RowCount();
    for (int r = 1; r <= n; ++r) {
        int row = 0;
        IXLSWorksheet* s = parts.sheetFor(r, row);
        SetNumber(Cells(s, row, 1), r);
        SetText(Cells(s, row, 2), table->GetString(r, ss));
        SetText(Cells(s, row, 3), table->GetString(r, fam));
        SetText(Cells(s, row, 4), table->GetString(r, im));
        SetText(Cells(s, row, 5), table->GetString(r, ot));
        SetText(Cells(s, row, 6), FormatDate(false, table->GetDateTime(r, dr)));
        SetText(Cells(s, row, 7), FormatDate(false, table->GetDateTime(r, vkl)));
    }
    return SaveReport(*wb, ReportDrugPatientsBase, source.exportDir);
}

namespace {

// Turns an unset date into a null QDate, so that the checks see a missing day and not the zero
// date of 1899.
QDate qualityDay(const TSQLTableJSON& t, int row, int col) {
    const TDateTime d = t.GetDateTime(row, col);
    return d.isSet() ? d.date() : QDate();
}

// Copies the table into records for FindQualityFaults. Table row r becomes element r - 1, and the
// findings refer back to records by that index, so no row may be skipped or reordered here.
// `today` is handed in so that all records are judged against the same day.
std::vector<QualityRecord> qualityRecords(const TSQLTableJSON& t, QDate today) {
    const int id = field(t, "ID", 0), mo = field(t, "MO", 1), moName = field(t, "MOName", 2),
              fam = field(t, "Fam", 3), im = field(t, "Im", 4), ot = field(t, "Ot", 5),
              sex = field(t, "Sex", 6), dr = field(t, "Dr", 7), ss = field(t, "SS", 8),
              dateMO = field(t, "DateMO", 9), dateKOD = field(t, "DateKOD", 10),
              dateEnd = field(t, "DateKODOkon", 11), dsp = field(t, "DSP", 12), dso = field(t, "DSO", 13),
              stad = field(t, "Stad", 14), status = field(t, "Status", 15);
    std::vector<QualityRecord> records;
    records.reserve(size_t(t.RowCount()));
    for (int r = 1; r <= t.RowCount(); ++r) {
        QualityRecord q;
        q.mo = t.GetAsInteger(r, mo);
        q.organisation = t.GetString(r, moName);
        // Filled by position, so the values have to follow the member order of the struct.
        q.person = {t.GetAsInteger(r, id), t.GetString(r, fam),  t.GetString(r, im), t.GetString(r, ot),
                    t.GetString(r, sex),   qualityDay(t, r, dr), t.GetString(r, ss)};
        q.input.sex = q.person.sex;
        q.input.birth = q.person.birth;
        q.input.referral = qualityDay(t, r, dateMO);
        q.input.arrival = qualityDay(t, r, dateKOD);
        q.input.treatmentEnd = qualityDay(t, r, dateEnd);
        q.input.predCode = t.GetString(r, dsp);
        q.input.finalCode = t.GetString(r, dso);
        q.input.stage = t.GetString(r, stad);
        q.input.status = t.GetAsInteger(r, status);
        q.input.today = today;
        records.push_back(std::move(q));
    }
    return records;
}

// Joins the name parts that are not blank, then adds the birth date. Blank parts are dropped
// before joining, so a missing middle part leaves one space between the others and not two.
QString qualityPatientText(const PersonKey& p) {
    QStringList name;
    for (const QString& part : {p.fam, p.im, p.ot})
        if (!part.trimmed().isEmpty()) name << part.trimmed();
    return name.join(u' ') + QStringLiteral(", ") + FormatDate(false, TDateTime::fromDate(p.birth));
}

} // namespace

// Writes the findings to one sheet per kind and the counts per organisation to the first sheet.
// `mo` of zero or less takes in all organisations. A finding's kind serves directly as an array
// index, so the kinds have to run from 0 to QualityKindCount - 1.
ExportResult ExportQuality(const ReportSource& source, qint64 mo, TDateTime begin, TDateTime end) {
    ReportStart start = startReport(ReportQualityBase, source, source.list, QualityQuery(mo, begin, end));
    if (start.done) return *start.done;
    TXLSWorkbook* wb = start.wb.get();
    IXLSWorksheet* summary = start.sheet;
    const QString path = TemplatePath(ReportQualityBase, source.dataDir);

    // The kinds' sheets are found by their names: a template without one cannot be filled.
    IXLSWorksheet* kindSheet[QualityKindCount] = {};
    // All kinds are resolved before the first cell is written, even those without findings, so a
    // new kind needs a sheet with its title in the template.
    for (int k = 0; k < QualityKindCount; ++k) {
        kindSheet[k] = wb->sheet(wb->sheetIndex(QualityKindTitle(QualityKind(k))));
        if (!kindSheet[k]) {
            qCWarning(lcReports).noquote()
                << "template" << path << "has no sheet" << QualityKindTitle(QualityKind(k));
            return Error{QStringLiteral("Ошибка при работе с excel файлом, возможно он открыть.\r\n") + path,
                         ExportTemplateFailed};
        }
    }
    SetText(Cells(summary, 1, 1), QStringLiteral("Контроль качества с ") + FormatDate(false, begin) +
                                      QStringLiteral(" по ") + FormatDate(false, end));

    const std::vector<QualityRecord> records = qualityRecords(*start.table, NowLocal().date());
    const std::vector<QualityFinding> findings = FindQualityFaults(records);

    // A sheet holds 65,535 rows below its heading; what does not fit is counted on its last row.
    int written[QualityKindCount] = {}, leftOut[QualityKindCount] = {};
    const int lastRow = xls::MaxRows;
    for (const QualityFinding& f : findings) {
        const int k = int(f.kind);
        IXLSWorksheet* s = kindSheet[k];
        // The next finding would go to row written + 2, and the last row is kept for the note.
        // With 65,536 rows, finding 65,534 still lands on row 65,535; the one after it would need
        // row 65,536 and is only counted.
        if (written[k] + 2 >= lastRow) {
            ++leftOut[k];
            continue;
        }
        // Counts first and then skips the heading: the first finding gets number 1 and row 2.
        const int row = ++written[k] + 1;
        const QualityRecord& rec = records[f.record];
        SetNumber(Cells(s, row, 1), written[k]);
        SetText(Cells(s, row, 2), rec.organisation);
        SetNumber(Cells(s, row, 3), double(rec.person.id));
        SetText(Cells(s, row, 4), qualityPatientText(rec.person));
        SetText(Cells(s, row, 5), f.text);
    }
    for (int k = 0; k < QualityKindCount; ++k)
        if (leftOut[k] > 0)
            SetText(Cells(kindSheet[k], lastRow, 2),
                    QStringLiteral("Не поместилось замечаний: %1").arg(leftOut[k]));

    // The summary: records of each organisation, and those with a finding of each kind counted once.
    struct Counts {
        QString name;
        int records = 0;
        int kinds[QualityKindCount] = {};
        int any = 0;
    };
    std::vector<Counts> orgs;
    // Organisations are told apart by their id, so two with the same name keep separate lines. The
    // map holds indexes into orgs and not pointers, because push_back may move the elements.
    QHash<qint64, size_t> orgIndex;
    std::vector<size_t> orgOf(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        auto it = orgIndex.find(records[i].mo);
        if (it == orgIndex.end()) {
            // orgs.size() is taken before the push_back, so it is exactly the index the new entry
            // is about to get.
            it = orgIndex.insert(records[i].mo, orgs.size());
            orgs.push_back({records[i].organisation});
        }
        orgOf[i] = *it;
        ++orgs[*it].records;
    }
    // One flag per kind and a last one for any finding, all false at first. A record with two
    // findings of kind 0 and one of kind 2 adds 1 to kinds[0], 1 to kinds[2] and 1 to any, so
    // `any` can be less than the sum of the kinds.
    std::vector<std::array<bool, QualityKindCount + 1>> seen(records.size());
    for (const QualityFinding& f : findings) {
        auto& s = seen[f.record];
        Counts& c = orgs[orgOf[f.record]];
        if (!s[size_t(f.kind)]) ++c.kinds[int(f.kind)];
        if (!s[QualityKindCount]) ++c.any;
        s[size_t(f.kind)] = s[QualityKindCount] = true;
    }
    for (size_t o = 0; o < orgs.size(); ++o) {
        // The title is in row 1 and row 2 is left as the template has it, so the first
        // organisation goes to row 3.
        const int row = int(o) + 3;
        const Counts& c = orgs[o];
        SetNumber(Cells(summary, row, 1), double(o + 1));
        SetText(Cells(summary, row, 2), c.name);
        SetWrapText(Cells(summary, row, 2), true);
        SetNumber(Cells(summary, row, 3), c.records);
        for (int k = 0; k < QualityKindCount; ++k)
            SetNumber(Cells(summary, row, 4 + k), c.kinds[k]);
        SetNumber(Cells(summary, row, 4 + QualityKindCount), c.any);
        // The share of records with a finding, in percent to one decimal: 1 of 3 gives 333.3,
        // rounded to 333, then 33.3. The divisor is at least 1, since an organisation is entered
        // only together with its first record.
        SetNumber(Cells(summary, row, 5 + QualityKindCount), std::round(1000.0 * c.any / c.records) / 10);
    }
    return SaveReport(*wb, ReportQualityBase, source.exportDir);
}
