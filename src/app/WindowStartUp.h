#pragma once
// The window's run: one copy per user, the message dialog, the server, the version gate, the
// login, the main window; config.xml written at every normal end.
#include <QString>

#include <memory>

class TClientApp;
class TfrmMain;
class TfrmMenuSort;
class TfrmMessage;

// What a started window is made of; destroyed popup first, form last.
struct MainWindow {
    MainWindow();
    ~MainWindow();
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

// After the dialog exists: connect, check the version, log in, open the main window. Every
// refusal has been shown in the dialog when this returns.
StartOutcome StartWindow(TfrmMessage& messages, MainWindow& window);

// The whole run, in a process whose QApplication exists; the exit code.
int RunWindow();
