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
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <memory>

class TestServer {
  public:
    static std::unique_ptr<TestServer> startInit(const QString& adminLogin,
                                                 const QByteArray& adminPasswordHash,
                                                 const QStringList& extraArgs = {}) {
        std::unique_ptr<TestServer> s(new TestServer(extraArgs));
        if (!s->prepare()) return failed(std::move(s));
        if (!s->runTool({QStringLiteral("--init"), s->dbPath(), QStringLiteral("--admin"), adminLogin,
                         QStringLiteral("--admin-password-hash"), QString::fromLatin1(adminPasswordHash)}))
            return failed(std::move(s));
        if (!s->launch(0)) return failed(std::move(s));
        return s;
    }

    static std::unique_ptr<TestServer> startDemo(int records = 50, const QStringList& extraArgs = {}) {
        std::unique_ptr<TestServer> s(new TestServer(extraArgs));
        if (!s->prepare()) return failed(std::move(s));
        if (!s->runTool({QStringLiteral("--demo"), s->dbPath(), QStringLiteral("--demo-records"),
                         QString::number(records), QStringLiteral("--write-deployment"),
                         s->deploymentPath()}))
            return failed(std::move(s));
        if (!s->launch(0)) return failed(std::move(s));
        return s;
    }

    // Why the last start failed (the factories return nullptr then).
    static QString& lastError() {
        static QString e;
        return e;
    }

    ~TestServer() { stop(); }

    QString host() const { return QStringLiteral("127.0.0.1"); }
    int port() const { return m_port; }
    QString dir() const { return m_dir.path(); }
    QString dbPath() const { return m_dir.filePath(QStringLiteral("register.db")); }
    QString deploymentPath() const { return m_dir.filePath(QStringLiteral("deployment.ini")); }
    QString errorText() const { return m_error; }
    qint64 processId() const { return m_process ? m_process->processId() : 0; }
    // Everything the server wrote to stderr so far (with --verbose: one line per request).
    QByteArray serverLog() { return m_log += (m_process ? m_process->readAllStandardError() : QByteArray()); }

    // Starts the stopped server again on the same port and database.
    bool restart() {
        stop();
        return launch(m_port);
    }

    // True when the server ended by itself on SIGTERM, with exit code 0, within the wait.
    bool stop(int waitMs = 10000) {
        if (!m_process) return false;
        bool clean = false;
        if (m_process->state() != QProcess::NotRunning) {
            m_process->terminate(); // SIGTERM: the server closes cleanly
            if (m_process->waitForFinished(waitMs)) {
                clean = m_process->exitStatus() == QProcess::NormalExit && m_process->exitCode() == 0;
            } else {
                m_process->kill();
                m_process->waitForFinished(5000);
            }
        }
        m_log += m_process->readAllStandardError();
        m_process.reset();
        return clean;
    }

  private:
    explicit TestServer(QStringList extraArgs) : m_extraArgs(std::move(extraArgs)) {}

    static std::unique_ptr<TestServer> failed(std::unique_ptr<TestServer> s) {
        lastError() = s->m_error;
        return nullptr;
    }

    static QString binary() {
        QString dir = qEnvironmentVariable("ORVISTA_BIN_DIR");
        if (dir.isEmpty()) dir = QStringLiteral("build/bin");
        return QDir(dir).filePath(QStringLiteral("orvista-server"));
    }

    bool prepare() {
        if (!m_dir.isValid()) {
            m_error = QStringLiteral("cannot create a temporary directory");
            return false;
        }
        if (!QFileInfo(binary()).isExecutable()) {
            m_error = QStringLiteral("%1 not found (set ORVISTA_BIN_DIR)").arg(binary());
            return false;
        }
        return true;
    }

    bool runTool(const QStringList& args) {
        QProcess p;
        p.start(binary(), args);
        if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            m_error = QStringLiteral("orvista-server %1 failed: %2%3")
                          .arg(args.join(QLatin1Char(' ')), QString::fromLocal8Bit(p.readAllStandardError()),
                               p.errorString());
            return false;
        }
        return true;
    }

    bool launch(int port) {
        m_process = std::make_unique<QProcess>();
        QStringList args{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port)};
        args << m_extraArgs << dbPath();
        // A port just released may still be held for a moment: retry the bind briefly.
        const QDeadlineTimer deadline(10000);
        for (;;) {
            m_process->start(binary(), args);
            if (!m_process->waitForStarted(5000)) {
                m_error = QStringLiteral("cannot start orvista-server: %1").arg(m_process->errorString());
                return false;
            }
            QByteArray out;
            while (!out.contains('\n') && m_process->state() == QProcess::Running && !deadline.hasExpired())
                if (m_process->waitForReadyRead(100)) out += m_process->readAllStandardOutput();
            const qsizetype colon = out.lastIndexOf(':');
            if (out.contains("listening on") && colon > 0) {
                m_port = out.mid(colon + 1).trimmed().toInt();
                break;
            }
            m_process->waitForFinished(1000);
            m_log += m_process->readAllStandardError();
            if (deadline.hasExpired()) {
                m_error =
                    QStringLiteral("orvista-server did not start: %1").arg(QString::fromLocal8Bit(m_log));
                return false;
            }
            QThread::msleep(200);
        }
        // Ready when GET /root/Timestamp answers.
        while (!deadline.hasExpired()) {
            if (timestampAnswers()) return true;
            QThread::msleep(50);
        }
        m_error = QStringLiteral("orvista-server did not answer GET /root/Timestamp on port %1").arg(m_port);
        return false;
    }

    bool timestampAnswers() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        timeval tv{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(quint16(m_port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = false;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            const char req[] = "GET /root/Timestamp HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
            if (::send(fd, req, sizeof req - 1, 0) == ssize_t(sizeof req - 1)) {
                char buf[32] = {};
                const ssize_t n = ::recv(fd, buf, sizeof buf - 1, 0);
                ok = n > 12 && QByteArray(buf, int(n)).contains(" 200 ");
            }
        }
        ::close(fd);
        return ok;
    }

    QStringList m_extraArgs;
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
    QString m_error;
    QByteArray m_log;
};
