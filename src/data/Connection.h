#pragma once
// The one server connection of the run, the model, the edition role and the login.
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "data/orm/RestClient.h"
#include "model/Model.h"
#include "platform/Deployment.h"

// The model: root "root" and the twelve tables in their fixed order.
struct TSQLModel {
    QString Root = QString::fromLatin1(ModelRoot);
    const std::vector<TableDesc>& Tables = ModelTables();
};

enum ConnectMode { cmNormal = 0, cmSeed = 1, cmStampVersion = 3 };

extern std::unique_ptr<TSQLModel> Model;
extern std::unique_ptr<TSQLHttpClient> ServerConnection; // exists after ConnectToServer
extern qint64 CurrentMO;                                 // organisation of the logged-in user, 0 when none

std::unique_ptr<TSQLModel> CreateModel();

// Deployment settings (edition role, service and default administrator accounts). Loaded from
// DeploymentSettings::defaultPath() on first need unless set before.
void SetDeployment(const DeploymentSettings& settings);
const DeploymentSettings* Deployment(); // nullptr when it could not be loaded
TUserRole EditionRole();

// Creates the connection (to ServerAddress:ServerPort after LoadConfig) and synchronises with
// the server clock; true when the server answered. Then runs InitializeServerData(mode).
bool ConnectToServer(int mode);
// Steps 1-4 of ConnectToServer without InitializeServerData, for the command line, which must
// know whether the mode's work succeeded. A non-empty host/port overrides config.xml.
bool CreateServerConnection(int mode, const QString& host = {}, const QString& port = {});
// Mode 1 seeds the reference data, mode 3 stamps the server version. False when the service
// account is refused or the mode's work failed (see LastConnectionError()).
bool InitializeServerData(int mode);
// True when the user may use the program: an account of the edition role without an end date
// (and with an organisation in the MO edition), signed in with its own password.
bool LoginUser(const QString& login, const QString& password);
// The same, telling a refusal (false) from a server that could not decide (an error with its
// reason: not reached, no answer, a failure, or the service account refused). The window shakes
// only for a refusal.
Result<bool> CheckLogin(const QString& login, const QString& password);
// The "version" option as read during ConnectToServer's service session (mode 0), or read now
// when the connection was made otherwise.
Result<float> ServerVersionAtConnect();
// A second connection with the time-outs of mode 0, signed in with the account; the reason when
// the server is unreachable or refuses the account. Its session is closed when it is destroyed.
Result<std::unique_ptr<TSQLHttpClient>> OpenPrivilegedConnection(const Account& account);

// Progress of the seeding run (one line per file); unset = silent.
void SetConnectionProgress(std::function<void(const QString&)> sink);

// Why the last ConnectToServer / InitializeServerData / LoginUser failed (never a password).
QString LastConnectionError();

// The steps the functions above and a command's session share, each with its reason.
// Synchronises with the server clock: "the server H:P does not answer: …" when it cannot.
Result<void> SynchronizeWithServer(TSQLHttpClient& client);
// Signs in: "the server H:P refused the account L: …" when it does not accept it.
Result<void> SignInAccount(TSQLHttpClient& client, const Account& account);
// The work of a connect mode on a connection signed in with the service account: mode 1 seeds
// from dataDir, mode 3 stamps the version (and reads it back), others do nothing.
Result<void> RunConnectMode(TSQLHttpClient& client, int mode, const QString& dataDir);
