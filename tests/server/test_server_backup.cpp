// Durable commits and the online backup: the commit mode reaches the register's connections; a copy
// taken while a client keeps writing holds every write answered before it began, and serves; a
// backup that cannot be made or checked fails loudly and leaves no file named as the copy.
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <sqlite3.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "TestServer.h"
#include "WireClient.h"
#include "model/AuthCrypto.h"

namespace {

// Checks the server from the outside, through its command line, its wire protocol and the SQLite
// library, for the commit mode and the online backup. One-shot commands run as child processes
// whose exit code and streams are compared, while a serving process answers the clients. In the
// test under load a writer thread records what was answered, under a mutex; the test thread copies
// that record before it starts the backup, and compares it with the restored copy once the writer
// is joined. The order matters: record, backup, further writes, join, compare.
const QByteArray kServiceHash = AuthCrypto::PasswordHashHexa(QStringLiteral("SERVICE2024"));

// The folder comes from the environment, so whoever starts the tests must set ORVISTA_BIN_DIR to
// where the server was built.
QString serverBinary() {
    return QDir(qEnvironmentVariable("ORVISTA_BIN_DIR")).filePath(QStringLiteral("orvista-server"));
}

// An exit code of -1 stands for a run that gave no usable result, so it matches neither the 0 nor
// the 1 that the tests expect.
struct Run {
    int exitCode = -1;
    QByteArray out, err;
};

Run runServer(const QStringList& args) {
    QProcess p;
    p.start(serverBinary(), args);
    Run r;
    // A run that fails to start, crashes or takes over two minutes returns the default Run with
    // empty streams; the QProcess destructor kills a child that is still running.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit) return r;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// The first column of every row, as text; the error text in place of rows when it fails.
QStringList sqliteRows(const QString& db, const char* sql) {
    sqlite3* h = nullptr;
    QStringList rows;
    // The create flag lets the same helper make a new database: the failure test gets its plain.db
    // by running CREATE TABLE on a path that does not exist yet.
    if (sqlite3_open_v2(QFile::encodeName(db).constData(), &h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) == SQLITE_OK) {
        char* error = nullptr;
        // sqlite3_exec takes a plain C function pointer, so the lambda captures nothing and
        // receives the list through the void pointer. Returning 0 asks for the next row; any other
        // value would abort the statement. An SQL NULL becomes an empty string.
        const auto collect = [](void* list, int, char** values, char**) {
            static_cast<QStringList*>(list)->append(QString::fromUtf8(values[0] ? values[0] : ""));
            return 0;
        };
        if (sqlite3_exec(h, sql, collect, &rows, &error) != SQLITE_OK)
            rows << QStringLiteral("error: %1").arg(QString::fromUtf8(error));
        // On success the pointer is still null, which sqlite3_free accepts.
        sqlite3_free(error);
    } else {
        rows << QStringLiteral("error: cannot open %1").arg(db);
    }
    // Needed after a failed open as well, since SQLite usually hands out a handle even then;
    // closing a null handle does nothing.
    sqlite3_close(h);
    return rows;
}

} // namespace

// A slot ending in _data supplies the rows for the slot it is named after, which QTest runs once
// per row. The tests make their own registers, so none depends on what another left behind.
class TestServerBackup : public QObject {
    Q_OBJECT
  private slots:
    // What each connection of the register was opened with, read back through the protocol.
    void commitModeReachesTheStore_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("mode"); // PRAGMA synchronous: 1 NORMAL, 2 FULL
        QTest::newRow("default") << QStringList{} << QByteArray("2");
        QTest::newRow("full") << QStringList{"--synchronous", "full"} << QByteArray("2");
        QTest::newRow("normal") << QStringList{"--synchronous", "normal"} << QByteArray("1");
    }
    void commitModeReachesTheStore() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, mode);
        auto server = TestServer::startDemo(0, args);
        QVERIFY2(server, qPrintable(TestServer::lastError()));
        // Several clients at once, so that more than the first pooled connection answers.
        std::vector<std::unique_ptr<WireClient>> clients;
        for (int i = 0; i < 3; ++i) {
            clients.push_back(std::make_unique<WireClient>(server->host(), server->port()));
            QVERIFY(clients.back()->login("SERVICE", kServiceHash));
        }
        for (auto& c : clients) {
            // In SQLite this setting belongs to a connection and is not stored in the file, so the
            // answer tells how the connection that served this client was set up.
            const WireAnswer a = c->sql("PRAGMA synchronous");
            QCOMPARE(a.status, 200);
            QCOMPARE(a.body.trimmed(), "[{\"synchronous\":" + mode + "}]");
        }
    }

    // One client adds rows one by one and in batches without pause; the backup runs in between.
    void backupUnderWritesHoldsEveryAnsweredWrite() {
        auto server = TestServer::startDemo(200);
        QVERIFY2(server, qPrintable(TestServer::lastError()));
        std::mutex mutex;
        // Serves two comparisons: a copy taken before the backup gives the rows that must be
        // there, and the full map after the join gives the rows that may be there.
        std::map<long long, QString> answered; // ID -> Fam, of every write answered so far
        std::map<QString, int> batchSizes;     // Polis of a batch -> its rows
        QString failure;
        std::atomic<bool> stop{false};
        std::atomic<int> answers{0};
        std::thread writer([&] {
            WireClient c(server->host(), server->port());
            if (!c.login("SERVICE", kServiceHash)) {
                std::lock_guard lock(mutex);
                failure = QStringLiteral("sign-in failed");
                return;
            }
            for (int i = 0; !stop; ++i) {
                // Three single adds, then a batch: i = 0, 1 and 2 add one row, i = 3 adds ten.
                // Forty answers therefore stand for 30 single rows and 100 batch rows.
                if (i % 4 != 3) {
                    const QString fam = QStringLiteral("Одиночная %1").arg(i);
                    const WireAnswer a = c.call(
                        "POST", "/root/Recs",
                        QStringLiteral(R"({"Fam":"%1","Polis":"S%2","Status":0})").arg(fam).arg(i).toUtf8());
                    std::lock_guard lock(mutex);
                    if (a.status != 201) {
                        failure = QStringLiteral("add %1: %2 %3")
                                      .arg(i)
                                      .arg(a.status)
                                      .arg(QString::fromUtf8(a.body));
                        return;
                    }
                    // The new row's ID is the last path segment of the Location header, so a value
                    // ending in Recs/215 is recorded under 215.
                    answered[a.header("Location").split('/').last().toLongLong()] = fam;
                } else {
                    QStringList rows, fams;
                    for (int j = 0; j < 10; ++j) {
                        fams << QStringLiteral("Пакет %1-%2").arg(i).arg(j);
                        // A batch is a flat array in which a verb comes before its row. The ten
                        // rows share one Polis, such as B3, by which they are counted in the copy
                        // later.
                        rows << QStringLiteral(R"("POST",{"Fam":"%1","Polis":"B%2","Status":0})")
                                    .arg(fams.last())
                                    .arg(i);
                    }
                    const WireAnswer a =
                        c.call("PUT", "/root/Recs/Batch",
                               QStringLiteral(R"({"Recs":["automaticTransactionPerRow",100,%1]})")
                                   .arg(rows.join(','))
                                   .toUtf8());
                    // The answer lists the new IDs in the order of the rows sent, which lets
                    // ids[j] be paired with fams[j]. A body that is not a JSON array parses to an
                    // empty one and is caught by the size check.
                    const QJsonArray ids = QJsonDocument::fromJson(a.body).array();
                    std::lock_guard lock(mutex);
                    if (a.status != 200 || ids.size() != fams.size()) {
                        failure = QStringLiteral("batch %1: %2 %3")
                                      .arg(i)
                                      .arg(a.status)
                                      .arg(QString::fromUtf8(a.body));
                        return;
                    }
                    for (qsizetype j = 0; j < ids.size(); ++j)
                        answered[ids[j].toInteger()] = fams[j];
                    batchSizes[QStringLiteral("B%1").arg(i)] = int(fams.size());
                }
                // Counted after the write is in the map, so a reader that sees n answers can rely
                // on n recorded ones.
                ++answers;
            }
        });
        // A failed QVERIFY returns from the test at once, and destroying a thread that is still
        // joinable ends the whole program. The guard stops and joins it first; after the explicit
        // join below it finds nothing left to join.
        const auto finishWriter = qScopeGuard([&] {
            stop = true;
            if (writer.joinable()) writer.join();
        });

        QTRY_VERIFY_WITH_TIMEOUT(answers >= 40 || !failure.isEmpty(), 60000);
        std::map<long long, QString> before;
        {
            std::lock_guard lock(mutex);
            // Taken before the backup process starts. Read any later, the map could hold writes
            // made after the snapshot, which the copy may rightly lack.
            before = answered;
        }
        const QString copy = QDir(server->dir()).filePath(QStringLiteral("copy.db"));
        const Run backup = runServer({"--backup", server->dbPath(), copy});
        // The server kept answering the writer after the copy, too.
        const int afterBackup = answers;
        QTRY_VERIFY_WITH_TIMEOUT(answers >= afterBackup + 10 || !failure.isEmpty(), 60000);
        stop = true;
        writer.join();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY2(backup.exitCode == 0, backup.err.constData());
        // The expected words are Russian for "integrity check: ok".
        QVERIFY2(backup.out.contains("проверка целостности: ok"), backup.out.constData());
        // Asks SQLite directly, independently of what the server said about its own check.
        QCOMPARE(sqliteRows(copy, "PRAGMA integrity_check"), QStringList{"ok"});

        // Restored: the copy put in place of a register and served.
        auto restored = TestServer::startOn(copy);
        QVERIFY2(restored, qPrintable(TestServer::lastError()));
        WireClient c(restored->host(), restored->port());
        QVERIFY(c.login("SERVICE", kServiceHash));
        // The S and B prefixes are those the writer puts in Polis, so the query picks out its
        // rows.
        const WireAnswer list =
            c.sql("SELECT ID,Fam,Polis FROM Recs WHERE Polis LIKE 'S%' OR Polis LIKE 'B%'");
        QCOMPARE(list.status, 200);
        std::map<long long, QString> inCopy;
        std::map<QString, int> batchRowsInCopy;
        for (const QJsonValue& v : QJsonDocument::fromJson(list.body).array()) {
            const QJsonObject o = v.toObject();
            inCopy[o.value("ID").toInteger()] = o.value("Fam").toString();
            const QString polis = o.value("Polis").toString();
            if (polis.startsWith(QLatin1Char('B'))) ++batchRowsInCopy[polis];
        }
        for (const auto& [id, fam] : before)
            QVERIFY2(
                inCopy.count(id) && inCopy.at(id) == fam,
                qPrintable(
                    QStringLiteral("answered before the backup, missing from it: %1 %2").arg(id).arg(fam)));
        // Nothing but answered writes, and a batch wholly or not at all: one snapshot.
        for (const auto& [id, fam] : inCopy)
            QVERIFY2(answered.count(id) && answered.at(id) == fam,
                     qPrintable(QStringLiteral("never answered: %1").arg(id)));
        // A batch absent from the copy has no entry here and passes; one with, say, 7 of its 10
        // rows fails.
        for (const auto& [polis, rows] : batchRowsInCopy)
            QCOMPARE(rows, batchSizes.at(polis));
        QVERIFY(inCopy.size() < answered.size()); // the writer went on past the copy
    }

    void failedBackupLeavesNoCopy_data() {
        QTest::addColumn<QString>("source"); // relative to a folder holding r.db, a register
        QTest::addColumn<QString>("dest");
        QTest::addColumn<QByteArray>("said");
        // The Russian fragments mean, from the first row down: no register file, is not a
        // register, already exists, cannot create (twice), and integrity.
        QTest::newRow("register missing") << "missing.db"
                                          << "copy.db" << QByteArray("нет файла регистра");
        QTest::newRow("not a register") << "plain.db"
                                        << "copy.db" << QByteArray("не является регистром");
        QTest::newRow("copy already there") << "r.db"
                                            << "existing.db" << QByteArray("уже существует");
        QTest::newRow("folder missing") << "r.db"
                                        << "no/copy.db" << QByteArray("не удаётся создать");
        QTest::newRow("folder is a file") << "r.db"
                                          << "existing.db/copy.db" << QByteArray("не удаётся создать");
        QTest::newRow("copy fails its check") << "corrupt.db"
                                              << "copy.db" << QByteArray("целостности");
    }
    void failedBackupLeavesNoCopy() {
        QFETCH(QString, source);
        QFETCH(QString, dest);
        QFETCH(QByteArray, said);
        QTemporaryDir dir;
        const QString r = dir.filePath(QStringLiteral("r.db"));
        QCOMPARE(runServer({"--demo", r, "--demo-records", "20"}).exitCode, 0);
        QVERIFY(QFile::copy(r, dir.filePath(QStringLiteral("corrupt.db"))));
        // An index that no longer matches its table: the file opens, its pages copy, its check fails.
        QCOMPARE(sqliteRows(
                     dir.filePath(QStringLiteral("corrupt.db")),
                     "PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql='CREATE INDEX \"IndexRecsSS\" "
                     "ON \"Recs\"(\"Fam\")' WHERE name='IndexRecsSS'"),
                 QStringList{});
        // A valid SQLite database without the register's tables. The empty list also proves that
        // the statement succeeded, as an error would have added a row.
        QCOMPARE(sqliteRows(dir.filePath(QStringLiteral("plain.db")), "CREATE TABLE Notes(Text)"),
                 QStringList{});
        QFile existing(dir.filePath(QStringLiteral("existing.db")));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("keep me");
        existing.close();
        // Hidden entries are listed too, so a temporary file or a folder left by the failed backup
        // would show up in the comparison.
        const QStringList filesBefore =
            QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

        const Run run = runServer({"--backup", dir.filePath(source), dir.filePath(dest)});
        // The command line itself is well formed, so this is the exit code of a failed job and not
        // the 64 of a usage error.
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.startsWith("orvista-server: резервная копия не сделана: ") && run.err.contains(said),
                 run.err.constData());
        QVERIFY(run.out.isEmpty());
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 filesBefore);
        // Checked for all rows: the file stands in the way of the copy in one, is used as a folder
        // in another, and must keep its bytes in both.
        QVERIFY(existing.open(QIODevice::ReadOnly));
        QCOMPARE(existing.readAll(), QByteArray("keep me"));
    }
};

QTEST_GUILESS_MAIN(TestServerBackup)
#include "test_server_backup.moc"
