/*
 * Supports tests that start the main window against a demo server process. WindowRegister starts
 * that server, writes a config.xml naming its port, loads the client settings and opens a service
 * connection on first use, through which tests query the register by SQL. The free functions type
 * input, write files and answer the login dialog while StartWindow() runs. makeCurrent() changes
 * the current folder and an environment variable, which belong to the whole process, so only one
 * register is current at a time.
 */
#include "WindowTest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTimer>
#include <QtTest>

#include "data/Connection.h"
#include "platform/Deployment.h"
#include "platform/uXMLModule.h"
#include "ui/common/uAnimationModule.h"

void QuietOffscreenWarnings() {
    // Static because the lambda must convert to a plain function pointer and so cannot capture
    // anything.
    static QtMessageHandler previous = nullptr;
    previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            if (type == QtWarningMsg && text.startsWith(QLatin1String("This plugin does not support")))
                return;
            if (previous) previous(type, context, text);
        });
}

bool UseOwnRuntimeFolder(const QString& name) {
    const QString runtime = QCoreApplication::applicationDirPath() + u'/' + name + QStringLiteral("-runtime");
    // A runtime folder should be open to its owner only. The variable is set last, so it never
    // names a folder that could not be prepared.
    return QDir().mkpath(runtime) &&
           QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) &&
           qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
}

void TypeCyrillic(QWidget* w, const QString& text) {
    // The text argument carries the letter as typed, the key code its upper-case form: for U+0434
    // the code is 0x0414 while the text stays U+0434.
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key(ch.toUpper().unicode()), QString(ch), Qt::NoModifier);
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // A short write counts as failure. An existing file is emptied first.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray ConfigXml(const QString& port) {
    // The port is inserted as it stands, without XML escaping.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config>\n  <connection>\n"
                          "    <ip>127.0.0.1</ip>\n    <port>%1</port>\n  </connection>\n</config>\n")
        .arg(port)
        .toUtf8();
}

std::unique_ptr<WindowRegister> WindowRegister::start(int records, TUserRole role, QString* error) {
    std::unique_ptr<WindowRegister> r(new WindowRegister);
    // Sign-in delays are the server's own tests' business; here they would only slow every login.
    r->m_server = TestServer::startDemo(records, {QStringLiteral("--signin-max-delay"), QStringLiteral("0")});
    if (!r->m_server) {
        *error = TestServer::lastError();
        return nullptr;
    }
    if (!r->m_work.isValid()) {
        *error = QStringLiteral("cannot make a working folder");
        return nullptr;
    }
    // The caller gets a register that is already current, with its settings loaded.
    if (!r->makeCurrent(role, error)) return nullptr;
    return r;
}

bool WindowRegister::makeCurrent(TUserRole role, QString* error) {
    // Drops the old service connection, so the next service() call opens one with the settings
    // loaded below.
    m_service.reset();
    if (!QDir::setCurrent(m_work.path()) ||
        !WriteFile(configPath(), ConfigXml(QString::number(m_server->port())))) {
        if (error) *error = QStringLiteral("config.xml not written in %1").arg(m_work.path());
        return false;
    }
    // The current folder, config.xml and this variable are all in place before the settings are
    // loaded.
    qputenv("ORVISTA_DEPLOYMENT", m_server->deploymentPath().toUtf8());
    auto settings = ClientSettings::load();
    if (!settings) {
        if (error) *error = settings.error();
        return false;
    }
    m_settings = settings.value();
    return useEdition(role, error);
}

// Points only the client elsewhere, for example to a proxy: service() keeps using the server's own
// port. The file stays changed until it is next written, as makeCurrent() does.
bool WindowRegister::connectTo(int port) {
    if (!WriteFile(configPath(), ConfigXml(QString::number(port)))) return false;
    const LoadedConfig loaded = LoadConfig(configPath());
    m_settings.serverAddress = loaded.server.address;
    m_settings.serverPort = loaded.server.port;
    return loaded.problem.isEmpty();
}

bool WindowRegister::useEdition(TUserRole role, QString* error) {
    // The deployment is read afresh each time, so the role is set on the file's values and not on
    // earlier changes. The file itself is not touched.
    m_settings.deployment = DeploymentSettings::load(m_server->deploymentPath());
    if (!m_settings.deployment) {
        if (error) *error = m_settings.deployment.error();
        return false;
    }
    m_settings.deployment->editionRole = role;
    return true;
}

TSQLHttpClient* WindowRegister::service() {
    // A failed attempt leaves m_service empty, so the next call tries again.
    if (!m_service) {
        // The server itself, not a proxy config.xml may name meanwhile.
        auto account = m_settings.serviceAccount();
        if (!account) {
            qWarning().noquote() << "no service account:" << account.error();
            return nullptr;
        }
        auto c = OpenPrivilegedConnection(QStringLiteral("127.0.0.1"), QString::number(m_server->port()),
                                          account.value());
        if (!c) {
            qWarning().noquote() << "service connection:" << c.error();
            return nullptr;
        }
        m_service = std::move(c.value());
    }
    return m_service.get();
}

qint64 WindowRegister::scalar(const QString& sql) {
    TSQLHttpClient* c = service();
    // A missing connection is turned into an error result, so it takes the same path as a failed
    // query. Both give -1, as does an answer without rows; a stored -1 looks the same.
    auto t = c ? c->Select(sql) : Result<std::unique_ptr<TSQLTableJSON>>(Error{});
    return t && (*t)->RowCount() >= 1 ? (*t)->GetAsInteger(1, 0) : -1;
}

QString WindowRegister::text(const QString& sql) {
    TSQLHttpClient* c = service();
    auto t = c ? c->Select(sql) : Result<std::unique_ptr<TSQLTableJSON>>(Error{});
    // The marker keeps a failed or empty query apart from a field that holds an empty string.
    return t && (*t)->RowCount() >= 1 ? (*t)->GetString(1, 0) : QStringLiteral("<none>");
}

StartOutcome StartWithLogin(TfrmMessage& dlg, MainWindow& window, std::function<void(TfrmMessage&)> user) {
    QTimer poll;
    poll.setInterval(10);
    // The lambda refers to locals of this function, which is sound because they live until
    // StartWindow() returns.
    QObject::connect(&poll, &QTimer::timeout, &dlg, [&] {
        if (!dlg.isVisible() || dlg.msgType() != msgtLogin || dlg.windowOpacity() != 1.0 || IsAnimating(&dlg))
            return;
        // Stopped before user() acts, because its key presses may run a nested event loop in which
        // the timer would fire again.
        poll.stop();
        user(dlg);
    });
    poll.start();
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &dlg, [&dlg] { dlg.done(99); });
    // The guard is a local, so it dies with this call and cannot close the dialog later in the
    // test.
    guard.start(20000);
    return StartWindow(dlg, window);
}

void TypeLogin(TfrmMessage& d, const char* login, const char* password) {
    auto* l = d.findChild<QLineEdit*>(QStringLiteral("edtLogin"));
    auto* p = d.findChild<QLineEdit*>(QStringLiteral("edtPassword"));
    // Typed keys are added to what a field already holds, so both are emptied first. The dialog
    // must contain both fields, as the pointers are used unchecked.
    l->clear();
    p->clear();
    QTest::keyClicks(l, login);
    QTest::keyClicks(p, password);
    QTest::keyClick(p, Qt::Key_Return);
}

StartOutcome StartLoggedIn(TfrmMessage& dlg, MainWindow& window, const char* login, const char* password) {
    return StartWithLogin(dlg, window, [&](TfrmMessage& d) { TypeLogin(d, login, password); });
}
