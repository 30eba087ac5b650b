#include "Reports.h"

#include <QLoggingCategory>
#include <functional>
#include <optional>

#include "data/orm/InlineParams.h"
#include "data/orm/SQLTable.h"
#include "model/TimeLog.h"
#include "model/uClientAppConst.h"
#include "platform/uFormats.h"
#include "register/uClientAppSQL.h"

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

int field(const TSQLTableJSON& t, const char* name, int position) {
    const int i = t.FieldIndex(name);
    return i >= 0 ? i : position;
}

// What every report starts with: its template with a sheet to fill, then the rows of its
// statement. When `done` is set the report ends there with it: an answered, empty list (no
// file), or why there is nothing to write.
struct ReportStart {
    std::unique_ptr<TXLSWorkbook> wb;
    IXLSWorksheet* sheet = nullptr;
    std::unique_ptr<TSQLTableJSON> table;
    std::optional<ExportResult> done;
};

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
    if (!query) {
        r.done = Error{QStringLiteral("Нет соединения с сервером.")};
        return r;
    }
    auto table = query(sql);
    if (!table || !table.value()) {
        r.done = table ? Error{QStringLiteral("Ответ сервера не содержит таблицы.")} : table.failure();
        return r;
    }
    r.table = std::move(table.value());
    if (r.table->RowCount() < 1) r.done = QString();
    return r;
}

} // namespace

int KindCode(int kind) {
    return ((kind % 256) + 256) % 256;
}

QString PeriodCondition(TDateTime begin, TDateTime end) {
    // Whole days; an unset date is the zero date 30.12.1899, as the date edits hand it in.
    const qint64 from = TimeLog::fromDateTime(QDateTime(begin.date(), QTime(0, 0, 0)));
    const qint64 to = TimeLog::fromDateTime(QDateTime(end.date(), QTime(23, 59, 59)));
    return FormatUTF8(QStringLiteral("r.Created BETWEEN ? AND ?"), {}, {from, to});
}

QString BuildCountQuery(int category, TDateTime begin, TDateTime end) {
    QString sql = QStringLiteral("select mo, Count(id) as cnt  FROM Recs r ");
    sql = AddCondition(sql, PeriodCondition(begin, end));
    if (category >= 1 && category <= 6) sql = AddCondition(sql, CategoryCondition(category));
    return sql + QStringLiteral(" GROUP BY ") + QStringLiteral("mo");
}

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
    const int k = KindCode(kind);
    if (k >= 1 && k <= 6) sql = AddCondition(sql, CategoryCondition(k));
    return sql;
}

// A patient's first prescription: issue lines carry DateNazn as '' (the unset date), which
// min() would pick over every real date.
constexpr QLatin1String kFirstPrescription(
    "(SELECT min(DateNazn) FROM RecsLS where Source = r.ID and DateNazn <> '') as DateVkl");

QString DrugLinesQuery() {
    return QStringLiteral(
               "select Fam, Im, Ot, Dr, Sex, Region, Locality, Street, House, Flat, do.Code as DSO, ") +
           kFirstPrescription +
           QStringLiteral(", rl.DateNazn, rl.DateOkon, rl.Count, l.Name as LS, l.Form  FROM Recs r left join "
                          "Diagnose do on r.DSOkon = do.ID inner join RecsLS rl on r.ID = rl.Source inner "
                          "join LS l on l.ID = rl.Dest  WHERE  r.DateLSLastNazn is not Null ");
}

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

void AddTotalsRow(IXLSWorksheet* sheet) {
    if (!sheet) return;
    const int L = sheet->usedRows();
    writeTotalsRow(sheet, L + 1, sheet->usedCols(),
                   [&](int k) { PutRangeFormula(sheet, QStringLiteral("SUM"), L + 1, false, L, 2, k); });
}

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
        int row = 0;
        IXLSWorksheet* s = parts.sheetFor(r, row);
        SetNumber(Cells(s, row, 1), r);
        SetText(Cells(s, row, 2), table->GetString(r, name));
        SetWrapText(Cells(s, row, 2), true);
        for (int k = 0; k < 7; ++k)
            SetNumber(Cells(s, row, 3 + k), double(table->GetAsInteger(r, counts[k])));
    }
    if (parts.sheetsUsed() == 1) {
        AddTotalsRow(sheet);
    } else {
        // More organisations than one sheet holds: the totals under the last part sum every part.
        int row = 0;
        IXLSWorksheet* last = parts.sheetFor(n, row);
        writeTotalsRow(last, row + 1, sheet->usedCols(), [&](int k) {
            SetFormula(Cells(last, row + 1, k), parts.totalFormula(QStringLiteral("SUM"), k, n));
        });
    }
    return SaveReport(*wb, ReportStatisticsBase, source.exportDir);
}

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
                SetWrapText(cell, false);
                break;
            }
        }
    }
    return SaveReport(*wb, ReportRegisterBase, source.exportDir);
}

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
