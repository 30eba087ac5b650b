// The command lines as a user or a cron job meets them: the requests one command sends (seen by
// a proxy between the program and orvista-server), every way an export can fail, and the usage
// errors.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include "LoopbackProxy.h"
#include "TestServer.h"
#include "model/AuthCrypto.h"

namespace {

// What one finished process left behind. exitCode stays -1 for a program that crashed or was
// killed, so it cannot be mistaken for one of the program's own exit codes.
struct Run {
    int exitCode = -1;
    QString out, err;
};

// QVERIFY in a helper returns from the helper only: a file that cannot be opened marks the test as
// failed, but the caller carries on. The bytes reach the disk when f is destroyed at the end of
// the function.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// How many requests of the list start with `prefix`.
int count(const QList<QByteArray>& requests, const QByteArray& prefix) {
    int n = 0;
    for (const QByteArray& r : requests)
        n += r.startsWith(prefix);
    return n;
}

// One line per request for a failure message, each cut to its first 80 bytes so that long
// signatures and statements do not bury the request line.
QString joined(const QList<QByteArray>& requests) {
    QStringList lines;
    for (const QByteArray& r : requests)
        lines << QString::fromUtf8(r.left(80));
    return lines.join(u'\n');
}

// The ways an export is made to fail. The rows of failuresAreNotNoData carry them as int, which
// QFETCH can read without registering the enum as a meta type.
enum Failure {
    ServerKilled,
    StatementRefused,
    GarbageAnswer,
    TimeOut,
    AccountRefused,
    SettingMissing,
    NoServer
};

} // namespace

// The tests share one demo server and one proxy in front of it. The proxy keeps its rule and its
// list of requests between tests, so a test that depends on them sets or clears them before its
// run.
class TestCommandSession : public QObject {
    Q_OBJECT
    std::unique_ptr<TestServer> m_server;
    std::unique_ptr<LoopbackProxy> m_proxy;
    QTemporaryDir m_work; // the current folder (no config.xml), the export folder
    QString m_exe;

    QString outDir() const { return m_work.filePath(QStringLiteral("out")); }
    QString viaProxy() const { return QStringLiteral("127.0.0.1:%1").arg(m_proxy->port()); }

    // Runs the program to its end in m_work and collects what it said. An empty deployment means
    // the demo server's own settings file, an empty exe the program under test. stdout is trimmed
    // so that it can be compared whole; stderr is kept as written.
    Run run(const QStringList& args, const QString& deployment = {}, const QString& exe = {}) {
        QProcess p;
        p.setWorkingDirectory(m_work.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORVISTA_DEPLOYMENT"),
                   deployment.isEmpty() ? m_server->deploymentPath() : deployment);
        p.setProcessEnvironment(env);
        p.start(exe.isEmpty() ? m_exe : exe, args);
        // A program still running after 120 s is killed. The second wait lets QProcess notice that
        // death, which then counts as a crash and gives -1; after a normal end it returns at once.
        if (!p.waitForFinished(120000)) p.kill();
        p.waitForFinished(5000);
        return Run{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                   QString::fromUtf8(p.readAllStandardOutput()).trimmed(),
                   QString::fromUtf8(p.readAllStandardError())};
    }

  private slots:
    void initTestCase() {
        // With ORVISTA_BIN_DIR unset the path becomes "/orvista", and the check on the next line
        // stops the test before a server is started.
        m_exe = qEnvironmentVariable("ORVISTA_BIN_DIR") + QStringLiteral("/orvista");
        QVERIFY(QFileInfo(m_exe).isExecutable());
        m_server = TestServer::startDemo(20);
        QVERIFY2(m_server, qPrintable(TestServer::lastError()));
        // The proxy is given the server's port once and is not rebuilt, so the tests that follow a
        // restart of the server count on it coming back on the same port.
        m_proxy = std::make_unique<LoopbackProxy>(m_server->port());
        QVERIFY(m_proxy->start());
    }

    void cleanupTestCase() {
        // Qt Test calls this even when initTestCase failed, and then the proxy may not have been
        // made.
        if (m_proxy) m_proxy->stop();
    }

