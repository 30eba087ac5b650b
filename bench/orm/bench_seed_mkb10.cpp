// Seeding a 15,000-line MKB10.csv (or as many lines as the first argument says) into a fresh orvista-server:
// the first run adds every row, the second updates every row (one look-up query and one batch per file).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

#include "TestServer.h"
#include "data/ImportCSV.h"
#include "data/orm/RestClient.h"
#include "model/AuthCrypto.h"
#include "model/Model.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("ORVISTA_BIN_DIR"))
        qputenv("ORVISTA_BIN_DIR", app.applicationDirPath().toUtf8());
    QTextStream out(stdout);
    const int lines = argc > 1 ? QByteArray(argv[1]).toInt() : 15000;
    const QByteArray hash = AuthCrypto::PasswordHashHexa(QStringLiteral("BENCH"));
    auto server = TestServer::startInit(QStringLiteral("BENCH"), hash);
    if (!server) {
        out << "bench_seed_mkb10: " << TestServer::lastError() << '\n';
        return 1;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("MKB10.csv"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        QByteArray csv = "Code;Desc\r\n";
        for (int i = 0; i < lines; ++i)
            csv += QStringLiteral("c%1.%2;Злокачественное новообразование, участок %3\r\n")
                       .arg(i / 10, 3, 10, QChar(u'0'))
                       .arg(i % 10)
                       .arg(i)
                       .toUtf8();
        f.write(csv);
    }
    TSQLHttpClient client(server->host(), QString::number(server->port()), ConnectionTimeouts::Long());
    if (!client.SetUserHashed(QStringLiteral("BENCH"), hash)) {
        out << "bench_seed_mkb10: sign-in failed: " << client.LastErrorMessage() << '\n';
        return 1;
    }
    for (const char* run : {"first run (adds)", "second run (updates)"}) {
        QElapsedTimer t;
        t.start();
        const auto r = ImportTableCSV<TSQLDiagnose>(client, path, QStringLiteral("Code"), false, 100);
        const double s = double(t.nsecsElapsed()) / 1e9;
        if (!r) {
            out << "bench_seed_mkb10: " << r.error() << '\n' << server->serverLog() << '\n';
            return 1;
        }
        out << "MKB10.csv " << lines << " lines, " << run << ": " << QString::number(s, 'f', 2) << " s ("
            << r->added << " added, " << r->updated << " updated)\n";
        out.flush();
    }
    return 0;
}
