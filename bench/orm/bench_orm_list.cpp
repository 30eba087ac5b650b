// The register list reloaded end to end: 100,000 records on orvista-server, one ExecuteList
// (request, server, transfer and result table), best of five.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include "TestServer.h"
#include "data/orm/RestClient.h"
#include "model/AuthCrypto.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("ORVISTA_BIN_DIR"))
        qputenv("ORVISTA_BIN_DIR", app.applicationDirPath().toUtf8());
    QTextStream out(stdout);
    const int rows = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;
    const QByteArray hash = AuthCrypto::PasswordHashHexa(QStringLiteral("BENCH"));
    auto server = TestServer::startInit(QStringLiteral("BENCH"), hash);
    if (!server) {
        out << "bench_orm_list: " << TestServer::lastError() << '\n';
        return 1;
    }
    TSQLHttpClient c(server->host(), QString::number(server->port()), ConnectionTimeouts::Long());
    if (!c.SetUserHashed(QStringLiteral("BENCH"), hash)) {
        out << "bench_orm_list: sign-in failed: " << c.LastErrorMessage() << '\n';
        return 1;
    }
    // Filled by SQL on the server: the bench measures the reload, not the filling.
    const bool filled = c.Execute(
        QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<%1) "
            "INSERT INTO Recs "
            "(Created,Modified,SS,Polis,Fam,Im,Ot,Sex,Dr,Region,Locality,Street,House,Flat,MO,DateMO,"
            "VrachMO,DSPred,Podtv,ObslRG,ObslUzi,ObslFGDS,ObslKalon,ObslFLG,CommentMO,DateKOD,VrachKOD,"
            "DSOkon,Naprav,Stad,"
            "CommentKOD,MOCreator,DateKODOkon,LechHar,LechMesto,LechMetod,Rekomend,DateLSLastNazn,"
            "DateLSLastVipis,Status) "
            "SELECT 136010539834,136010539834,printf('%03d-%03d-%03d %02d',i%1000,i%997,i%991,i%89),'',"
            "'ИВАНОВА'||i,'АННА','СЕРГЕЕВНА','Ж','1970-05-17','ЦЕНТРАЛЬНЫЙ','Г. ОРЕНБУРГ','','','',1+i%40,"
            "'2024-03-01T10:30:15',0,1+i%300,0,'','','','','','',CASE WHEN i%3=0 THEN '' ELSE '2024-04-02' "
            "END,0,0,0,'','',"
            "1+i%40,'',0,0,0,'',CASE WHEN i%2=0 THEN '' ELSE '2024-04-03T08:00:00' END,'',i%3 FROM n")
            .arg(rows));
    if (!filled) {
        out << "bench_orm_list: filling failed: " << c.LastErrorMessage() << '\n';
        return 1;
    }
    const QString sql = QStringLiteral(
        "SELECT ID, SS, Fam, Im, Ot, Sex, Dr, Region, Locality, DateMO, DateKOD, DSPred, MO, MOCreator, "
        "DateLSLastNazn, DateLSLastVipis, Status FROM Recs ORDER BY ID");
    double best = 1e9;
    int got = 0;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        auto table = c.ExecuteList(sql);
        best = std::min(best, double(t.nsecsElapsed()) / 1e6);
        got = table ? table->RowCount() : -1;
    }
    out << "register list reload, " << got << " records: " << QString::number(best, 'f', 1)
        << " ms end to end (request, server, transfer, result table)\n";
    return got == rows ? 0 : 1;
}
