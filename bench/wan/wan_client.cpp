// The client's side of the WAN benchmark (bench/wan.sh runs it on a shaped link): the window's
// register list from request to table model filled, the register export of organisation 1 and
// the two drug lists, each run a few times, the median printed with the bytes that came over
// the wire. Whether answers are asked compressed is ORVISTA_COMPRESSION's (on|off).
//   wan_client HOST PORT LABEL [RUNS] [list|exports|all]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "data/orm/RestClient.h"
#include "register/GridColumns.h"
#include "register/uClientAppSQL.h"
#include "reports/ReportSource.h"
#include "reports/Reports.h"
#include "ui/common/ResultTableModel.h"

namespace {

// Counts what the answers weigh on the wire and decoded.
class CountingTransport final : public HttpTransport {
  public:
    // Takes over the real transport and stands in its place, so the client built on it needs no
    // knowledge of the counting.
    explicit CountingTransport(std::unique_ptr<HttpTransport> inner) : m_inner(std::move(inner)) {}
    // Passes the call on unchanged and adds up both sizes of the answer, wireBytes as it travelled
    // and body.size() as the caller sees it.
    HttpResponse Request(const QByteArray& method, const QByteArray& url, const QByteArray& body) override {
        HttpResponse r = m_inner->Request(method, url, body);
        wire += r.wireBytes;
        plain += r.body.size();
        return r;
    }
    // Counts for itself because it goes straight to the inner transport; without this override's
    // sums, calls with headers would be missing from the totals.
    HttpResponse RequestWithHeaders(const QByteArray& method, const QByteArray& url, const QByteArray& body,
                                    const QList<QByteArray>& headers) override {
        HttpResponse r = m_inner->RequestWithHeaders(method, url, body, headers);
        wire += r.wireBytes;
        plain += r.body.size();
        return r;
    }
    QString Address() const override { return m_inner->Address(); }
    // Running totals that grow with each request until main sets them to zero before a run.
    qint64 wire = 0, plain = 0;

  private:
    std::unique_ptr<HttpTransport> m_inner;
};

// Takes a copy, so sorting leaves the caller's times in the order they were run. An even count
// gives the upper of the two middle values: 1, 2, 3, 4 yields 3. No times yield 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: wan_client HOST PORT LABEL [RUNS] [list|exports|all]\n");
        return 64;
    }
    const QString host = QString::fromLocal8Bit(argv[1]), port = QString::fromLocal8Bit(argv[2]);
    const QByteArray label = argv[3];
    // Zero, negative or non-numeric text becomes one run, so there is at least one time to report.
    const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
    // The choice is positional, so RUNS has to be given before it.
    const QByteArray what = argc > 5 ? QByteArray(argv[5]) : QByteArray("all");
    auto counting =
        std::make_unique<CountingTransport>(CreateHttpTransport(host, port, ConnectionTimeouts::Long()));
    // Taken before the move below, which hands over the pointer but leaves the object where it is.
    // The reference holds as long as the client keeps its transport.
    CountingTransport& counts = *counting;
    TSQLHttpClient c(std::move(counting));
    if (!c.SetUser(QStringLiteral("SERVICE"), QStringLiteral("SERVICE2024"))) {
        std::fprintf(stderr, "sign-in failed: %s\n", qPrintable(c.LastErrorMessage()));
        return 1;
    }
    const char* mode = AsksCompressedAnswers(host) ? "gzip" : "plain";

    // Prints one line per measurement: the median first, then the single times in run order. The
    // byte figures are those of the last run, as the counters restart with each one, and a MB here
    // is 1,000,000 bytes.
    auto report = [&](const char* name, const std::vector<double>& times, qint64 wire, qint64 plain,
                      int rows) {
        QByteArray all;
        for (double t : times)
            all += QByteArray::number(t, 'f', 2) + ' ';
        std::printf("%-8s %-5s %-16s %7d rows %8.3f s median  (%s) wire %6.2f MB of %6.2f MB\n",
                    label.constData(), mode, name, rows, median(times), all.trimmed().constData(),
                    double(wire) / 1e6, double(plain) / 1e6);
        std::fflush(stdout);
    };

    if (what == "list" || what == "all") {
        const QString sql =
            RegisterListSQL(QStringLiteral("Все года"), 0, 0, QString(), NextSortClause(QString()));
        std::vector<double> times;
        int rows = 0;
        for (int i = 0; i < runs; ++i) {
            // A fresh model for each run, built before the clock starts, so only the request, the
            // decoding and the filling are timed.
            ResultTableModel model(RegisterListColumns());
            counts.wire = counts.plain = 0;
            QElapsedTimer t;
            t.start();
            auto table = c.Select(sql);
            // Stops on an error and also on a success that carries no table; in the second case
            // the printed reason is empty.
            if (!table || !table.value()) {
                std::fprintf(stderr, "list failed: %s\n", qPrintable(table ? QString() : table.error()));
                return 1;
            }
            SetListFieldTypes(*table.value());
            // The table is moved into the model, so nothing may read it through the result
            // afterwards. The clock is read only after this step, which puts the filling inside
            // the measured time.
            model.setTable(std::move(table.value()));
            times.push_back(double(t.nsecsElapsed()) / 1e9);
            rows = model.rowCount();
        }
        report("list", times, counts.wire, counts.plain, rows);
    }

    if (what == "exports" || what == "all") {
        QTemporaryDir out;
        ReportSource source;
        int rows = 0;
        // Sends each statement an export asks for through the counted client and adds its rows, so
        // an export that runs several selects reports their sum. Failed selects add nothing and
        // their error goes back to the export.
        source.list = [&](const QString& sql) -> Result<std::unique_ptr<TSQLTableJSON>> {
            auto t = c.Select(sql);
            if (t && t.value()) rows += t.value()->RowCount();
            return t;
        };
        // Copies the function just set, so it has to follow that assignment; both then add to the
        // same row count.
        source.privilegedList = source.list;
        source.currentMO = 1;
        source.dataDir = QCoreApplication::applicationDirPath() + QStringLiteral("/data/");
        source.exportDir = out.path() + u'/';
        const TDateTime begin = TDateTime::fromDate(QDate(2000, 1, 1)),
                        end = TDateTime::fromDate(QDate::currentDate());
        // The lambdas hold source, begin and end by reference and must not outlive this block.
        const std::pair<const char*, std::function<ExportResult()>> exports[] = {
            {"register-export", [&] { return ExportRegister(source, 255, begin, end); }},
            {"drug-lines", [&] { return ExportDrugLines(source, begin, end); }},
            {"drug-patients", [&] { return ExportDrugPatients(source, begin, end); }},
        };
        for (const auto& [name, run] : exports) {
            std::vector<double> times;
            for (int i = 0; i < runs; ++i) {
                // Without this reset the rows would add up over the runs: three runs of 1,000 rows
                // would print 3,000.
                rows = 0;
                counts.wire = counts.plain = 0;
                QElapsedTimer t;
                t.start();
                const ExportResult r = run();
                if (!r) {
                    std::fprintf(stderr, "%s failed: %s\n", name, qPrintable(r.error()));
                    return 1;
                }
                times.push_back(double(t.nsecsElapsed()) / 1e9);
            }
            report(name, times, counts.wire, counts.plain, rows);
        }
    }
    return 0;
}
