// The command line other tests and scripts rely on: --init, --demo, --write-deployment, serving
// and a clean stop/restart.
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <sys/socket.h>
#include <unistd.h>

#include "TestServer.h"
#include "WireClient.h"
#include "model/AuthCrypto.h"

namespace {

// Tests the server binary by what a script or a client can observe: exit codes, messages, files
// left behind, stored rows and raw HTTP bytes. Some tests run the binary once as a child process
// in a temporary folder; others start a serving process and talk to it through signed-in clients
// or a bare socket. The deployment file written for a demo is parsed into a map here and its
// accounts are then used to sign in. The tests share no state, so their order does not matter.
QMap<QString, QString> readIni(const QString& path) {
    QMap<QString, QString> m;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return m;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Only the first equals sign splits the line, so a value may contain more of them. Lines
        // without a key or starting with # are skipped, and a key that occurs twice keeps its last
        // value.
        if (eq > 0 && !line.startsWith(QLatin1Char('#'))) m[line.left(eq)] = line.mid(eq + 1);
    }
    return m;
}

// Used for the one-shot runs; it relies on ORVISTA_BIN_DIR being set by whoever starts the tests.
QString serverBinary() {
    return QDir(qEnvironmentVariable("ORVISTA_BIN_DIR")).filePath(QStringLiteral("orvista-server"));
}

} // namespace

class TestServerCli : public QObject {
    Q_OBJECT
  private slots:
    void initCreatesGroupsAndOnlyTheGivenAdmin() {
        const QByteArray hash = AuthCrypto::PasswordHashHexa(QStringLiteral("s3cret"));
        auto server = TestServer::startInit(QStringLiteral("Chief"), hash);
        QVERIFY2(server, qPrintable(TestServer::lastError()));
        WireClient c(server->host(), server->port());
        QVERIFY(c.login("Chief", hash));
        // The rows are compared byte for byte below, so the ORDER BY and the order of the columns
        // are part of the expected text.
        const WireAnswer groups =
            c.sql("SELECT ID,Ident,SessionTimeout,AccessRights FROM AuthGroup ORDER BY ID");
        QCOMPARE(groups.status, 200);
        QCOMPARE(
            groups.body,
            QByteArray(
                R"([{"ID":1,"Ident":"Admin","SessionTimeout":10,"AccessRights":"47,1-256,0,1-256,0,1-256,0,1-256,0"},)"
                R"({"ID":2,"Ident":"Supervisor","SessionTimeout":60,"AccessRights":"46,1-256,0,3-256,0,3-256,0,3-256,0"},)"
                R"({"ID":3,"Ident":"User","SessionTimeout":60,"AccessRights":"14,3-256,0,3-256,0,3-256,0,3-256,0"},)"
                R"({"ID":4,"Ident":"Guest","SessionTimeout":60,"AccessRights":"0,3-256,0,0,0,0"}])"
                "\n"));
        // No built-in accounts: the reference's Admin/Supervisor/User with "synopse" do not exist.
        QCOMPARE(c.sql("SELECT LogonName,GroupRights FROM User").body,
                 QByteArray("[{\"LogonName\":\"Chief\",\"GroupRights\":1}]\n"));
        // A separate client, so that the refused sign-in does not touch the session already open.
        WireClient other(server->host(), server->port());
        QVERIFY(!other.login("Admin", AuthCrypto::PasswordHashHexa(QStringLiteral("synopse"))));
    }

