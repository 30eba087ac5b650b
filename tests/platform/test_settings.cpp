// config.xml, the working folders and the deployment settings.
#include <QtTest>

#include "platform/ClientSettings.h"
#include "platform/Deployment.h"
#include "platform/uInitializePaths.h"
#include "platform/uXMLModule.h"

namespace {
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
} // namespace

class TestSettings : public QObject {
    Q_OBJECT
    static QString defaultIp() { return DefaultServerConfig().address; }
    QTemporaryDir m_dir;
    QString m_oldCwd;

  private slots:
    void init() {
        m_oldCwd = QDir::currentPath();
        QVERIFY(m_dir.isValid());
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
        QVERIFY(QDir::setCurrent(m_dir.path()));
    }
    void cleanup() { QDir::setCurrent(m_oldCwd); }

    // A file that cannot be used gives the defaults and says which file and what was wrong.
    void loadConfig_data() {
        QTest::addColumn<QByteArray>("content"); // empty = no file
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("problem"); // in the message; empty when there must be none
        const QString defIp = DefaultServerConfig().address;
        QTest::newRow("missing file") << QByteArray() << defIp << "8068"
                                      << "";
        QTest::newRow("good") << QByteArray("<?xml version=\"1.0\"?><config><connection><ip>10.1.2.3</ip>"
                                            "<port>9000</port></connection></config>")
                              << "10.1.2.3"
                              << "9000"
                              << "";
        QTest::newRow("other root name")
            << QByteArray("<settings><connection><ip>host.example</ip><port>81</port>"
                          "</connection><other/></settings>")
            << "host.example"
            << "81"
            << "";
        QTest::newRow("empty ip stays empty") << QByteArray("<config><connection><ip></ip><port>8068</port>"
                                                            "</connection></config>")
                                              << ""
                                              << "8068"
                                              << "";
        QTest::newRow("ipv6, blanks around the values")
            << QByteArray(
                   "<config>\n  <connection>\n    <ip> ::1 </ip>\n    <port>\n      8070\n    </port>\n"
                   "  </connection>\n</config>\n")
            << "::1"
            << "8070"
            << "";
        QTest::newRow("cyrillic host") << QByteArray("<config><connection><ip>сервер</ip><port>1</port>"
                                                     "</connection></config>")
                                       << "сервер"
                                       << "1"
                                       << "";
        QTest::newRow("malformed") << QByteArray(
                                          "<config><connection><ip>1.2.3.4</ip><port>1</port></connection>")
                                   << defIp << "8068"
                                   << "line 1, column ";
        QTest::newRow("no connection") << QByteArray("<config><ip>1.2.3.4</ip></config>") << defIp << "8068"
                                       << "no <connection>";
        QTest::newRow("connection without port")
            << QByteArray("<config><connection><ip>1.2.3.4</ip></connection>"
                          "</config>")
            << defIp << "8068"
            << "no <port>";
        QTest::newRow("port not a number")
            << QByteArray("<config><connection><ip>1.2.3.4</ip><port>80 80</port>"
                          "</connection></config>")
            << defIp << "8068"
            << "\"80 80\"";
        QTest::newRow("port out of range")
            << QByteArray("<config><connection><ip>1.2.3.4</ip><port>65536</port>"
                          "</connection></config>")
            << defIp << "8068"
            << "\"65536\"";
        QTest::newRow("not xml") << QByteArray("\x00\x01garbage", 9) << defIp << "8068"
                                 << "line 1";
    }
    void loadConfig() {
        QFETCH(QByteArray, content);
        QFETCH(QString, ip);
        QFETCH(QString, port);
        QFETCH(QString, problem);
        if (!content.isEmpty()) writeFile("config.xml", content);
        const LoadedConfig loaded = LoadConfig();
        const QString& message = loaded.problem;
        QCOMPARE(loaded.server.address, ip);
        QCOMPARE(loaded.server.port, port);
        if (problem.isEmpty()) {
            QCOMPARE(message, QString());
        } else {
            QVERIFY2(message.startsWith(QDir(m_dir.path()).filePath("config.xml") + ": "),
                     qPrintable(message));
            QVERIFY2(message.contains(problem), qPrintable(message));
            QVERIFY2(message.endsWith(QStringLiteral("using %1 port 8068 instead").arg(defaultIp())),
                     qPrintable(message));
        }
    }

