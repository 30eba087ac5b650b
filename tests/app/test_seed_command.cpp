// `orvista seed` run as an administrator runs it: again and again over the same files, and with
// the answer to a batch lost on the way back, where a resend would store the rows twice.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "DropProxy.h"
#include "TestServer.h"
#include "data/orm/RestClient.h"
#include "model/AuthCrypto.h"
#include "model/Model.h"

namespace {

const QString kSeeder = QStringLiteral("SEEDER");
const QByteArray kSeederHash = AuthCrypto::PasswordHashHexa(QStringLiteral("SEEDPASS"));
const char* const kFiles[] = {"logins.csv", "MO.csv",    "MKB10.csv", "ls.csv",
                              "doz.csv",    "podtv.csv", "naprav.csv"};

struct Run {
    int exitCode = -1;
    QString out, err;
};

qint64 countRows(TSQLHttpClient& c, const QString& table) {
    auto t = c.ExecuteList(QStringLiteral("SELECT COUNT(*) FROM ") + table);
    return t ? t->GetAsInteger(1, 0) : -1;
}

} // namespace

class TestSeedCommand : public QObject {
    Q_OBJECT
    QTemporaryDir m_program; // a copy of orvista with its own data folder and deployment.ini

    QString dataFile(const char* name) const {
        return m_program.filePath(QStringLiteral("data/") + QLatin1String(name));
    }

