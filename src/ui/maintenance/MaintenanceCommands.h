#pragma once
// The settings page's maintenance commands: each runs over a privileged connection of its own
// and ends with a message saying what it did.
#include <QObject>

#include <functional>
#include <memory>

#include "model/Result.h"

class MaintenancePanel;
class ScreenHost;
class TSQLHttpClient;

enum class MaintenanceAccount { Service, DefaultAdmin };
// A connection signed in with the account, or why there is none.
using MaintenanceOpener = std::function<Result<std::unique_ptr<TSQLHttpClient>>(MaintenanceAccount)>;

// Button1Click, Button2Click and btnAddUserClick: each over a privileged connection of its own.
class MaintenanceCommands : public QObject {
    Q_OBJECT
  public:
    // open: a signed-in connection of the account, closed when it goes; dataDir: the working data
    // folder with a trailing separator.
    MaintenanceCommands(MaintenancePanel& panel, ScreenHost& host, MaintenanceOpener open, QString dataDir);

    void Button1Click();    // doctor positions to IDs, the default administrator
    void Button2Click();    // data/corrections.sql, the service account
    void btnAddUserClick(); // data/doctors.csv, the service account

  private:
    void run(MaintenanceAccount account, const std::function<Result<QString>(TSQLHttpClient&)>& work);

    ScreenHost& m_host;
    MaintenanceOpener m_open;
    QString m_dataDir;
};