    void saveConfigRewritesWithRootConfig() {
        writeFile("config.xml",
                  "<settings><connection><ip>10.0.0.9</ip><port>81</port></connection><junk/></settings>");
        QVERIFY(SaveConfig(LoadConfig().server));
        QFile f("config.xml");
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        QVERIFY(text.startsWith("<?xml"));
        QVERIFY(text.contains("<config>"));
        QVERIFY(!text.contains("junk"));
        const ServerConfig back = LoadConfig().server;
        QCOMPARE(back.address, "10.0.0.9");
        QCOMPARE(back.port, "81");
    }

    void firstRunWritesDefaults() {
        QVERIFY(SaveConfig(LoadConfig().server));
        const LoadedConfig back = LoadConfig();
        QCOMPARE(back.problem, QString());
        QCOMPARE(back.server.address, defaultIp());
        QCOMPARE(back.server.port, "8068");
    }

    void unwritableConfigIsAnError() {
        QVERIFY(QDir().mkpath("config.xml")); // a folder where the file should go
        const auto saved = SaveConfig({"10.0.0.1", "80"});
        QVERIFY(!saved);
        QVERIFY2(saved.error().contains("config.xml"), qPrintable(saved.error()));
    }

    void workingFoldersStayBesideTheProgram() {
        const QString programDir = m_dir.path() + "/program";
        QDir().mkpath(programDir + "/data");
        writeFile(programDir + "/data/keep.txt", "x");
        QDir().mkpath("elsewhere");
        QVERIFY(QDir::setCurrent("elsewhere"));
        QCOMPARE(WorkingFolder(programDir, pdData), programDir + "/data/");
        QCOMPARE(WorkingFolder(programDir + "/", pdExport), programDir + "/export/");
        QVERIFY(QDir(programDir + "/export").exists());
        QVERIFY(QFile::exists(programDir + "/data/keep.txt")); // an existing folder is left untouched
        QVERIFY(!QDir("data").exists());
        QCOMPARE(PathDirName(pdBackUp), "backup");
        QCOMPARE(PathDirName(pdInstall), "install");
        QVERIFY(WorkingFolder(programDir, pdDesktop).endsWith('/'));
        QVERIFY(ProgramFolder().endsWith('/'));
    }

    // Read once: config.xml of the current folder, --server over it, the folders and
    // deployment.ini beside the program, an export folder of the command's own.
    void clientSettings() {
        const QString programDir = m_dir.path() + "/program";
        QDir().mkpath(programDir);
        writeFile(programDir + "/deployment.ini", "EditionRole=MO\nServiceLogin=S\n");
        writeFile("config.xml", "<config><connection><ip>10.0.0.9</ip><port>81</port></connection></config>");
        qunsetenv("ORVISTA_DEPLOYMENT");

        const auto plain = ClientSettings::load({{}, {}, programDir});
        QVERIFY2(plain, qPrintable(plain.error()));
        QCOMPARE(plain->serverText(), "10.0.0.9:81");
        QCOMPARE(plain->programDir, programDir + "/");
        QCOMPARE(plain->dataDir, programDir + "/data/");
        QCOMPARE(plain->exportDir, programDir + "/export/");
        QVERIFY(QDir(plain->dataDir).exists());
        QVERIFY(plain->deployment);
        QCOMPARE(plain->deployment->editionRole, urMO);
        QVERIFY(plain->serviceAccount().error().contains("ServicePasswordHash"));

        const auto overridden = ClientSettings::load({"[::1]:9000", "out/x", programDir});
        QVERIFY(overridden);
        QCOMPARE(overridden->serverAddress, "::1");
        QCOMPARE(overridden->serverText(), "[::1]:9000");
        QCOMPARE(overridden->exportDir, QDir::current().absoluteFilePath("out/x") + "/");
        QVERIFY(QDir("out/x").exists());

        writeFile("blocker", "x");
        const auto refused = ClientSettings::load({{}, "blocker/x", programDir});
        QVERIFY(!refused);
        QVERIFY(refused.error().contains("blocker/x"));

        // Without deployment.ini the settings still load; the file's absence waits for its use.
        QFile::remove(programDir + "/deployment.ini");
        const auto bare = ClientSettings::load({"host", {}, programDir});
        QVERIFY(bare);
        QCOMPARE(bare->serverText(), "host:81");
        QVERIFY(!bare->serviceAccount());
        QVERIFY(bare->serviceAccount().error().contains(programDir + "/deployment.ini"));
    }

