#pragma once
// What the window tests share: a demo register served by orvista-server with the working folder,
// config.xml and the deployment of an edition set as the window reads them at its start; a
// service connection for the checks; the login dialog answered as a user answers it; typing.
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include "TestServer.h"
#include "app/WindowStartUp.h"
#include "data/orm/RestClient.h"
#include "model/uClientAppConst.h"
#include "platform/ClientSettings.h"
#include "ui/common/fmClientMessage.h"

class QWidget;

// The offscreen platform warns on every opacity step and raise(); those lines would bury the
// test's own messages. Call from initTestCase (after QtTest has installed its handler).
void QuietOffscreenWarnings();

// The single-instance lock lives in the runtime folder: one of the test's own, kept beside the
// test since the lock is released only when the process ends. False when it cannot be made.
bool UseOwnRuntimeFolder(const QString& name);

// QTest::keyClicks goes through Latin-1 and aborts on Cyrillic: one key event per character.
void TypeCyrillic(QWidget* w, const QString& text);

bool WriteFile(const QString& path, const QByteArray& bytes);

// config.xml naming 127.0.0.1:port, the port as written (a test may write it untidily).
QByteArray ConfigXml(const QString& port);

class WindowRegister {
  public:
    // A demo register of `records` records, its working folder made current, config.xml naming
    // the server and the deployment in the edition of `role`. nullptr, with the reason in
    // *error, when any of it fails.
    static std::unique_ptr<WindowRegister> start(int records, TUserRole role, QString* error);

    TestServer& server() { return *m_server; }
    QString dir() const { return m_work.path(); }
    QString configPath() const { return m_work.filePath(QStringLiteral("config.xml")); }

    // Back to this register after another: its folder current, its config.xml and deployment
    // read into settings(), the deployment in the edition of `role`.
    bool makeCurrent(TUserRole role, QString* error = nullptr);
    // config.xml naming another port (a proxy before the server), read as the window reads it.
    bool connectTo(int port);
    // The server's deployment in the edition of `role`.
    bool useEdition(TUserRole role, QString* error = nullptr);
    // What the window's start-up would have read; a test may change its copy's folders.
    ClientSettings& settings() { return m_settings; }

    // The deployment's service account, logged in once; nullptr (with a warning) when it cannot.
    TSQLHttpClient* service();
    void closeService() { m_service.reset(); }
    // The first field of the first row; -1 or "<none>" when the select fails or is empty.
    qint64 scalar(const QString& sql);
    QString text(const QString& sql);

  private:
    WindowRegister() = default;
    QTemporaryDir m_work;
    std::unique_ptr<TestServer> m_server;
    ClientSettings m_settings;
    std::unique_ptr<TSQLHttpClient> m_service;
};

// Runs the start with `user` acting in the login dialog once it has faded in. A check failing
// inside must not leave the modal loop running: the dialog is closed after 20 s whatever happens.
StartOutcome StartWithLogin(TfrmMessage& dlg, MainWindow& window, std::function<void(TfrmMessage&)> user);

// Types the account into the dialog and sends it.
void TypeLogin(TfrmMessage& d, const char* login, const char* password);

StartOutcome StartLoggedIn(TfrmMessage& dlg, MainWindow& window, const char* login, const char* password);
