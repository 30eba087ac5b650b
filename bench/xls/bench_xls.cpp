// 65,535 drug lines written by our engine, then by python3-xlwt, in one run.
//   bench_xls [ROWS]
// Prints the seconds of each writer, the ratio and the peak memory of each process.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "data/orm/SQLTable.h"
#include "platform/uInitializePaths.h"
#include "reports/Reports.h"
#include "reports/uExcelModule.h"

namespace {
// Picked by r % 8 in writeRow and in drugLinesJson; adding or removing a name means changing both.
const char* Surnames[] = {"Иванов",  "Петрова", "Сидоров",  "Кузнецова",
                          "Смирнов", "Попова",  "Васильев", "Соколова"};
// Picked by r % 4 in the same two places.
const char* Drugs[] = {"Морфин", "Трамадол", "Фентанил", "Промедол"};

// The same values as bench/xls/rows.py.
void writeRow(IXLSWorksheet* s, int row, int r) {
    // Row and column are counted from 1 here and shifted to the sheet's count from 0. The direct
    // setNumber calls shift only the row, so their column is already counted from 0: 18 there is
    // the nineteenth column, between text(18) and text(20).
    auto text = [&](int col, const QString& v) { s->setText(row - 1, col - 1, v); };
    s->setNumber(row - 1, 0, r);
    // Remainder and quotient together make each surname different, so the texts hardly repeat: r =
    // 9 gives the second name followed by 1.
    text(2, QString::fromUtf8(Surnames[r % 8]) + QString::number(r / 8));
    text(3, QStringLiteral("Имя%1").arg(r % 50));
    text(4, QStringLiteral("Отчество%1").arg(r % 40));
    // Days run from 1 to 28, valid in every month, and years from 1930 to 1989; r = 1 gives
    // 02.02.1931.
    text(5, QStringLiteral("%1.%2.19%3")
                .arg(1 + r % 28, 2, 10, QChar('0'))
                .arg(1 + r % 12, 2, 10, QChar('0'))
                .arg(30 + r % 60));
    text(6, r % 2 ? QStringLiteral("М") : QStringLiteral("Ж"));
    text(7, QStringLiteral("Район %1").arg(r % 20));
    text(8, QStringLiteral("Село %1").arg(r % 300));
    text(9, QStringLiteral("Улица %1").arg(r % 500));
    text(10, QString::number(1 + r % 90));
    // Every third row has an empty text here.
    text(11, r % 3 ? QString::number(r % 120) : QString());
    // The first part is padded to two digits: r = 5 gives C05.5.
    text(12, QStringLiteral("C%1.%2").arg(r % 97, 2, 10, QChar('0')).arg(r % 10));
    text(13, QStringLiteral("05.01.2018"));
    text(14, QStringLiteral("%1.02.2018").arg(1 + r % 28, 2, 10, QChar('0')));
    text(15, QStringLiteral("%1.03.2018").arg(1 + r % 28, 2, 10, QChar('0')));
    text(16, QStringLiteral("Петров П.П."));
    text(17, QString::fromUtf8(Drugs[r % 4]));
    text(18, QStringLiteral("раствор для инъекций %1 мг/мл").arg(10 + r % 3));
    s->setNumber(row - 1, 18, 1);
    text(20, QString::number(1 + r % 5));
}

// The server's answer to the drug-lines statement for the same rows (compact layout).
QByteArray drugLinesJson(int rows) {
    // The order here is the order of the values appended for each row below; a field added,
    // dropped or moved must change in both lists.
    const QStringList fields{"Fam",      "Im",       "Ot",    "Dr",   "Sex", "Region",
                             "Locality", "Street",   "House", "Flat", "DSO", "DateVkl",
                             "DateNazn", "DateOkon", "Count", "LS",   "Form"};
    // One flat array holds the 17 names and then 17 values per row with no marks between rows, so
    // two rows make 17 + 34 = 51 entries. One value too few would shift all that follow.
    QJsonArray values;
    for (const QString& f : fields)
        values.append(f);
    for (int r = 1; r <= rows; ++r) {
        // The same birth date as in writeRow, sent in ISO form: r = 1 gives 1931-02-02.
        const QDate dr(1930 + r % 60, 1 + r % 12, 1 + r % 28);
        for (const QJsonValue& v : QJsonArray{
                 QString::fromUtf8(Surnames[r % 8]) + QString::number(r / 8),
                 QStringLiteral("Имя%1").arg(r % 50), QStringLiteral("Отчество%1").arg(r % 40),
                 dr.toString(Qt::ISODate), r % 2 ? "М" : "Ж", QStringLiteral("Район %1").arg(r % 20),
                 QStringLiteral("Село %1").arg(r % 300), QStringLiteral("Улица %1").arg(r % 500),
                 QString::number(1 + r % 90), r % 3 ? QString::number(r % 120) : QString(),
                 QStringLiteral("C%1.%2").arg(r % 97, 2, 10, QChar('0')).arg(r % 10), "2018-01-05",
                 QDate(2018, 2, 1 + r % 28).toString(Qt::ISODate),
                 QDate(2018, 3, 1 + r % 28).toString(Qt::ISODate), 1 + r % 5, QString::fromUtf8(Drugs[r % 4]),
                 QStringLiteral("раствор для инъекций %1 мг/мл").arg(10 + r % 3)})
            values.append(v);
    }
    // rowCount leaves out the leading names. QJsonObject keeps its keys sorted, so the text has
    // rowCount ahead of values whatever the order written here.
    return QJsonDocument(
               QJsonObject{{"fieldCount", int(fields.size())}, {"values", values}, {"rowCount", rows}})
        .toJson(QJsonDocument::Compact);
}

// Peak resident memory, which Linux gives in kilobytes. For RUSAGE_CHILDREN it covers only
// children already waited for, and is the largest of them, not their sum.
long peakKb(int who) {
    rusage u{};
    getrusage(who, &u);
    return u.ru_maxrss;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 65535;
    QTemporaryDir dir;
    const QString templ = QStringLiteral(ORVISTA_SOURCE_DIR "/data/список НС и ПВ.xls");
    const QString ours = dir.filePath(QStringLiteral("ours.xls")),
                  peer = dir.filePath(QStringLiteral("xlwt.xls"));

    // Ours in a child process, so its peak memory is its own.
    const pid_t child = fork();
    // The child leaves through _exit on each path, so the destructor of dir does not run in it and
    // remove the folder the parent still needs.
    if (child == 0) {
        QElapsedTimer t;
        t.start();
        auto opened = OpenTemplateWorkbook(templ);
        if (!opened) _exit(2);
        std::unique_ptr<TXLSWorkbook> wb = std::move(*opened);
        ListSheets parts(*wb, 1);
        for (int r = 1; r <= rows; ++r) {
            int row = 0;
            // sheetFor chooses the sheet for line r and fills in row, the line's place on that
            // sheet, which writeRow counts from 1.
            IXLSWorksheet* s = parts.sheetFor(r, row);
            writeRow(s, row, r);
        }
        if (!wb->save(ours)) _exit(3);
        // The child's memory is not shared with the parent, so its time goes back through a file
        // in the common temporary folder, in seconds: 1234 ms is written as 1.234.
        QFile f(dir.filePath(QStringLiteral("ours.time")));
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray::number(t.elapsed() / 1000.0));
        // Needed before _exit, which runs no destructors and would drop what QFile still holds in
        // its buffer.
        f.close();
        _exit(0);
    }
    int status = 0;
    // The writer ends before the export is started, so the two do not compete for the processor.
    waitpid(child, &status, 0);
    // Read now, while the writer is the only child waited for; after the next wait the figure
    // could be the exporter's.
    const long oursKb = peakKb(RUSAGE_CHILDREN);

