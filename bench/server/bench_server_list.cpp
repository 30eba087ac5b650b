// The register list of 100,000 records served end to end: the list SELECT with its two joins
// sent as the body of GET /root over a kept-alive loopback connection, the whole JSON answer
// read back. Prints the first (cold statement, fresh server), the best uncached run, the best
// repeated run (answered from the answer cache), in-process building and SQLite stepping alone.
//   bench_server_list [records [DB]]   (default 100000; an existing DB is reused as it is)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "DemoRegister.h"
#include "HttpFront.h"
#include "LocalServer.h"
#include "ServerCore.h"
#include "Setup.h"
#include "WireClient.h"

using namespace orvista::server;

namespace {

// The list SELECT: base text, the list's columns, the diagnosis and organisation joins, the sort.
const QByteArray kListSql =
    "select r.id, r.ss, r.Fam, r.Im, r.Ot, r.Sex, r.dr, r.Region, r.Locality, r.DateMO, r.DateKOD, "
    "d.Code as DSPredCode, m.Name as MOName, r.mo, r.MOCreator, r.DateLSLastNazn, r.DateLSLastVipis, "
    "r.status  "
    "FROM Recs r left join Diagnose d on r.DSPred = d.ID left join MO m on r.MO = m.ID  ORDER BY r.id ASC";

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    mallopt(M_MMAP_THRESHOLD, 1 << 20); // as orvista-server's main() does
    const int records = argc > 1 ? std::atoi(argv[1]) : 100000;
    QTemporaryDir dir;
    const QString db = argc > 2 ? QString::fromLocal8Bit(argv[2]) : dir.filePath(QStringLiteral("bench.db"));
    if (!EnsureDemoRegister(db, records)) return 1;

    auto server = LocalServer::start(db);
    if (!server) return 1;
    ServerCore& core = *server->core;
    HttpFront& front = *server->front;
    WireClient& client = *server->client;
    // Each statement text is new to the answer cache when spaces are appended to it.
    auto variant = [](int n) { return kListSql + QByteArray(n, ' '); };
    qsizetype bytes = 0;
    qsizetype rows = 0;
    auto timed = [&](const QByteArray& sql) {
        QElapsedTimer r;
        r.start();
        const WireAnswer a = client.sql(sql);
        const double s = double(r.nsecsElapsed()) / 1e9;
        if (a.status != 200) {
            std::fprintf(stderr, "list failed: %d %s\n", a.status, a.body.left(200).constData());
            std::exit(1);
        }
        bytes = a.body.size();
        rows = a.body.count("},{") + 1;
        return s;
    };
    const double first = timed(kListSql);
    double repeated = 1e9, uncached = 1e9;
    for (int run = 0; run < 5; ++run)
        repeated = std::min(repeated, timed(kListSql));
    for (int run = 1; run <= 5; ++run)
        uncached = std::min(uncached, timed(variant(run)));
    const double mb = double(bytes) / (1024.0 * 1024.0);
    std::printf("list of %lld rows, %.1f MB JSON over HTTP\n", static_cast<long long>(rows), mb);
    std::printf("  first            : %.3f s  %.0f rows/s  %.0f MB/s\n", first, double(rows) / first,
                mb / first);
    std::printf("  uncached, best   : %.3f s  %.0f rows/s  %.0f MB/s   (target: 2x SQLite stepping)\n",
                uncached, double(rows) / uncached, mb / uncached);
    std::printf("  repeated (cache) : %.4f s   (target < 0.020 s)\n", repeated);

    // The same statement without HTTP: SQLite stepping plus JSON writing only.
    double core_s = 1e9;
    int status = 0;
    for (int run = 10; run < 13; ++run) {
        HttpRequest req{"GET", std::string(client.sign("/root").constData()), variant(run).toStdString()};
        QElapsedTimer s;
        s.start();
        const HttpResponse direct = core.handle(req);
        core_s = std::min(core_s, double(s.nsecsElapsed()) / 1e9);
        status = direct.status;
    }
    std::printf("  in-process (no HTTP), best: %.3f s, status %d\n", core_s, status);
    // SQLite alone: the same statement stepped with every column read, no JSON.
    {
        auto lease = core.store().lease();
        for (int run = 0; run < 2; ++run) {
            QElapsedTimer q;
            q.start();
            Stmt st = lease->prepare(kListSql.toStdString());
            size_t total = 0;
            while (sqlite3_step(st.get()) == SQLITE_ROW)
                for (int i = 0; i < sqlite3_column_count(st.get()); ++i) {
                    sqlite3_column_text(st.get(), i);
                    total += size_t(sqlite3_column_bytes(st.get(), i));
                }
            std::printf("  SQLite stepping only: %.3f s (%zu value bytes)\n", double(q.nsecsElapsed()) / 1e9,
                        total);
        }
    }
    front.stop();
    return 0;
}
