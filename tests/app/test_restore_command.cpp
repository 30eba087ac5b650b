// `orvista restore-record ID` against a demo server: a deleted record comes back with its drug
// line under the same IDs; what cannot be restored, or by whom, fails in the server's words.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include "TestServer.h"
#include "WireClient.h"
#include "model/AuthCrypto.h"

namespace {

struct Run {
    // A child that crashed or was killed gives -1, a value that none of the tests expects.
    int exitCode = -1;
    QString out, err;
};

} // namespace

// One demo server, started in initTestCase, serves the whole class, so rows that one test leaves
// are still there for the next. The command under test runs as a separate process against it,
// while m_service prepares rows and reads them back over its own session.
class TestRestoreCommand : public QObject {
    Q_OBJECT
    std::unique_ptr<TestServer> m_server;
    std::unique_ptr<WireClient> m_service;

    // Runs the orvista binary from ORVISTA_BIN_DIR to its end and returns its code with both
    // output streams. The args follow the subcommand and the server address, so an empty list
    // makes a call without an ID.
    Run restore(const QStringList& args, const QString& deployment = {}) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORVISTA_DEPLOYMENT"),
                   deployment.isEmpty() ? m_server->deploymentPath() : deployment);
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(m_server->dir());
        p.start(qEnvironmentVariable("ORVISTA_BIN_DIR") + QStringLiteral("/orvista"),
                QStringList{QStringLiteral("restore-record"), QStringLiteral("--server"),
                            QStringLiteral("127.0.0.1:%1").arg(m_server->port())} +
                    args);
        // kill() does not wait for the process to end; the second wait does, so that the exit
        // status and output read below are final.
        if (!p.waitForFinished(60000)) p.kill();
        p.waitForFinished(5000);
        return Run{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                   QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }
    // Returns the new row's ID, cut from the end of the Location header: a path ending in /Recs/12
    // gives 12. Any status but 201 gives an empty array, which the caller must check before
    // building paths or JSON from it.
    QByteArray add(const QByteArray& table, const QByteArray& body) {
        const WireAnswer a = m_service->call("POST", "/root/" + table, body);
        return a.status == 201 ? a.header("Location").split('/').last() : QByteArray();
    }

  private slots:
    void initTestCase() {
        m_server = TestServer::startDemo(10);
        QVERIFY2(m_server, qPrintable(TestServer::lastError()));
        m_service = std::make_unique<WireClient>(m_server->host(), m_server->port());
        QVERIFY(m_service->login("SERVICE", AuthCrypto::PasswordHashHexa(QStringLiteral("SERVICE2024"))));
    }

    void restoresDeletedRecordWithItsLine() {
        const QByteArray id = add("Recs", R"({"Fam":"Удалённый","Im":"Иван","MO":1,"MOCreator":1})");
        // The line points at its record through Source, so the record has to be stored first; its
        // ID is spliced into the JSON as a bare number.
        const QByteArray line =
            add("RecsLS", R"({"Source":)" + id + R"(,"Dest":1,"DateNazn":"2024-03-01","Count":4})");
        QVERIFY(!id.isEmpty() && !line.isEmpty());
        const QByteArray record = m_service->call("GET", "/root/Recs/" + id).body;
        const QByteArray lineRow = m_service->call("GET", "/root/RecsLS/" + line).body;
        QCOMPARE(
            m_service
                ->call("PUT", "/root/Batch", "[\"DELETE@RecsLS\"," + line + ",\"DELETE@Recs\"," + id + ']')
                .status,
            200);

        const Run run = restore({QString::fromLatin1(id)});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QVERIFY2(run.out.contains(QStringLiteral("запись № %1 восстановлена, строк ЛС возвращено: 1")
                                      .arg(QString::fromLatin1(id))),
                 qPrintable(run.out));
        QCOMPARE(m_service->call("GET", "/root/Recs/" + id).body, record);
        QCOMPARE(m_service->call("GET", "/root/RecsLS/" + line).body, lineRow);

        // Once back, there is nothing to restore: the server's reason, nothing changed.
        const Run again = restore({QString::fromLatin1(id)});
        QCOMPARE(again.exitCode, 1);
        QVERIFY2(again.err.contains(QStringLiteral("Не удалось восстановить запись № ")) &&
                     again.err.contains(QStringLiteral("существует")),
                 qPrintable(again.err));
    }

    void failsInTheServersWords_data() {
        // Code 1 goes with a refusal by the server, code 64 with arguments that are not a usable
        // ID; the text in says is looked for in the error stream.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("serviceLogin"); // the deployment's service account; empty: the demo's
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("says");
        QTest::newRow("never deleted") << QStringList{QStringLiteral("987654")} << QByteArray() << 1
                                       << QStringLiteral("нет удаления записи № 987654");
        QTest::newRow("an account outside the Admin group")
            << QStringList{QStringLiteral("1")} << QByteArray("MO") << 1
            << QStringLiteral("Нет прав на восстановление записи");
        QTest::newRow("not a number") << QStringList{QStringLiteral("пять")} << QByteArray() << 64
                                      << QStringLiteral("ID must be a record number");
        QTest::newRow("no ID") << QStringList{} << QByteArray() << 64 << QStringLiteral("Usage");
    }
    void failsInTheServersWords() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, serviceLogin);
        QFETCH(int, exitCode);
        QFETCH(QString, says);
        QString deployment;
        if (!serviceLogin.isEmpty()) {
            deployment = m_server->dir() + QStringLiteral("/desk.ini");
            // The file is closed, and so flushed, when ini leaves this block, before restore()
            // starts the child that is pointed at it. Declared outside the block, it could still
            // hold unwritten data at that moment.
            QFile ini(deployment);
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write("EditionRole=Admin\nServiceLogin=" + serviceLogin + "\nServicePasswordHash=" +
                      AuthCrypto::PasswordHashHexa(QStringLiteral("MO2024")) + '\n');
        }
        const QByteArray before = m_service->sql("SELECT count(*) AS n FROM Recs").body;
        const Run run = restore(args, deployment);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.err.contains(says, Qt::CaseInsensitive), qPrintable(run.err));
        QCOMPARE(m_service->sql("SELECT count(*) AS n FROM Recs").body, before);
    }
};

QTEST_GUILESS_MAIN(TestRestoreCommand)
#include "test_restore_command.moc"
