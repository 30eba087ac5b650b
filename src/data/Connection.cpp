#include "Connection.h"

#include <optional>

#include "ImportCSV.h"
#include "Options.h"
#include "data/orm/InlineParams.h"
#include "platform/uInitializePaths.h"
#include "platform/uXMLModule.h"

std::unique_ptr<TSQLModel> Model;
std::unique_ptr<TSQLHttpClient> ServerConnection;
qint64 CurrentMO = 0;

namespace {
std::optional<DeploymentSettings> g_deployment;
Result<void> g_deploymentLoad;
bool g_deploymentTried = false;
Result<void> g_last; // LastConnectionError() shows its reason
std::function<void(const QString&)> g_progress;
std::optional<Result<float>> g_versionAtConnect;

void progress(const QString& line) {
    if (g_progress) g_progress(line);
}

bool record(Result<void> r) {
    g_last = std::move(r);
    return g_last.ok();
}
} // namespace

std::unique_ptr<TSQLModel> CreateModel() {
    return std::make_unique<TSQLModel>();
}

void SetDeployment(const DeploymentSettings& settings) {
    g_deployment = settings;
    g_deploymentLoad = {};
    g_deploymentTried = true;
}

const DeploymentSettings* Deployment() {
    if (!g_deployment && !g_deploymentTried) {
        g_deploymentTried = true;
        auto loaded = DeploymentSettings::load();
        if (loaded)
            g_deployment = loaded.value();
        else
            g_deploymentLoad = loaded.failure();
    }
    if (!g_deployment) g_last = g_deploymentLoad;
    return g_deployment ? &*g_deployment : nullptr;
}

TUserRole EditionRole() {
    // Without deployment settings no role can log in.
    const DeploymentSettings* d = Deployment();
    return d ? d->editionRole : urNone;
}

void SetConnectionProgress(std::function<void(const QString&)> sink) {
    g_progress = std::move(sink);
}

QString LastConnectionError() {
    return g_last.error();
}

Result<void> SynchronizeWithServer(TSQLHttpClient& client) {
    if (client.ServerTimestampSynchronize()) return {};
    QString why = client.LastErrorMessage();
    if (why.startsWith(client.Address() + QStringLiteral(": "))) why.remove(0, client.Address().size() + 2);
    return Error{QStringLiteral("the server %1 does not answer: %2").arg(client.Address(), why)};
}

Result<void> SignInAccount(TSQLHttpClient& client, const Account& account) {
    if (client.SetUser(account)) return {};
    return Error{QStringLiteral("the server %1 refused the account %2: %3")
                     .arg(client.Address(), account.login, client.LastErrorMessage())};
}

Result<void> RunConnectMode(TSQLHttpClient& client, int mode, const QString& dataDir) {
    if (mode == cmSeed) {
        QStringList lines;
        const Result<void> seeded = SeedReferenceData(client, dataDir, &lines);
        for (const QString& l : lines)
            progress(l);
        return seeded;
    }
    if (mode == cmStampVersion) {
        SetServerVersion(client);
        // SetServerVersion reports nothing; read it back so the command line can tell.
        const Result<float> v = GetServerVersion(client);
        if (!v) return v.failure();
        if (qAbs(v.value() - float(DefaultServerVersion)) > 1e-4f)
            return Error{QStringLiteral("the server kept version %1").arg(double(v.value()))};
        progress(QStringLiteral("version %1 stamped").arg(OptionText(DefaultServerVersion)));
    }
    return {};
}

bool CreateServerConnection(int mode, const QString& host, const QString& port) {
    Model = CreateModel();
    LoadConfig();
    if (!host.isEmpty()) ServerAddress = host;
    if (!port.isEmpty()) ServerPort = port;
    ServerConnection = std::make_unique<TSQLHttpClient>(ServerAddress, ServerPort,
                                                        mode == cmNormal ? ConnectionTimeouts::Default()
                                                                         : ConnectionTimeouts::Long());
    return record(SynchronizeWithServer(*ServerConnection));
}