    // The whole export as the program runs it: the server's answer parsed into a result table,
    // then ExportDrugLines (the answer's JSON is made beforehand, untimed).
    const pid_t exporter = fork();
    if (exporter == 0) {
        const QByteArray json = drugLinesJson(rows);
        const QString dataDir = WorkingFolder(dir.path(), pdData);
        const QString exportDir = WorkingFolder(dir.path(), pdExport);
        // The template is put where source.dataDir points, before the clock starts. The folder and
        // the name are joined directly, so the folder must end with a separator.
        QFile::copy(templ, dataDir + QStringLiteral("список НС и ПВ.xls"));
        QElapsedTimer t;
        t.start();
        ReportSource source;
        // Ignores the statement and parses the prepared answer when called, which brings the
        // parsing into the measured time.
        source.list = [&json](const QString&) -> Result<std::unique_ptr<TSQLTableJSON>> {
            return TSQLTableJSON::Parse(json);
        };
        source.responsiblePerson = QStringLiteral("Петров П.П.");
        source.dataDir = dataDir;
        source.exportDir = exportDir;
        // Empty dates do no harm to the measurement, as the list above gives the same rows for any
        // period.
        const ExportResult out = ExportDrugLines(source, TDateTime(), TDateTime());
        if (!out || out->isEmpty()) _exit(2);
        QFile f(dir.filePath(QStringLiteral("export.time")));
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray::number(t.elapsed() / 1000.0));
        f.close();
        _exit(0);
    }
    waitpid(exporter, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        QTextStream(stderr) << "the export failed\n";
        return 1;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        QTextStream(stderr) << "our writer failed\n";
        return 1;
    }

    QProcess py;
    // Python's errors appear on our stderr, while its stdout stays captured to be read below.
    py.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer t;
    t.start();
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral(ORVISTA_SOURCE_DIR "/bench/xls/xlwt_peer.py"), QString::number(rows), peer});
    // Waits without a time limit, since a large row count can take far longer than the default 30
    // seconds.
    py.waitForFinished(-1);
    const double pyWall = t.elapsed() / 1000.0;
    // The script's whole output must be a single number, because the ratios below convert it as it
    // stands.
    const QString pyInner = QString::fromUtf8(py.readAllStandardOutput()).trimmed();
    const long bothKb = peakKb(RUSAGE_CHILDREN); // max over children: the larger of the two

    QFile tf(dir.filePath(QStringLiteral("ours.time")));
    tf.open(QIODevice::ReadOnly);
    const double oursSeconds = tf.readAll().toDouble();
    QTextStream out(stdout);
    out << "rows " << rows << "  (20 columns, template \"список НС и ПВ\")\n";
    out << "ours_seconds " << oursSeconds << "  (open template, write cells, save)\n";
    out << "xlwt_seconds " << pyInner << "  (inside python, same cells; process wall " << pyWall << ")\n";
    // Uses the time measured inside Python, not the process wall time, so starting the interpreter
    // does not count against xlwt: 10 s against our 2 s gives 5.
    out << "ratio_xlwt_over_ours " << pyInner.toDouble() / oursSeconds << "  (target >= 5)\n";
    QFile ef(dir.filePath(QStringLiteral("export.time")));
    ef.open(QIODevice::ReadOnly);
    const double exportSeconds = ef.readAll().toDouble();
    out << "ours_export_seconds " << exportSeconds
        << "  (ExportDrugLines incl. parsing the server's JSON answer)\n";
    // Sets the same xlwt time against our whole export, parsing included, so it is a stricter
    // comparison than the ratio above.
    out << "ratio_xlwt_over_export " << pyInner.toDouble() / exportSeconds << "\n";
    out << "peak_rss_ours_MB " << oursKb / 1024.0 << "  (target < 200)\n";
    out << "peak_rss_max_of_all_children_MB " << bothKb / 1024.0
        << "  (the export child includes its JSON answer)\n";
    out << "sizes ours " << QFile(ours).size() << " B, xlwt " << QFile(peer).size() << " B\n";
    return 0;
}
