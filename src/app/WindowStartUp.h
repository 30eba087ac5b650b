#pragma once
// The window's run: one copy per user, the message dialog, the server, the version gate, the
// login, the main window; config.xml written at every normal end.
#include <QString>

#include <memory>
#include <optional>

#include "data/Connection.h"
#include "platform/ClientSettings.h"

class ServerSession;
class TClientApp;
class TfrmMain;
class TfrmMenuSort;
class TfrmMessage;

// What a started window is made of: the settings the run read, the session the start-up
// connects and the user it lets in, then the window itself; destroyed popup first, form next,
// the session last.
struct MainWindow {
    explicit MainWindow(ClientSettings settings);
    ~MainWindow();
    ClientSettings settings;
    std::unique_ptr<ServerSession> session; // made by StartWindow
    std::optional<SignedInUser> user;       // set by the login
    std::unique_ptr<TfrmMain> form;
    std::unique_ptr<TClientApp> app;
    std::unique_ptr<TfrmMenuSort> sortPopup;
};

enum class StartOutcome { Running, NotConnected, VersionUnreadable, VersionRefused, LoginCancelled };

// This client may run when it is at least the demanded version, compared in single precision; a
// demanded version that is not a number refuses.
bool VersionAccepted(float program, float demanded);
QString OutdatedVersionText(float demanded);
QString ServerNotAnsweringText();

// After the dialog exists: connect to the settings' server, check the version, log in, open the
// main window. Every refusal has been shown in the dialog when this returns.
StartOutcome StartWindow(TfrmMessage& messages, MainWindow& window);

// The whole run, in a process whose QApplication exists: the settings read once, config.xml
// written from them at every normal end; the exit code.
int RunWindow();
