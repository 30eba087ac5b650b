/*
 * Runs the server binary as a child process on a database in a temporary folder. Each factory
 * checks the folder and the binary with prepare(), fills the database through a tool run or a file
 * copy, then calls launch(), which returns true only once the server answers over HTTP. The
 * child's stderr is gathered in m_log across restarts, and stop() leaves the port and database in
 * place for restart().
 */
#include "TestServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

std::unique_ptr<TestServer> TestServer::startInit(const QString& adminLogin,
                                                  const QByteArray& adminPasswordHash,
                                                  const QStringList& extraArgs) {
    std::unique_ptr<TestServer> s(new TestServer(extraArgs));
    if (!s->prepare()) return failed(std::move(s));
    if (!s->runTool({QStringLiteral("--init"), s->dbPath(), QStringLiteral("--admin"), adminLogin,
                     QStringLiteral("--admin-password-hash"), QString::fromLatin1(adminPasswordHash)}))
        return failed(std::move(s));
    // runTool() has waited for the tool to exit, so the database is complete before the server
    // opens it. Port 0 lets the server choose its port.
    if (!s->launch(0)) return failed(std::move(s));
    return s;
}

std::unique_ptr<TestServer> TestServer::startDemo(int records, const QStringList& extraArgs) {
    std::unique_ptr<TestServer> s(new TestServer(extraArgs));
    if (!s->prepare()) return failed(std::move(s));
    if (!s->runTool({QStringLiteral("--demo"), s->dbPath(), QStringLiteral("--demo-records"),
                     QString::number(records), QStringLiteral("--write-deployment"), s->deploymentPath()}))
        return failed(std::move(s));
    if (!s->launch(0)) return failed(std::move(s));
    return s;
}

std::unique_ptr<TestServer> TestServer::startOn(const QString& dbFile, const QStringList& extraArgs) {
    std::unique_ptr<TestServer> s(new TestServer(extraArgs));
    if (!s->prepare()) return failed(std::move(s));
    // The server works on the copy, so dbFile itself stays unchanged. QFile::copy() does not
    // overwrite, which is fine in a new temporary folder.
    if (!QFile::copy(dbFile, s->dbPath())) {
        s->m_error = QStringLiteral("cannot copy %1 to %2").arg(dbFile, s->dbPath());
        return failed(std::move(s));
    }
    if (!s->launch(0)) return failed(std::move(s));
    return s;
}

QString& TestServer::lastError() {
    // One string serves all factories: a later failure replaces it, and a successful start does
    // not clear it.
    static QString e;
    return e;
}

TestServer::TestServer(QStringList extraArgs) : m_extraArgs(std::move(extraArgs)) {}

TestServer::~TestServer() {
    stop();
}

QByteArray TestServer::serverLog() {
    // Each read takes only what is new on stderr, so it is appended. After stop() there is no
    // process, but the log remains.
    return m_log += (m_process ? m_process->readAllStandardError() : QByteArray());
}

bool TestServer::restart() {
    stop();
    return launch(m_port);
}

bool TestServer::stop(int waitMs) {
    if (!m_process) return false;
    bool clean = false;
    // For a process that had already exited, clean stays false, even if its exit code was 0.
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate(); // SIGTERM: the server closes cleanly
        if (m_process->waitForFinished(waitMs)) {
            clean = m_process->exitStatus() == QProcess::NormalExit && m_process->exitCode() == 0;
        } else {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    // The remaining output must be read before the process object is destroyed, or it would be
    // lost.
    m_log += m_process->readAllStandardError();
    m_process.reset();
    return clean;
}

// Takes ownership, so the message is copied out first; the object is then destroyed, which stops
// any process and removes the temporary folder.
std::unique_ptr<TestServer> TestServer::failed(std::unique_ptr<TestServer> s) {
    lastError() = s->m_error;
    return nullptr;
}

QString TestServer::binary() {
    QString dir = qEnvironmentVariable("ORVISTA_BIN_DIR");
    // This fallback is relative, so it depends on the current folder at the time of the call.
    if (dir.isEmpty()) dir = QStringLiteral("build/bin");
    return QDir(dir).filePath(QStringLiteral("orvista-server"));
}

bool TestServer::prepare() {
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

bool TestServer::runTool(const QStringList& args) {
    QProcess p;
    p.start(binary(), args);
    // The exit status is tested before the exit code, because the code means nothing after a
    // crash.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        m_error = QStringLiteral("orvista-server %1 failed: %2%3")
                      .arg(args.join(QLatin1Char(' ')), QString::fromLocal8Bit(p.readAllStandardError()),
                           p.errorString());
        return false;
    }
    return true;
}

bool TestServer::launch(int port) {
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
        // Collects output until a full line has come, the process has ended or the deadline has
        // passed.
        while (!out.contains('\n') && m_process->state() == QProcess::Running && !deadline.hasExpired())
            if (m_process->waitForReadyRead(100)) out += m_process->readAllStandardOutput();
        const qsizetype colon = out.lastIndexOf(':');
        if (out.contains("listening on") && colon > 0) {
            m_port = out.mid(colon + 1).trimmed().toInt();
            break;
        }
        // The process must have finished before the next round can start it again. Its stderr is
        // kept for the message given at the deadline.
        m_process->waitForFinished(1000);
        m_log += m_process->readAllStandardError();
        if (deadline.hasExpired()) {
            m_error = QStringLiteral("orvista-server did not start: %1").arg(QString::fromLocal8Bit(m_log));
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

bool TestServer::timestampAnswers() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // Without this one-second limit on recv(), a server that accepts but stays silent would block
    // launch() past its deadline.
    timeval tv{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(quint16(m_port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const char req[] = "GET /root/Timestamp HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        // The size less one leaves out the string's closing zero byte.
        if (::send(fd, req, sizeof req - 1, 0) == ssize_t(sizeof req - 1)) {
            char buf[32] = {};
            const ssize_t n = ::recv(fd, buf, sizeof buf - 1, 0);
            // "HTTP/1.1 200" is 12 characters, so at least 13 bytes are needed to see the code
            // with a space on both sides.
            ok = n > 12 && QByteArray(buf, int(n)).contains(" 200 ");
        }
    }
    ::close(fd);
    return ok;
}
