// Batch insert of register records end to end: 20 batches of 5,000 full Recs rows sent as the
// client sends them (PUT root/Recs/Batch, one transaction each) over a kept-alive loopback
// connection, each answered before the next is sent. The reference server took 2.40 s for the
// same 100,000 rows on the machine kind the figures come from. Then single adds (POST root/Recs),
// each answered before the next, as the record card sends them: there a commit's sync to the disk
// is most of the cost, so compare --synchronous full (the server's default) with normal.
//   bench_server_batch [--synchronous full|normal] [--single N] [batches [rows per batch]]
//   (default full, 2000 single adds, 20 5000; the register lives in TMPDIR, so give it a disk)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <malloc.h>

#include <cstdio>

#include "HttpFront.h"
#include "LocalServer.h"
#include "ServerCore.h"
#include "Setup.h"
#include "WireClient.h"

using namespace orvista::server;

namespace {

QByteArray recordBody(int n) {
    const QByteArray ss = QByteArray::number(100000000 + n).rightJustified(9, '0');
    return "{\"Modified\":136010539834,\"SS\":\"" + ss.left(3) + '-' + ss.mid(3, 3) + '-' + ss.mid(6) +
           " 00\",\"Polis\":\"77000000" + QByteArray::number(n).rightJustified(8, '0') +
           "\",\"Fam\":\"Пациентов" + QByteArray::number(n) +
           "\",\"Im\":\"Анна\",\"Ot\":\"Петровна\",\"Sex\":\"F\",\"Dr\":\"1970-05-17\",\"Region\":\"77\","
           "\"Locality\":\"Town\",\"Street\":\"Lenina\",\"House\":\"1\",\"Flat\":\"2\",\"MO\":1,"
           "\"DateMO\":\"2024-03-01T10:30:15\",\"VrachMO\":0,\"DSPred\":5,\"Podtv\":0,\"ObslRG\":\"2024-02-"
           "20\","
           "\"ObslUzi\":\"\",\"ObslFGDS\":\"\",\"ObslKalon\":\"\",\"ObslFLG\":\"\",\"CommentMO\":"
           "\"line1\\r\\nline2\","
           "\"DateKOD\":\"2024-04-02\",\"VrachKOD\":0,\"DSOkon\":0,\"Naprav\":0,\"Stad\":\"II\","
           "\"CommentKOD\":\"\","
           "\"MOCreator\":0,\"DateKODOkon\":\"\",\"LechHar\":0,\"LechMesto\":0,\"LechMetod\":0,"
           "\"Rekomend\":\"\","
           "\"DateLSLastNazn\":\"2024-04-03T08:00:00\",\"DateLSLastVipis\":\"\",\"Status\":2}";
}

QByteArray batchBody(int batch, int rows) {
    QByteArray b = "{\"Recs\":[\"automaticTransactionPerRow\",10000";
    for (int i = 0; i < rows; ++i)
        b += ",\"POST\"," + recordBody(batch * rows + i);
    return b + "]}";
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    mallopt(M_MMAP_THRESHOLD, 1 << 20); // as orvista-server's main() does
    Synchronous synchronous = Synchronous::Full;
    int singles = 2000;
    std::vector<int> numbers;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a = argv[i];
        if (a == "--synchronous" && i + 1 < argc)
            synchronous = QByteArray(argv[++i]) == "normal" ? Synchronous::Normal : Synchronous::Full;
        else if (a == "--single" && i + 1 < argc)
            singles = std::atoi(argv[++i]);
        else
            numbers.push_back(std::atoi(argv[i]));
    }
    const int batches = numbers.size() > 0 ? numbers[0] : 20;
    const int perBatch = numbers.size() > 1 ? numbers[1] : 5000;
    const char* mode = synchronous == Synchronous::Full ? "full" : "normal";
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("batch.db"));
    if (const auto demo = CreateDemoRegister(db, 0); !demo) {
        std::fprintf(stderr, "demo register: %s\n", qPrintable(demo.error()));
        return 1;
    }
    auto server = LocalServer::start(db, synchronous);
    if (!server) return 1;
    HttpFront& front = *server->front;
    WireClient& client = *server->client;
    std::vector<QByteArray> bodies;
    for (int b = 0; b < batches; ++b)
        bodies.push_back(batchBody(b, perBatch));

    QElapsedTimer t;
    t.start();
    for (int b = 0; b < batches; ++b) {
        const WireAnswer a = client.call("PUT", "/root/Recs/Batch", bodies[size_t(b)]);
        if (a.status != 200) {
            std::fprintf(stderr, "batch %d failed: %d %s\n", b, a.status, a.body.left(300).constData());
            return 1;
        }
    }
    const double secs = double(t.nsecsElapsed()) / 1e9;
    const WireAnswer count = client.sql("SELECT count(*) FROM Recs");
    const long long rows = (long long)batches * perBatch;
    std::printf("batch insert: %d batches of %d rows, %.1f MB of JSON, synchronous=%s\n", batches, perBatch,
                double(bodies[0].size()) * batches / (1024.0 * 1024.0), mode);
    std::printf("  %.3f s  %.0f rows/s   (reference server 2.40 s for 20 x 5000)\n", secs,
                double(rows) / secs);
    std::printf("  rows now in Recs: %s\n", count.body.trimmed().constData());

    t.restart();
    for (int i = 0; i < singles; ++i) {
        const WireAnswer a = client.call("POST", "/root/Recs", recordBody(int(rows) + i));
        if (a.status != 201) {
            std::fprintf(stderr, "single add %d failed: %d %s\n", i, a.status, a.body.left(300).constData());
            return 1;
        }
    }
    const double singleSecs = double(t.nsecsElapsed()) / 1e9;
    if (singles > 0)
        std::printf("single adds: %d, each answered before the next, synchronous=%s\n"
                    "  %.3f s  %.0f adds/s  %.2f ms per add\n",
                    singles, mode, singleSecs, double(singles) / singleSecs, singleSecs * 1000.0 / singles);
    front.stop();
    return 0;
}
