#pragma once
// The steps a run takes with the server: the clock, the sign-ins, the work of a connect mode,
// the window's connect and its login check. Each takes what it works on and tells its reason.
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "data/orm/RestClient.h"
#include "data/orm/TransportError.h"
#include "model/Account.h"
#include "model/Result.h"
#include "model/uClientAppConst.h"
#include "platform/Deployment.h"

class ServerSession;

enum ConnectMode { cmNormal = 0, cmSeed = 1, cmStampVersion = 3 };

// The person the window's login let in.
struct SignedInUser {
    QString login;
    TUserRole role = urNone;
    qint64 mo = 0; // the organisation in the MO edition, 0 otherwise
};

// The code of an error the steps below return when the server turned a new connection away:
// too many connections without a session from this address (a clinic's network behind one
// address). The server did answer; its message leads with TooManyConnectionsText().
constexpr int kErrorTooManyConnections = 503;

// Synchronises with the server clock; when it cannot, the transport's reason or "Сервер H:P не
// отвечает на запрос времени." over the server's.
Result<void> SynchronizeWithServer(TSQLHttpClient& client);
// Signs in; "Сервер H:P не принял учётную запись L." over the server's reason when it does not.
Result<void> SignInAccount(TSQLHttpClient& client, const Account& account);

// Progress of a seeding run, one line per file.
using ProgressSink = std::function<void(const QString&)>;
// The work of a connect mode on a connection signed in with the service account: mode 1 seeds
// from dataDir, mode 3 stamps the version (and reads it back), others do nothing.
Result<void> RunConnectMode(TSQLHttpClient& client, int mode, const QString& dataDir,
                            const ProgressSink& progress = {});

// What the window learns when it connects.
struct WindowConnect {
    Result<float> demandedVersion; // the "version" option, read during the service session
};
// The window's connect on the session's connection: the server clock (its failure is the
// error), then a service-account session that reads the version the server demands and is
// closed again. The read is tried even when the service account is missing or refused: a
// server may answer it, and a refusal gives the default.
Result<WindowConnect> ConnectWindow(ServerSession& session, const Result<Account>& service);

// Whether the person may use the program: an account of the edition role without an end date
// (and with an organisation in the MO edition), signed in with its own password on the
// session's connection, which then carries the person's session. The user when let in; nullopt
// for a refusal; an error when the server did not decide (not reached, no answer, a failure,
// the deployment settings unusable or the service account refused). The window shakes only
// for a refusal.
Result<std::optional<SignedInUser>> CheckLogin(ServerSession& session,
                                               const Result<DeploymentSettings>& deployment,
                                               const QString& login, const QString& password);

// A connection of its own, signed in with the account, with the time-outs of a window's
// requests; the reason when the server is unreachable or refuses the account. Its session is
// closed when it is destroyed.
Result<std::unique_ptr<TSQLHttpClient>> OpenPrivilegedConnection(const QString& address, const QString& port,
                                                                 const Account& account);
