#pragma once
// Starts build/bin/orvista-server (found through env ORVISTA_BIN_DIR) on a free 127.0.0.1 port with a
// temporary database; stops it (SIGTERM, then wait) in the destructor.
//
//   auto server = TestServer::startDemo(50);       // demo register, accounts in server/DemoSeed.cpp
//   QVERIFY2(server, qPrintable(TestServer::lastError()));
//   … connect to server->host():server->port() …
//
// startDemo also writes a deployment.ini matching the demo accounts into dir().
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class TestServer {
  public:
    static std::unique_ptr<TestServer> startInit(const QString& adminLogin,
                                                 const QByteArray& adminPasswordHash,
                                                 const QStringList& extraArgs = {});
    static std::unique_ptr<TestServer> startDemo(int records = 50, const QStringList& extraArgs = {});
    // Serves a copy of dbFile (as a site restores a backup: the file put in place, then started).
    static std::unique_ptr<TestServer> startOn(const QString& dbFile, const QStringList& extraArgs = {});

    // Why the last start failed (the factories return nullptr then).
    static QString& lastError();

    ~TestServer();

    QString host() const { return QStringLiteral("127.0.0.1"); }
    int port() const { return m_port; }
    QString dir() const { return m_dir.path(); }
    QString dbPath() const { return m_dir.filePath(QStringLiteral("register.db")); }
    QString deploymentPath() const { return m_dir.filePath(QStringLiteral("deployment.ini")); }
    QString errorText() const { return m_error; }
    qint64 processId() const { return m_process ? m_process->processId() : 0; }
    // Everything the server wrote to stderr so far (with --verbose: one line per request).
    QByteArray serverLog();

    // Starts the stopped server again on the same port and database.
    bool restart();

    // True when the server ended by itself on SIGTERM, with exit code 0, within the wait.
    bool stop(int waitMs = 10000);

  private:
    explicit TestServer(QStringList extraArgs);

    static std::unique_ptr<TestServer> failed(std::unique_ptr<TestServer> s);
    static QString binary();
    bool prepare();
    bool runTool(const QStringList& args);
    bool launch(int port);
    bool timestampAnswers() const;

    QStringList m_extraArgs;
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
    QString m_error;
    QByteArray m_log;
};