    void initRefusesBadArguments_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("existingFile");
        QTest::newRow("no hash") << QStringList{"--admin", "A"} << false;
        QTest::newRow("short hash") << QStringList{"--admin", "A", "--admin-password-hash", "abc"} << false;
        // 64 characters is the length of a SHA-256 hash in hex, so the hash passes as well formed
        // and the missing login is what gets refused.
        QTest::newRow("no login") << QStringList{"--admin-password-hash", QString(64, QLatin1Char('a'))}
                                  << false;
        // These arguments are complete, which leaves the file already present as the one reason to
        // refuse.
        QTest::newRow("existing db") << QStringList{"--admin", "A", "--admin-password-hash",
                                                    QString(64, QLatin1Char('a'))}
                                     << true;
    }
    void initRefusesBadArguments() {
        QFETCH(QStringList, args);
        QFETCH(bool, existingFile);
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("r.db"));
        if (existingFile) {
            // The file object lives in this block alone, so its text is flushed and the file
            // closed before the server starts.
            QFile f(db);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("keep me");
        }
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The server also takes the hash from this variable. Inherited from the caller's
        // environment, it would let the row without a hash succeed.
        env.remove(QStringLiteral("ORVISTA_ADMIN_PASSWORD_HASH"));
        p.setProcessEnvironment(env);
        p.start(serverBinary(), QStringList{"--init", db} + args);
        QVERIFY(p.waitForFinished(10000));
        QVERIFY(p.exitCode() != 0);
        // Refusing is not enough: the file that was there must not have been truncated or turned
        // into a database.
        if (existingFile) {
            QFile f(db);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("keep me"));
        }
    }

    // Usage errors name what is wrong and exit 64, failures exit 1; --help lists the options.
    void commandLine_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        // The text is a fragment to look for, not the full message, so the wording around it may
        // change freely.
        QTest::addColumn<QByteArray>("said"); // on stdout for 0, on stderr otherwise
        QTest::newRow("help") << QStringList{"--help"} << 0 << QByteArray("--max-body <BYTES>");
        // The parser's message names an unknown option without its dashes, while an option lacking
        // its value is named with them.
        QTest::newRow("unknown option")
            << QStringList{"--frobnicate", "r.db"} << 64 << QByteArray("'frobnicate'");
        QTest::newRow("option without its value")
            << QStringList{"r.db", "--listen"} << 64 << QByteArray("'--listen'");
        QTest::newRow("byte count that is no number")
            << QStringList{"--max-body", "lots", "r.db"} << 64 << QByteArray("--max-body");
        QTest::newRow("address without a port")
            << QStringList{"--listen", "127.0.0.1", "r.db"} << 64 << QByteArray("--listen");
        QTest::newRow("two databases") << QStringList{"a.db", "b.db"} << 64 << QByteArray("only one DB");
        QTest::newRow("no database") << QStringList{} << 64 << QByteArray("no database");
        QTest::newRow("init without a hash")
            << QStringList{"--init", "r.db", "--admin", "A"} << 64 << QByteArray("--admin-password-hash");
        QTest::newRow("commit mode that does not exist") << QStringList{"--synchronous", "off", "r.db"} << 64
                                                         << QByteArray("--synchronous needs full or normal");
        QTest::newRow("backup without its copy")
            << QStringList{"--backup", "r.db"} << 64 << QByteArray("DB DEST");
        // Exits with 1 and not 64, because the command line is correct and the failure comes from
        // opening the database.
        QTest::newRow("database that does not exist")
            << QStringList{"missing.db"} << 1 << QByteArray("not found");
    }
    void commandLine() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, said);
        QTemporaryDir dir;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without this, a hash set in the caller's environment would turn the row for init without
        // a hash into a successful run.
        env.remove(QStringLiteral("ORVISTA_ADMIN_PASSWORD_HASH"));
        p.setProcessEnvironment(env);
        // The rows name their databases by relative paths, so whatever a run might create lands in
        // the temporary folder and disappears with it.
        p.setWorkingDirectory(dir.path());
        p.start(serverBinary(), args);
        QVERIFY(p.waitForFinished(10000));
        // Checked first, because QProcess gives a meaningful exit code only for a process that
        // ended normally.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), exitCode);
        const QByteArray out = exitCode == 0 ? p.readAllStandardOutput() : p.readAllStandardError();
        QVERIFY2(out.contains(said), out.constData());
        // Holds for the whole table: neither a usage error, a failed start nor --help may leave a
        // new database behind.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("r.db"))));
    }

    // The counterpart of the refused runs above: the same command without --admin-password-hash
    // succeeds once the variable supplies the hash.
    void initTakesTheHashFromTheEnvironment() {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("r.db"));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORVISTA_ADMIN_PASSWORD_HASH"),
                   QString::fromLatin1(AuthCrypto::PasswordHashHexa(QStringLiteral("x"))));
        p.setProcessEnvironment(env);
        p.start(serverBinary(), {"--init", db, "--admin", "Boss"});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(QFile::exists(db));
    }

    void demoDeploymentMatchesItsAccounts() {
        auto server = TestServer::startDemo(30);
        QVERIFY2(server, qPrintable(TestServer::lastError()));
        const auto ini = readIni(server->deploymentPath());
        QCOMPARE(ini.value("EditionRole"), QStringLiteral("Auditor"));
        QVERIFY(!ini.value("ResponsiblePerson").isEmpty());
        // The file may hold password hashes but not the passwords themselves.
        QVERIFY(!ini.contains("ServicePassword") && !ini.contains("DefaultAdminPassword"));
        // The hashes go to the sign-in exactly as read from the file, so a deployment file that
        // disagrees with the accounts in the register fails here.
        for (const auto& [login, hash] :
             {std::pair{ini.value("ServiceLogin"), ini.value("ServicePasswordHash")},
              std::pair{ini.value("DefaultAdminLogin"), ini.value("DefaultAdminPasswordHash")}}) {
            WireClient c(server->host(), server->port());
            QVERIFY2(c.login(login.toUtf8(), hash.toLatin1()), qPrintable(login));
            // The session timeout tells the group: the Admin group has 10, the other groups have
            // 60.
            QCOMPARE(c.timeout(), 10); // both in the Admin group
        }
        // Role accounts type upper case, as the login dialog does.
        WireClient mo(server->host(), server->port());
        QVERIFY(mo.login("MO", AuthCrypto::PasswordHashHexa(QStringLiteral("MO2024"))));
        WireClient svc(server->host(), server->port());
        QVERIFY(svc.login("SERVICE", AuthCrypto::PasswordHashHexa(QStringLiteral("SERVICE2024"))));
        // The count equals the number given to startDemo, so the demo adds neither more nor fewer
        // records than asked for.
        QCOMPARE(svc.sql("SELECT count(*) AS n FROM Recs").body, QByteArray("[{\"n\":30}]\n"));
        QCOMPARE(svc.sql("SELECT Name FROM MO WHERE ID=15").status, 200);
        QCOMPARE(svc.sql("SELECT Value FROM Options WHERE Name='version' AND MO=0").body,
                 QByteArray("[{\"Value\":\"2.2\"}]\n"));
        // Every role has an account.
        QCOMPARE(svc.sql("SELECT count(DISTINCT Role) AS n FROM User WHERE Role BETWEEN 1 AND 4").body,
                 QByteArray("[{\"n\":4}]\n"));
    }

    void demoCoversEveryStatusCategory() {
        auto server = TestServer::startDemo(500);
        QVERIFY2(server, qPrintable(TestServer::lastError()));
        WireClient c(server->host(), server->port());
        QVERIFY(c.login("SERVICE", AuthCrypto::PasswordHashHexa(QStringLiteral("SERVICE2024"))));
        // The first three conditions split records by DateKOD and by a limit of 30 days after
        // DateMO. With DateKOD empty and status null, a DateMO ten days ago meets the second
        // condition and one forty days ago meets the third.
        const char* categories[] = {
            "Date(DateKOD) is not null",
            "Date(DateKOD) is null AND Date(DateMO, '+30 day') >= date('now')  AND (status is null or not "
            "status in (1, 2))",
            "Date(DateKOD) is null AND Date(DateMO, '+30 day') < date('now')  AND (status is null or not "
            "status in (1, 2))",
            "status = 1",
            "status = 2",
            "Date(DateKOD) is null AND status in (1, 2)",
        };
        for (const char* cond : categories) {
            const WireAnswer a = c.sql(QByteArray("select r.id  FROM Recs r  WHERE ") + cond);
            QCOMPARE(a.status, 200);
            // An answer with at least one row begins with a bracket and a brace, so this also
            // fails when the statement runs but finds nothing.
            QVERIFY2(a.body.startsWith("[{"), cond);
        }
        const QByteArray thisYear = QByteArray::number(QDate::currentDate().year());
        // SQLite adds before it shifts, so the shift is 6+6+5+5+4 = 26 bits, past the seconds,
        // minutes, hours, day and month. The mask 4095 keeps the 12 bits of the year: 2016 shifted
        // left by 26 gives 2016 again.
        QVERIFY(c.sql("select r.id  FROM Recs r  WHERE r.Created >> 6+6+5+5+4 & 4095  = " + thisYear)
                    .body.startsWith("[{"));
        QVERIFY(c.sql("select r.id  FROM Recs r  WHERE r.Created >> 6+6+5+5+4 & 4095  = 2016")
                    .body.startsWith("[{"));
        QVERIFY(c.sql("SELECT ID FROM RecsLS WHERE DateVipis <> ''").body.startsWith("[{"));
        QVERIFY(c.sql("SELECT ID FROM RecsLS WHERE DateVipis = ''").body.startsWith("[{"));
    }

    // Malformed HTTP, cut connections and oversized bodies: an error answer or a closed socket,
    // nothing stored, and the server keeps serving. The request log holds no secret.
    void survivesBadHttp() {
        // The small body limit lets a modest request exceed it, and --verbose produces the request
        // log that is searched at the end.
        auto server = TestServer::startDemo(
            5, {QStringLiteral("--max-body"), QStringLiteral("4096"), QStringLiteral("--verbose")});
        QVERIFY2(server, qPrintable(TestServer::lastError()));
        auto sendRaw = [&](const QByteArray& bytes) { return RawExchange(server->port(), bytes, 3, true); };
        // The bytes begin with a zero, at which a C string would end, so the length is passed
        // explicitly, less the terminator the compiler adds.
        static const char garbage[] = "\x00\x01\xff garbage\r\n\r\n";
        QVERIFY(!sendRaw(QByteArray(garbage, sizeof garbage - 1)).startsWith("HTTP/1.1 200"));
        QVERIFY(!sendRaw("GET /root/Timestamp HTTP/9.9\r\nHost: x\r\n\r\n").startsWith("HTTP/1.1 200"));
        // Announces 100 bytes and sends four. The answers to this request and the next two are not
        // examined; what counts is that the sign-in after them still works.
        sendRaw("POST /root/MO HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{\"Na"); // cut short
        sendRaw("GET /root/Timestamp HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n");
        sendRaw("GET /root/" + QByteArray(20000, 'A') + " HTTP/1.1\r\nHost: x\r\n\r\n");

        WireClient c(server->host(), server->port());
        const QByteArray hash = AuthCrypto::PasswordHashHexa(QStringLiteral("SERVICE2024"));
        QVERIFY(c.login("SERVICE", hash));
        // Taken before the oversized request, so that the same count afterwards proves nothing of
        // it was stored.
        const QByteArray before = c.sql("SELECT count(*) AS n FROM MO").body;
        // The body is 8011 bytes, the 8000 letters plus 11 of JSON around them, against a limit of
        // 4096.
        const WireAnswer big = c.call("POST", "/root/MO", "{\"Name\":\"" + QByteArray(8000, 'x') + "\"}");
        QCOMPARE(big.status, 413);
        QCOMPARE(c.sql("SELECT count(*) AS n FROM MO").body, before);
        // The same session goes on working after the refusal, and a body under the limit is
        // stored.
        QCOMPARE(c.call("POST", "/root/MO", R"({"Name":"small"})").status, 201);

        // Every answer carries Content-Length; HTTP/1.1 keeps the connection.
        const WireAnswer ts = c.raw("GET", "/root/Timestamp");
        QCOMPARE(ts.status, 200);
        QCOMPARE(ts.header("Content-Length"), QByteArray::number(ts.body.size()));
        QCOMPARE(ts.header("Content-Type"), QByteArray("text/plain; charset=UTF-8"));
        QCOMPARE(ts.header("X-Powered-By"), QByteArray("mORMot 1.18 synopse.info"));

        // The log is read after the process has ended, so lines written during shutdown are
        // included.
        server->stop();
        const QByteArray log = server->serverLog();
        QVERIFY2(log.contains("POST MO 413") && log.contains("POST MO 201") && log.contains("GET Auth 200"),
                 log.right(600).constData());
        // Covers the signature added to request addresses, a password parameter, the hash used to
        // sign in above, and the nonce sent during sign-in.
        for (const QByteArray& secret :
             {QByteArray("session_signature"), QByteArray("Password="), hash, QByteArray("ClientNonce")})
            QVERIFY2(!log.contains(secret), secret.constData());
    }

    // The client's literal statements (list, drug lines, statistics, exports) run on the demo
    // register under an account of the User group, as the client sends them.
    void clientStatementsRunOnTheDemo() {
        auto server = TestServer::startDemo(300);
        QVERIFY2(server, qPrintable(TestServer::lastError()));
        WireClient c(server->host(), server->port());
        QVERIFY(c.login("AUDITOR", AuthCrypto::PasswordHashHexa(QStringLiteral("AUDITOR2024"))));
        // Cuts the number out of the JSON without parsing it: a body such as [{"Source":17}] gives
        // 17}] after the colon, and 17 before the brace. Two statements below ask for this
        // record's lines with an empty and with a filled DateVipis, so it must have both kinds.
        const QByteArray withLines = c.sql("SELECT Source FROM RecsLS WHERE DateVipis <> '' LIMIT 1")
                                         .body.split(':')
                                         .value(1)
                                         .split('}')
                                         .value(0);
        QVERIFY(withLines.toInt() > 0);
        // Created keeps the year above its low 26 bits, so the bounds are the starts of 2015 and
        // 2100: 135224360960 and 140928614400. Both exceed 32 bits, hence the qint64. The :( and
        // ): marks are the framework's notation for an inline parameter.
        const QByteArray period = "r.Created BETWEEN :(" + QByteArray::number(qint64(2015) << 26) +
                                  "): AND :(" + QByteArray::number(qint64(2100) << 26) + "):";
        // Builds one subquery of the statistics: records per MO within the period, narrowed by a
        // condition. An empty condition leaves out the AND, which gives the total.
        auto count = [&](const QByteArray& cond) {
            return "select mo, Count(id) as cnt  FROM Recs r  WHERE " + period +
                   (cond.isEmpty() ? QByteArray() : " AND " + cond) + " GROUP BY mo";
        };
        // The total is the base and the categories are left-joined to it, so an MO without records
        // in some category keeps its row, with null in that column.
        const QByteArray statistics =
            "select MO.Name as MOName, r_all.cnt as cnt_all, r_kod.cnt as cnt_kod, r_not_kod_do.cnt as "
            "cnt_not_kod_do, "
            "r_not_kod_posle.cnt as cnt_not_kod_posle, r_otkaz.cnt as cnt_otkaz, r_umer.cnt as cnt_umer, "
            "r_other.cnt as cnt_other FROM (" +
            count({}) + ") r_all INNER JOIN MO on r_all.MO = MO.ID LEFT JOIN (" +
            count("Date(DateKOD) is not null") + ") r_kod            on r_all.MO = r_kod.MO LEFT JOIN (" +
            count("Date(DateKOD) is null AND Date(DateMO, '+30 day') >= date('now')  AND (status is null or "
                  "not status in (1, 2))") +
            ") r_not_kod_do     on r_all.MO = r_not_kod_do.MO LEFT JOIN (" +
            count("Date(DateKOD) is null AND Date(DateMO, '+30 day') < date('now')  AND (status is null or "
                  "not status in (1, 2))") +
            ") r_not_kod_posle  on r_all.MO = r_not_kod_posle.MO LEFT JOIN (" + count("status = 1") +
            ") r_otkaz          on r_all.MO = r_otkaz.MO LEFT JOIN (" + count("status = 2") +
            ") r_umer           on r_all.MO = r_umer.MO LEFT JOIN (" +
            count("Date(DateKOD) is null AND status in (1, 2)") +
            ") r_other          on r_all.MO = r_other.MO  GROUP BY MOName";
        // The inner joins drop a record that lacks its VrachMO, DSPred or Podtv, while those for
        // VrachKOD, DSOkon and Naprav may find nothing. The demo must therefore hold complete
        // records for MO 1, or the export comes back empty.
        const QByteArray registerExport =
            "select r.Fam, r.Im, r.Ot, r.Dr, r.Sex, r.Region, Locality, Street, House, Flat, DateMO,  "
            "(vm.Fam || \" \" || substr(vm.Im, 1, 1) || \".\" || "
            "substr(vm.Ot, 1, 1) || \"., \" || vm.Spec) as VMO,  dp.Code as DSP, p.Name as PName, ObslRG, "
            "ObslUzi, ObslFGDS, ObslKalon, ObslFLG, CommentMO "
            ", DateKOD, (vk.Fam || \" \" || substr(vk.Im, 1, 1) || \".\" || substr(vk.Ot, 1, 1) || \"., \" "
            "|| vk.Spec) as VKOD, "
            " do.Code as DSO, n.Name as NName, Stad, CommentKOD , DateKODOkon, LechHar, LechMesto, "
            "LechMetod, Rekomend  FROM Recs r "
            "inner join Vrach vm on r.VrachMO  = vm.ID inner join Diagnose dp on r.DSPred = dp.ID inner join "
            "Podtv p  on r.Podtv  = p.ID "
            "left join Vrach vk on r.VrachKOD = vk.ID left join Diagnose do on r.DSOkon = do.ID left join "
            "Naprav n on r.Naprav = n.ID  WHERE r.mo = :(1): AND " +
            period;
        const QByteArray statements[] = {
            "select r.id, r.ss, r.Fam, r.Im, r.Ot, r.Sex, r.dr, r.Region, r.Locality, r.DateMO, r.DateKOD, "
            "d.Code, m.Name, r.mo, "
            "r.MOCreator, r.DateLSLastNazn, r.DateLSLastVipis, r.status  FROM Recs r left join Diagnose d on "
            "r.DSPred = d.ID "
            "left join MO m on r.MO = m.ID  WHERE r.Created >> 6+6+5+5+4 & 4095  = 2016 ORDER BY r.id DESC",
            "select r.ID, Date(r.DateNazn), Date(r.DateOkon), ls.Name, Doz, Count from RecsLS r inner join "
            "ls on r.Dest = ls.ID  where r.Source = :(" +
                withLines + "): and DateVipis = :(''):",
            "select r.ID, Date(r.DateVipis), ls.Name, Doz, Count from RecsLS r inner join ls on r.Dest = "
            "ls.ID where r.Source = :(" +
                withLines + "): and DateVipis <> :(''):",
            statistics,
            registerExport,
            "select Fam, Im, Ot, Dr, Sex, Region, Locality, Street, House, Flat, do.Code as DSO, (SELECT "
            "min(DateNazn) FROM RecsLS where Source = r.ID) as DateVkl, "
            "rl.DateNazn, rl.DateOkon, rl.Count, l.Name as LS, l.Form  FROM Recs r left join Diagnose do on "
            "r.DSOkon = do.ID inner join RecsLS rl on r.ID = rl.Source "
            "inner join LS l on l.ID = rl.Dest  WHERE  r.DateLSLastNazn is not Null ",
            "select distinct SS, Fam, Im, Ot, Dr, (SELECT min(DateNazn) FROM RecsLS where Source = r.ID) as "
            "DateVkl  FROM Recs r inner join RecsLS rl on r.ID = rl.Source  WHERE  r.DateLSLastNazn is not "
            "Null ",
        };
        for (const QByteArray& sql : statements) {
            const WireAnswer a = c.sql(sql);
            // Asking for a row as well as status 200 catches a statement that is accepted but
            // matches nothing in the demo. The message shows the start of both the statement and
            // the answer.
            QVERIFY2(a.status == 200 && a.body.startsWith("[{"),
                     qPrintable(QString::fromUtf8(sql.left(80) + " -> " + a.body.left(120))));
        }
        // The doctor texts are built by the server from double-quoted literals.
        QVERIFY(QRegularExpression(QStringLiteral("\"VMO\":\"[А-ЯЁ-]+ [А-ЯЁ]\\.[А-ЯЁ]\\., [А-ЯЁ]+\""))
                    .match(QString::fromUtf8(c.sql(registerExport).body))
                    .hasMatch());
    }

    // Two requests share one kept-alive connection, each answer saying "Connection: Keep-Alive"
    // as the reference does; a client asking to close gets "Connection: close" and the end.
    void keepAliveAnswersShareOneConnection() {
        auto server = TestServer::startInit(QStringLiteral("Admin"),
                                            AuthCrypto::PasswordHashHexa(QStringLiteral("pw")));
        QVERIFY2(server, qPrintable(TestServer::lastError()));
        // A bare socket shows the exact header bytes, and using one descriptor throughout proves
        // that the answers share a connection.
        const int fd = ConnectLoopback(server->port(), 5);
        QVERIFY(fd >= 0);
        // Holds received bytes not yet handed out. One recv may bring the end of one answer
        // together with the start of the next, so it must outlive a single call.
        QByteArray pending;
        // One whole answer (head and Content-Length bytes of body) from the socket; empty if closed.
        auto answer = [&]() -> QByteArray {
            char buf[4096];
            ssize_t n;
            for (;;) {
                // The buffer is examined before reading, since a complete answer may already be
                // waiting there and recv would then block for nothing.
                const qsizetype end = pending.indexOf("\r\n\r\n");
                if (end >= 0) {
                    const QByteArray head = pending.left(end);
                    // Lower-casing makes the search independent of the header's case without
                    // moving any offsets. The searched text is 18 characters long, line break
                    // included, hence the 18 skipped; without the header the body counts as empty.
                    const qsizetype at = head.toLower().indexOf("\r\ncontent-length: ");
                    const qsizetype length = at < 0 ? 0 : head.mid(at + 18).split('\r').value(0).toLongLong();
                    // The 4 is the blank line's "\r\n\r\n". With a head of 100 bytes and a body of
                    // 12, the answer is complete at 116 bytes.
                    if (pending.size() >= end + 4 + length) {
                        const QByteArray whole = pending.left(end + 4 + length);
                        pending.remove(0, whole.size());
                        return whole;
                    }
                }
                if ((n = ::recv(fd, buf, sizeof buf, 0)) <= 0) return {};
                pending.append(buf, n);
            }
        };
        auto send = [&](const QByteArray& headers) {
            // The caller's header lines must bring their own line ends, because the last "\r\n"
            // added here is the blank line that closes the head.
            const QByteArray req = "GET /root/Timestamp HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n";
            // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
            // SIGPIPE would kill the test program.
            return ::send(fd, req.constData(), size_t(req.size()), MSG_NOSIGNAL) == req.size();
        };
        QVERIFY(send("Keep-Alive: 20000\r\nConnection: Keep-Alive\r\n")); // as the framework's client
        const QByteArray first = answer();
        QVERIFY(send({})); // HTTP/1.1 keeps the connection by default too
        const QByteArray second = answer();
        for (const QByteArray& ans : {first, second}) {
            QVERIFY2(ans.startsWith("HTTP/1.1 200 OK\r\n"), ans.constData());
            QVERIFY2(ans.contains("\r\nConnection: Keep-Alive\r\n"), ans.constData());
            QVERIFY2(ans.contains("\r\nContent-Length: 12\r\n"), ans.constData());
        }
        QVERIFY(send("Connection: close\r\n"));
        const QByteArray last = answer();
        QVERIFY2(last.startsWith("HTTP/1.1 200 OK\r\n") && last.contains("\r\nConnection: close\r\n"),
                 last.constData());
        QVERIFY(answer().isEmpty()); // closed by the server
        ::close(fd);
    }

    void restartKeepsDataAndDropsSessions() {
        const QByteArray hash = AuthCrypto::PasswordHashHexa(QStringLiteral("pw"));
        auto server = TestServer::startInit(QStringLiteral("Chief"), hash);
        QVERIFY2(server, qPrintable(TestServer::lastError()));
        WireClient c(server->host(), server->port());
        QVERIFY(c.login("Chief", hash));
        // The first row in a fresh register, so it gets ID 1, the one read back after the restart.
        QCOMPARE(c.call("POST", "/root/MO", R"({"Name":"kept"})").status, 201);
        const int port = server->port();
        QVERIFY2(server->restart(), qPrintable(server->errorText()));
        // The client keeps the address it was built with, so the calls below reach the restarted
        // server only if the port is unchanged.
        QCOMPARE(server->port(), port);
        QCOMPARE(c.call("GET", "/root/MO/1").status, 403); // sessions live in the process only
        // The same client signs in anew, which shows that the account, unlike the session, was
        // kept on disk.
        QVERIFY(c.login("Chief", hash));
        QCOMPARE(c.call("GET", "/root/MO/1").body.contains("\"kept\""), true);
        server->stop();
        // Status 0 is what the client reports when no HTTP answer came, as expected once the
        // server has stopped.
        QCOMPARE(c.raw("GET", "/root/Timestamp").status, 0);
    }
};

QTEST_GUILESS_MAIN(TestServerCli)
#include "test_server_cli.moc"