bool ConnectToServer(int mode) {
    if (!CreateServerConnection(mode)) return false;
    InitializeServerData(mode);
    return true;
}

bool InitializeServerData(int mode) {
    InitializePaths({pdData, pdExport});
    g_versionAtConnect.reset();
    if (!ServerConnection) return record(Error{QStringLiteral("no server connection")});
    const DeploymentSettings* d = Deployment();
    const auto service = d ? d->serviceAccount() : Result<Account>(Error{LastConnectionError()});
    const Result<void> signedIn =
        service ? SignInAccount(*ServerConnection, service.value()) : Result<void>(service.failure());
    // The version gate reads "version" now: after the session closes the server answers no read.
    // Without the service session the read is tried anyway (a server may answer it), and a refusal
    // gives the default.
    if (mode == cmNormal) g_versionAtConnect = GetServerVersion(*ServerConnection);
    if (!signedIn) return record(signedIn);
    const Result<void> done = RunConnectMode(*ServerConnection, mode, DataDir);
    ServerConnection->SessionClose();
    return record(done);
}

Result<float> ServerVersionAtConnect() {
    if (g_versionAtConnect) return *g_versionAtConnect;
    return GetServerVersion();
}

namespace {
// A status that means the server did not decide on the account: it was not reached, did not
// answer, or failed. Anything else it said about a sign-in is a refusal.
bool notAnswered(int status) {
    return status <= 0 || status >= 500 || status == 408;
}
} // namespace

Result<bool> CheckLogin(const QString& login, const QString& password) {
    const auto failed = [](Error e) -> Result<bool> {
        g_last = e;
        return e;
    };
    if (!ServerConnection) return failed(Error{QStringLiteral("no server connection")});
    TSQLHttpClient& c = *ServerConnection;
    const DeploymentSettings* d = Deployment();
    if (!d) return failed(Error{LastConnectionError()});
    const auto service = d->serviceAccount();
    if (!service) return failed(service.failure());
    // Without the service account no one can be looked up: that is the deployment's fault, not
    // the user's, so it is told rather than shaken off.
    if (auto r = SignInAccount(c, service.value()); !r) return failed(r.failure());
    const TUserRole role = d->editionRole;
    const auto t = c.Select(SQLFromSelectWhere(
        QStringLiteral("User"), QStringLiteral("ID,MO"),
        FormatUTF8(QStringLiteral("LogonName = ? and Role = ? and Date(DateE) is Null LIMIT 1"), {},
                   {login, int(role)})));
    if (!t) return failed(t.failure());
    const auto refused = [](const char* why) {
        record(Error{QString::fromLatin1(why)});
        return false;
    };
    if ((*t)->RowCount() < 1) return refused("no active account of this edition's role with that login");
    switch (role) {
    case urMO:
        CurrentMO = (*t)->GetString(1, 1).toLongLong();
        if (CurrentMO == 0) return refused("the account has no organisation");
        break;
    case urAdmin:
    case urAuditor:
    case urProvizor:
        break;
    case urNone:
        return refused("this edition has no role");
    }
    if (c.SetUser(login, password)) {
        record({});
        return true;
    }
    if (notAnswered(c.LastErrorCode()))
        return failed(Error{QStringLiteral("the server %1 did not answer the sign-in: %2")
                                .arg(c.Address(), c.LastErrorMessage())});
    return refused("the server refused the password");
}

bool LoginUser(const QString& login, const QString& password) {
    const Result<bool> r = CheckLogin(login, password);
    return r && r.value();
}

Result<std::unique_ptr<TSQLHttpClient>> OpenPrivilegedConnection(const Account& account) {
    auto c = std::make_unique<TSQLHttpClient>(ServerAddress, ServerPort, ConnectionTimeouts::Default());
    if (auto r = SynchronizeWithServer(*c); !r) return r.failure();
    if (auto r = SignInAccount(*c, account); !r) return r.failure();
    return c;
}