    void deploymentSettings() {
        const QByteArray hash = "67aeea294e1cb515236fd7829c55ec820ef888e8e221814d24d83b3dc4d825dd";
        writeFile("deployment.ini", "\xEF\xBB\xBF# demo\nEditionRole=Provizor\nServiceLogin=SERVICE\n"
                                    "ServicePasswordHash=" +
                                        hash.toUpper() +
                                        "\n"
                                        "ResponsiblePerson=Петров П.П., заведующий \"аптекой\"\n");
        const auto s = DeploymentSettings::load("deployment.ini");
        QVERIFY2(s.ok(), qPrintable(s.error()));
        QCOMPARE(s->editionRole, urProvizor);
        QCOMPARE(s->responsiblePerson, "Петров П.П., заведующий \"аптекой\"");
        const auto service = s->serviceAccount();
        QVERIFY(service.ok());
        QCOMPARE(service->login, "SERVICE");
        QCOMPARE(service->passwordHash, hash);
        const auto admin = s->defaultAdminAccount();
        QVERIFY(!admin.ok());
        QVERIFY(admin.error().contains("deployment.ini"));
        QVERIFY(admin.error().contains("DefaultAdminLogin"));
    }

    void deploymentSettingsErrors_data() {
        QTest::addColumn<QByteArray>("content"); // empty = no file
        QTest::addColumn<QString>("mustName");
        QTest::newRow("missing file") << QByteArray() << "deployment.ini";
        QTest::newRow("clear-text password")
            << QByteArray("ServiceLogin=S\nServicePassword=secret\n") << "ServicePassword";
        QTest::newRow("clear-text admin password")
            << QByteArray("defaultadminpassword=x\n") << "DefaultAdminPassword";
        QTest::newRow("bad role") << QByteArray("EditionRole=Boss\n") << "EditionRole";
        QTest::newRow("bad hash") << QByteArray("ServicePasswordHash=secret\n") << "ServicePasswordHash";
    }
    void deploymentSettingsErrors() {
        QFETCH(QByteArray, content);
        QFETCH(QString, mustName);
        if (!content.isEmpty()) writeFile("deployment.ini", content);
        const auto s = DeploymentSettings::load("deployment.ini");
        QVERIFY(!s.ok());
        QVERIFY2(s.error().contains(mustName), qPrintable(s.error()));
        QVERIFY(s.error().contains("deployment.ini"));
        QVERIFY(!s.error().contains("secret"));
    }

    void deploymentDefaultsAndEnvironment() {
        writeFile("other.ini", "ServiceLogin=S\n");
        qputenv("ORVISTA_DEPLOYMENT", QDir::current().absoluteFilePath("other.ini").toUtf8());
        QCOMPARE(DeploymentSettings::defaultPath("/elsewhere/"),
                 QDir::current().absoluteFilePath("other.ini"));
        const auto s = DeploymentSettings::load(DeploymentSettings::defaultPath("/elsewhere/"));
        qunsetenv("ORVISTA_DEPLOYMENT");
        QVERIFY(s.ok());
        QCOMPARE(s->editionRole, urAuditor);
        QVERIFY(s->responsiblePerson.isEmpty());
        QVERIFY(s->serviceAccount().error().contains("ServicePasswordHash"));
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
