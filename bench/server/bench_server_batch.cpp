// Writes of register records end to end over a kept-alive loopback connection, each request
// answered before the next is sent:
// - batch insert: 20 batches of 5,000 full Recs rows as the client sends them (PUT
//   root/Recs/Batch, one transaction each). The reference server took 2.40 s for the same
//   100,000 rows on the machine kind the figures come from;
// - batch update: the same rows changed again, whole, in batches of the same size (every
//   update is a row of history where the server keeps one);
// - single adds: records added one POST root/Recs at a time, each its own transaction; there a
//   commit's sync to the disk is most of the cost, so compare --synchronous full (the server's
//   default) with normal.
//   bench_server_batch [--synchronous full|normal] [batches [rows per batch [single adds]]]
//   (default full, 20 5000 2000; the register lives in TMPDIR, so give it a disk)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "HttpFront.h"
#include "LocalServer.h"
#include "ServerCore.h"
#include "Setup.h"
#include "WireClient.h"

using namespace orvista::server;

namespace {

// A whole Recs row as the card sends it; with firstId set, the update of row firstId + n.
QByteArray recordObject(int n, long long firstId = 0) {
    const QByteArray ss = QByteArray::number(100000000 + n).rightJustified(9, '0');
    const QByteArray id = firstId ? "\"RowID\":" + QByteArray::number(firstId + n) + ',' : QByteArray();
    return "{" + id + "\"Modified\":13601053983" + (firstId ? '5' : '4') + ",\"SS\":\"" + ss.left(3) + '-' +
           ss.mid(3, 3) + '-' + ss.mid(6) + " 00\",\"Polis\":\"77000000" +
           QByteArray::number(n).rightJustified(8, '0') + "\",\"Fam\":\"" +
           (firstId ? "Изменённый" : "Пациентов") + QByteArray::number(n) +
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

QByteArray batchBody(int batch, int rows, long long firstId = 0) {
    QByteArray b = "{\"Recs\":[\"automaticTransactionPerRow\",10000";
    for (int i = 0; i < rows; ++i)
        b += (firstId ? ",\"PUT\"," : ",\"POST\",") + recordObject(batch * rows + i, firstId);
    return b + "]}";
}

// Seconds the requests took, or a negative number (with the reason on stderr) when one failed.
double timed(WireClient& client, const QByteArray& verb, const QByteArray& target,
             const std::vector<QByteArray>& bodies, int expected) {
    QElapsedTimer t;
    t.start();
    for (size_t b = 0; b < bodies.size(); ++b) {
        const WireAnswer a = client.call(verb, target, bodies[b]);
        if (a.status != expected) {
            std::fprintf(stderr, "%s %s %zu failed: %d %s\n", verb.constData(), target.constData(), b,
                         a.status, a.body.left(300).constData());
            return -1;
        }
    }
    return double(t.nsecsElapsed()) / 1e9;
}

// The one integer a SELECT of one value answers; -1 when it fails.
long long selectNumber(WireClient& client, const QByteArray& sql) {
    const WireAnswer a = client.sql(sql);
    const QJsonArray rows = QJsonDocument::fromJson(a.body).array();
    if (a.status != 200 || rows.size() != 1) return -1;
    const QJsonObject row = rows.first().toObject();
    return row.isEmpty() ? -1 : row.begin().value().toInteger(0);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    mallopt(M_MMAP_THRESHOLD, 1 << 20); // as orvista-server's main() does
    Synchronous synchronous = Synchronous::Full;
    std::vector<int> numbers;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--synchronous" && i + 1 < argc)
            synchronous = QByteArray(argv[++i]) == "normal" ? Synchronous::Normal : Synchronous::Full;
        else
            numbers.push_back(std::atoi(argv[i]));
    }
    const int batches = numbers.size() > 0 ? numbers[0] : 20;
    const int perBatch = numbers.size() > 1 ? numbers[1] : 5000;
    const int singles = numbers.size() > 2 ? numbers[2] : 2000;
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
    const long long firstId = selectNumber(client, "SELECT ifnull(max(ID),0)+1 FROM Recs");
    if (firstId < 1) return 1;
    const long long rows = (long long)batches * perBatch;

    std::vector<QByteArray> bodies;
    for (int b = 0; b < batches; ++b)
        bodies.push_back(batchBody(b, perBatch));
    const double insertSecs = timed(client, "PUT", "/root/Recs/Batch", bodies, 200);
    if (insertSecs < 0) return 1;
    std::printf("batch insert: %d batches of %d rows, %.1f MB of JSON, synchronous=%s\n", batches, perBatch,
                double(bodies[0].size()) * batches / (1024.0 * 1024.0), mode);
    std::printf("  %.3f s  %.0f rows/s   (reference server 2.40 s for 20 x 5000)\n", insertSecs,
                double(rows) / insertSecs);
    std::printf("  rows now in Recs: %lld\n", selectNumber(client, "SELECT count(*) FROM Recs"));

    for (int b = 0; b < batches; ++b)
        bodies[size_t(b)] = batchBody(b, perBatch, firstId);
    const double updateSecs = timed(client, "PUT", "/root/Recs/Batch", bodies, 200);
    if (updateSecs < 0) return 1;
    std::printf("batch update: %d batches of %d whole rows\n", batches, perBatch);
    std::printf("  %.3f s  %.0f rows/s\n", updateSecs, double(rows) / updateSecs);
    const long long changed = selectNumber(client, "SELECT count(*) FROM Recs WHERE Fam LIKE 'Изменённый%'");
    std::printf("  rows changed: %lld\n", changed);
    if (changed != rows) return 1;

    bodies.clear();
    for (int i = 0; i < singles; ++i)
        bodies.push_back(recordObject(int(rows) + i));
    const double singleSecs = timed(client, "POST", "/root/Recs", bodies, 201);
    if (singleSecs < 0) return 1;
    std::printf("single adds: %d records, one POST each\n", singles);
    std::printf("  %.3f s  %.0f adds/s  %.1f us per add\n", singleSecs, double(singles) / singleSecs,
                1e6 * singleSecs / std::max(1, singles));
    front.stop();
    return 0;
}