    Run seed(int port) {
        QProcess p;
        p.setWorkingDirectory(m_program.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORVISTA_DEPLOYMENT"),
                   m_program.filePath(QStringLiteral("deployment.ini")));
        p.setProcessEnvironment(env);
        p.start(
            m_program.filePath(QStringLiteral("orvista")),
            {QStringLiteral("seed"), QStringLiteral("--server"), QStringLiteral("127.0.0.1:%1").arg(port)});
        if (!p.waitForFinished(60000)) p.kill();
        p.waitForFinished(5000);
        return Run{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                   QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }

    static std::unique_ptr<TestServer> freshServer() { return TestServer::startInit(kSeeder, kSeederHash); }

    static std::unique_ptr<TSQLHttpClient> signIn(const TestServer& server) {
        auto c = std::make_unique<TSQLHttpClient>(server.host(), QString::number(server.port()));
        if (!c->SetUserHashed(kSeeder, kSeederHash)) return nullptr;
        return c;
    }

    static QList<qint64> counts(TSQLHttpClient& c) {
        QList<qint64> n;
        for (const char* t : {"User", "MO", "Diagnose", "LS", "LSDoz", "Podtv", "Naprav"})
            n << countRows(c, QString::fromLatin1(t));
        return n;
    }

  private slots:
    void initTestCase() {
        const QString exe = qEnvironmentVariable("ORVISTA_BIN_DIR") + QStringLiteral("/orvista");
        QVERIFY(QFileInfo(exe).isExecutable());
        QVERIFY(QFile::copy(exe, m_program.filePath(QStringLiteral("orvista"))));
        QVERIFY(QDir(m_program.path()).mkpath(QStringLiteral("data")));
        const QString fixtures = qEnvironmentVariable("ORVISTA_FIXTURES_DIR") + QStringLiteral("/seed/");
        for (const char* f : kFiles)
            QVERIFY2(QFile::copy(fixtures + QLatin1String(f), dataFile(f)), f);
        QFile ini(m_program.filePath(QStringLiteral("deployment.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("EditionRole=Admin\nServiceLogin=SEEDER\nServicePasswordHash=" + kSeederHash + "\n");
    }

    void init() {
        // Each case starts from the fixture's files.
        const QString fixtures = qEnvironmentVariable("ORVISTA_FIXTURES_DIR") + QStringLiteral("/seed/");
        for (const char* f : kFiles) {
            QFile::remove(dataFile(f));
            QVERIFY(QFile::copy(fixtures + QLatin1String(f), dataFile(f)));
        }
    }

    // Twice over the same files, then once more with one account added to logins.csv and the
    // password of an existing one changed there: each run succeeds, only the new account is
    // stored, and no existing account changes.
    void seedsAgainAndAddsOnlyNewAccounts() {
        auto server = freshServer();
        QVERIFY2(server, qPrintable(TestServer::lastError()));
        auto c = signIn(*server);
        QVERIFY(c);

        const Run first = seed(server->port());
        QVERIFY2(first.exitCode == 0, qPrintable(first.out + first.err));
        QVERIFY2(first.out.contains(QStringLiteral("logins.csv: 3 added")), qPrintable(first.out));
        const QList<qint64> seeded = counts(*c);
        QCOMPARE(seeded, (QList<qint64>{4, 2, 3, 2, 2, 1, 1}));
        TSQLUser ivanov;
        QVERIFY(c->Retrieve(QStringLiteral("LogonName = ?"), {"IVANOV"}, ivanov));

        const Run second = seed(server->port());
        QVERIFY2(second.exitCode == 0, qPrintable(second.out + second.err));
        QVERIFY2(second.out.contains(QStringLiteral(
                     "logins.csv: 0 added, 0 updated, 3 skipped (exist already: IVANOV, petrov, SIDOROVA)")),
                 qPrintable(second.out));
        QVERIFY2(second.out.contains(QStringLiteral("MKB10.csv: 0 added, 3 updated")),
                 qPrintable(second.out));
        QCOMPARE(counts(*c), seeded);

        // One new account; IVANOV's line now carries another password, and PETROV is written
        // in capitals (the server compares logon names without regard to ASCII case).
        QFile logins(dataFile("logins.csv"));
        QVERIFY(logins.open(QIODevice::WriteOnly));
        logins.write(QStringLiteral("DisplayName;LogonName;Password;GroupRights;MO;Role\r\n"
                                    "Иванов И.И.;IVANOV;CHANGED;2;2;2\r\n"
                                    "Петров П.П.;PETROV;PASS2;3;0;2\r\n"
                                    "Сидорова А.В.;SIDOROVA;PASS3;3;0;3\r\n"
                                    "Новиков Н.Н.;NOVIKOV;PASS4;3;2;1\r\n")
                         .toUtf8());
        logins.close();
        const Run third = seed(server->port());
        QVERIFY2(third.exitCode == 0, qPrintable(third.out + third.err));
        QVERIFY2(third.out.contains(QStringLiteral("logins.csv: 1 added, 0 updated, 3 skipped")),
                 qPrintable(third.out));
        QList<qint64> withNew = seeded;
        withNew[0] += 1;
        QCOMPARE(counts(*c), withNew);
        TSQLUser novikov, ivanovAfter;
        QVERIFY(c->Retrieve(QStringLiteral("LogonName = ?"), {"NOVIKOV"}, novikov));
        QCOMPARE(novikov.MO, 2);
        QVERIFY(c->Retrieve(ivanov.ID, ivanovAfter));
        QCOMPARE(ivanovAfter.GroupRights, ivanov.GroupRights);
        QCOMPARE(ivanovAfter.MO, ivanov.MO);
        QCOMPARE(ivanovAfter.Role, ivanov.Role);
        QCOMPARE(ivanovAfter.DisplayName, ivanov.DisplayName);
        // The server shows no hash: the passwords are checked by signing in. The new account has
        // the file's; IVANOV kept his own, not the file's new one.
        TSQLHttpClient asNew(server->host(), QString::number(server->port()));
        QVERIFY2(asNew.SetUser(QStringLiteral("NOVIKOV"), QStringLiteral("PASS4")),
                 qPrintable(asNew.LastErrorMessage()));
        TSQLHttpClient asIvanov(server->host(), QString::number(server->port()));
        QVERIFY2(asIvanov.SetUser(QStringLiteral("IVANOV"), QStringLiteral("PASS1")),
                 qPrintable(asIvanov.LastErrorMessage()));
        TSQLHttpClient changed(server->host(), QString::number(server->port()));
        QVERIFY(!changed.SetUser(QStringLiteral("IVANOV"), QStringLiteral("CHANGED")));
    }

    // The connection to the seeding program breaks once the server has MKB10.csv's batch:
    // before the server answered it, or after. The program must not send it again, must fail
    // saying the outcome is unknown and how many rows the server holds, and the rows are
    // stored once; the next run completes the seeding.
    void lostBatchAnswer_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("committed"); // what the message says the server holds
        QTest::newRow("dropped before the server answered")
            << int(DropProxy::BeforeAnswer)
            << QStringLiteral("the server has committed [0-3] of the 3 rows this file adds");
        QTest::newRow("dropped after the server answered")
            << int(DropProxy::AfterAnswer)
            << QStringLiteral("the server has committed 3 of the 3 rows this file adds");
        QTest::newRow("server gone after its answer")
            << int(DropProxy::ServerGone)
            << QStringLiteral("the server could not be asked how many rows it has committed");
    }

    void lostBatchAnswer() {
        QFETCH(int, mode);
        QFETCH(QString, committed);
        auto server = freshServer();
        QVERIFY2(server, qPrintable(TestServer::lastError()));
        auto c = signIn(*server);
        QVERIFY(c);
        Run lost;
        {
            DropProxy proxy(server->port(), "PUT /root/Diagnose/Batch", DropProxy::Mode(mode));
            QVERIFY(proxy.port() > 0);
            lost = seed(proxy.port());
            QVERIFY(proxy.dropped());
            QVERIFY(proxy.waitForServerAnswer(20000));
        }
        QCOMPARE(countRows(*c, QStringLiteral("Diagnose")), 3);
        QCOMPARE(lost.exitCode, 1);
        QVERIFY2(lost.err.contains(QStringLiteral("MKB10.csv: ")) &&
                     lost.err.contains(QStringLiteral("Выполнил ли сервер запрос, неизвестно")),
                 qPrintable(lost.err));
        QVERIFY2(lost.err.contains(QRegularExpression(committed)), qPrintable(lost.err));
        // Nothing reports the lost batch as done; with the server still there the other files
        // went through.
        QVERIFY2(!lost.out.contains(QStringLiteral("MKB10.csv: 3 added")), qPrintable(lost.out));
        if (mode != DropProxy::ServerGone)
            QVERIFY2(lost.out.contains(QStringLiteral("naprav.csv: 1 added")), qPrintable(lost.out));

        const Run again = seed(server->port());
        QVERIFY2(again.exitCode == 0, qPrintable(again.out + again.err));
        QVERIFY2(again.out.contains(QStringLiteral("MKB10.csv: 0 added, 3 updated")), qPrintable(again.out));
        QCOMPARE(counts(*c), (QList<qint64>{4, 2, 3, 2, 2, 1, 1}));
    }
};

QTEST_GUILESS_MAIN(TestSeedCommand)
#include "test_seed_command.moc"
