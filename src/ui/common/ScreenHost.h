#pragma once
// What a screen (the card, the drug lines, the doctors directory, the maintenance commands) may ask
// of the window that holds it. The main window implements it; screens never include the main
// window, so they can be built and tested on their own.
#include <QString>

#include <functional>

#include "model/uClientAppConst.h"
#include "register/uClientAppSQL.h"

class TSQLHttpClient;
class TfrmMessage;

// The register behind the window; both unset when the window has none (screenshots, some tests).
struct RegisterAccess {
    SQLListQuery query;                          // the register's statements
    std::function<TSQLHttpClient*()> connection; // reads and writes of single rows
    TSQLHttpClient* client() const { return connection ? connection() : nullptr; }
};

class ScreenHost {
  public:
    virtual TUserRole role() const = 0;
    virtual qint64 currentMO() const = 0;            // the signed-in user's organisation, 0 for none
    virtual TfrmMessage* messages() const = 0;       // the message dialog; nullptr when there is none
    virtual void ShowError(const QString& text) = 0; // the application's error display
    virtual const RegisterAccess& registerAccess() const = 0;

  protected:
    ~ScreenHost() = default;
};