    // An export needs the service account only: one clock request, one handshake, the list,
    // one close, whatever the report (the statistics once opened three sessions).
    void exportSignsInOnce_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("statistics") << QStringList{"statistics", "--from", "2000-01-01"};
        QTest::newRow("register") << QStringList{"register", "--mo", "1", "--from", "2000-01-01"};
        QTest::newRow("drug-lines") << QStringList{"drug-lines"};
    }
    void exportSignsInOnce() {
        QFETCH(QStringList, args);
        // Drops a rule left by an earlier test and forgets the requests seen so far, so the counts
        // below belong to this one run.
        m_proxy->setRule({});
        m_proxy->clear();
        const Run r =
            run(QStringList{"export"} + args + QStringList{"--server", viaProxy(), "--out", outDir()});
        // Both codes mean that the list was answered: 0 wrote a file, 3 found no rows. Which one a
        // report gives depends on the demo data and does not matter here.
        QVERIFY2(r.exitCode == 0 || r.exitCode == 3, qPrintable(r.err));
        const QList<QByteArray> seen = m_proxy->requests();
        // Clock, nonce, digest, list and close make five. The four prefixes below account for all
        // but the nonce request, so a second session or a repeated list would break either the
        // total or one of the counts.
        QVERIFY2(seen.size() == 5, qPrintable(joined(seen)));
        QCOMPARE(count(seen, "GET root/Timestamp"), 1);
        QCOMPARE(count(seen, "GET root/Auth?UserName=SERVICE&Password="), 1);
        QCOMPARE(count(seen, "GET root/Auth?UserName=SERVICE&Session="), 1);
        QCOMPARE(count(seen, "GET root?session_signature="), 1);
    }

    // A seed of a new register signs in once with the service account and closes once; every
    // other request is its own work.
    void seedSignsInOnce() {
        // The same hash goes to the new server and into the deployment file below, so the sign-in
        // of SEEDER is accepted.
        const QByteArray hash = AuthCrypto::PasswordHashHexa(QStringLiteral("SEEDPASS"));
        auto server = TestServer::startInit(QStringLiteral("SEEDER"), hash);
        QVERIFY2(server, qPrintable(TestServer::lastError()));
        // A server and a proxy of this test's own keep the seeding out of the demo register that
        // the other tests read.
        LoopbackProxy proxy(server->port());
        QVERIFY(proxy.start());
        QTemporaryDir program;
        const QString exe = program.filePath(QStringLiteral("orvista"));
        // The command gets no path to its data and its current folder is m_work, which has no data
        // folder, so the CSV files have to be found beside this copy of the program.
        QVERIFY(QFile::copy(m_exe, exe));
        QVERIFY(QDir(program.path()).mkpath(QStringLiteral("data")));
        const QString data = program.filePath(QStringLiteral("data/"));
        // One header and one row per file are enough to make each table produce work. The form F
        // of the drug in ls.csv is the one that doz.csv gives a dose for.
        writeFile(data + "logins.csv",
                  "DisplayName;LogonName;Password;GroupRights;MO;Role\nA;IVANOV;PASS1;3;1;3\n");
        writeFile(data + "MO.csv", "Name;FullName;Address;Region;Login;TFOMSCode;DateB;DateE\nGP1;;;;;;;\n");
        writeFile(data + "MKB10.csv", "Code;Desc\nC00.0;X\n");
        writeFile(data + "ls.csv", "Name;Form;DateB;DateE\nM;F;;\n");
        writeFile(data + "doz.csv", "Form;Doz\nF;10\n");
        writeFile(data + "podtv.csv", "Name\nP\n");
        writeFile(data + "naprav.csv", "Name\nN\n");
        const QString deployment = program.filePath(QStringLiteral("deployment.ini"));
        writeFile(deployment, "ServiceLogin=SEEDER\nServicePasswordHash=" + hash + "\n");

        const Run r =
            run({"seed", "--server", QStringLiteral("127.0.0.1:%1").arg(proxy.port())}, deployment, exe);
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        const QList<QByteArray> seen = proxy.requests();
        QCOMPARE(count(seen, "GET root/Timestamp"), 1);
        QCOMPARE(count(seen, "GET root/Auth?UserName=SEEDER&Password="), 1);
        QCOMPARE(count(seen, "GET root/Auth?UserName=SEEDER&Session="), 1);
        QCOMPARE(count(seen, "GET root/Auth?UserName="), 3); // nonce, digest, close
        // The clock and the three sign-in requests make four, so more than five means at least two
        // requests that did the seeding itself.
        QVERIFY2(seen.size() > 5, qPrintable(joined(seen)));
    }

    // An export that did not get its list exits 1 with the reason on stderr, never "no data".
    void failuresAreNotNoData_data() {
        QTest::addColumn<int>("failure");
        QTest::addColumn<QString>("reason"); // a piece of the message on stderr
        QTest::newRow("server killed before the list")
            << int(ServerKilled) << "127.0.0.1:"; // names the server
        QTest::newRow("statement refused") << int(StatementRefused) << "HTTP 400";
        QTest::newRow("garbage answer") << int(GarbageAnswer) << "malformed result table";
        QTest::newRow("time-out") << int(TimeOut) << "127.0.0.1:";
        QTest::newRow("service account refused") << int(AccountRefused) << "не принял учётную запись SERVICE";
        QTest::newRow("deployment setting missing") << int(SettingMissing) << "ServicePasswordHash";
        QTest::newRow("no server") << int(NoServer) << "недоступен";
    }
    void failuresAreNotNoData() {
        QFETCH(int, failure);
        QFETCH(QString, reason);
        // Removes the files of earlier exports; otherwise the check for an empty folder at the end
        // would find those and not what this run left.
        QDir(outDir()).removeRecursively();
        m_proxy->clear();
        QString server = viaProxy(), deployment;
        QStringList extra;
        const QByteArray select = "select";
        switch (Failure(failure)) {
        case ServerKilled: {
            const qint64 pid = m_server->processId();
            // The sign-in goes through untouched, and the server dies when the proxy meets the
            // list's statement, just before it is forwarded. The pid is captured by value because
            // the callback runs later, while the program is waiting for its answer.
            m_proxy->setRule({select, LoopbackProxy::Forward, {}, [pid] { ::kill(pid_t(pid), SIGKILL); }});
            break;
        }
        case StatementRefused:
            // The real server receives a statement naming a column that does not exist, so the
            // refusal and its HTTP 400 are genuine.
            m_proxy->setRule({select, LoopbackProxy::ReplaceBody, "SELECT NoSuchColumn FROM Recs", {}});
            break;
        case GarbageAnswer:
            // A well-formed HTTP answer whose length matches its body, 9 bytes for "not json!".
            // Only the content is wrong, so the error has to come from reading the table and not
            // from the transport.
            m_proxy->setRule(
                {select,
                 LoopbackProxy::Answer,
                 "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 9\r\n\r\nnot json!",
                 {}});
            break;
        case TimeOut:
            // The request is held without an answer. The small --timeout makes the program give up
            // by itself; if run() had to kill it after 120 s, the exit code would be -1 and not 1.
            m_proxy->setRule({select, LoopbackProxy::Hold, {}, {}});
            extra = QStringList{"--timeout", "1"};
            break;
        case AccountRefused:
        case SettingMissing: {
            // Both cases use a deployment file of their own and differ by one line: a refused
            // account has the hash of a wrong password, a missing setting has no hash line at all.
            m_proxy->setRule({});
            deployment = m_work.filePath(QStringLiteral("deployment.ini"));
            QByteArray ini = "ServiceLogin=SERVICE\n";
            if (failure == AccountRefused)
                ini += "ServicePasswordHash=" + AuthCrypto::PasswordHashHexa(QStringLiteral("WRONG")) + '\n';
            writeFile(deployment, ini);
            break;
        }
        case NoServer:
            m_proxy->setRule({});
            // Goes past the proxy to a port where nothing is expected to listen, so the connection
            // itself fails.
            server = QStringLiteral("127.0.0.1:1");
            break;
        }
        // One command serves all the rows. drug-lines takes no period, so nothing but the prepared
        // failure can keep it from its list.
        const Run r = run(QStringList{"export", "drug-lines", "--server", server, "--out", outDir()} + extra,
                          deployment);
        // Comes before the other checks, because a failed QCOMPARE leaves the function at once and
        // the tests after it would find no server.
        if (failure == ServerKilled) QVERIFY(m_server->restart());
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(!r.out.contains(QStringLiteral("Данные отсутствуют")), qPrintable(r.out));
        QVERIFY2(r.err.startsWith(QLatin1String("orvista export: ")) && r.err.contains(reason),
                 qPrintable(r.err));
        // No half-written workbook may remain. A folder that was never created lists no files
        // either, so it passes as well.
        QVERIFY(QDir(outDir()).entryList(QDir::Files).isEmpty());
        if (failure == GarbageAnswer || failure == TimeOut) // the list was asked once, not resent
            QCOMPARE(count(m_proxy->requests(), "GET root?session_signature="), 1);
    }

    // Only an answered, empty list is "no data": exit 3, nothing on stderr, no file.
    void answeredEmptyListIsNoData() {
        // Takes the proxy's rule away, so that the empty answer is the server's own and not one
        // made by the proxy.
        m_proxy->setRule({});
        QDir(outDir()).removeRecursively();
        const Run r = run({"export", "statistics", "--from", "1990-01-01", "--to", "1990-01-02", "--server",
                           viaProxy(), "--out", outDir()});
        QCOMPARE(r.exitCode, 3);
        QCOMPARE(r.out, QStringLiteral("Данные отсутствуют"));
        // A null and an empty QString compare equal, so this asks for no output on stderr at all.
        QCOMPARE(r.err, QString());
        QVERIFY(QDir(outDir()).entryList(QDir::Files).isEmpty());
    }

    // 64 is the code for usage errors, which the top-level help names itself in the last row. The
    // expected texts are pieces of the message that identify the offending word, so a general
    // complaint does not pass.
    void usage_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said"); // on stderr, or on stdout for --help
        QTest::newRow("unknown option named")
            << QStringList{"export", "statistics", "--bogus"} << 64 << "'bogus'";
        QTest::newRow("option without its value")
            << QStringList{"export", "statistics", "--from"} << 64 << "--from";
        QTest::newRow("no report") << QStringList{"export"} << 64 << "missing";
        QTest::newRow("unknown report") << QStringList{"export", "nonsense"} << 64 << "\"nonsense\"";
        // Well formed, but February 2018 has 28 days: the date must be refused and not rolled over
        // into March.
        QTest::newRow("not a date") << QStringList{"export", "statistics", "--from", "31.02.2018"} << 64
                                    << "31.02.2018";
        QTest::newRow("drug list refuses a period")
            << QStringList{"export", "drug-patients", "--to", "2018-01-01"} << 64 << "takes no --to";
        QTest::newRow("statistics refuses --mo")
            << QStringList{"export", "statistics", "--mo", "1"} << 64 << "takes no --mo";
        // Zero is a valid number but not a valid time-out.
        QTest::newRow("bad time-out")
            << QStringList{"export", "statistics", "--timeout", "0"} << 64 << "--timeout";
        QTest::newRow("seed takes no argument") << QStringList{"seed", "now"} << 64 << "\"now\"";
        QTest::newRow("unknown command") << QStringList{"frobnicate"} << 64 << "unknown command";
        QTest::newRow("export --help")
            << QStringList{"export", "--help"} << 0 << "refuse --from, --to, --kind and --mo";
        QTest::newRow("seed --help") << QStringList{"seed", "--help"} << 0 << "--server";
        QTest::newRow("hash-password --help") << QStringList{"hash-password", "-h"} << 0 << "standard input";
        QTest::newRow("top-level --help") << QStringList{"--help"} << 0 << "64 usage";
    }
    void usage() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        // No row names a server: the usage errors and the help texts have to come out without one.
        const Run r = run(args);
        QCOMPARE(r.exitCode, exitCode);
        // Help that was asked for belongs on stdout and a complaint on stderr, so text sent to the
        // wrong stream fails here.
        const QString text = exitCode == 0 ? r.out : r.err;
        QVERIFY2(text.contains(said), qPrintable(text));
    }
};

// A main with a QCoreApplication, so the test needs no display. The class is declared in a .cpp,
// which is why the generated moc file is included after it.
QTEST_GUILESS_MAIN(TestCommandSession)
#include "test_command_session.moc"
