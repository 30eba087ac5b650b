#include "Connection.h"

#include <optional>

#include "ImportCSV.h"
#include "Options.h"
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
    if (!ServerConnection) return record(Error{QStringLiteral("no server connection")});
    const DeploymentSettings* d = Deployment();
    if (!d) return false; // the reason names the file
    const auto service = d->serviceAccount();
    if (!service) return record(service.failure());
    if (!record(SignInAccount(*ServerConnection, service.value()))) return false;
    const Result<void> done = RunConnectMode(*ServerConnection, mode, DataDir);
    ServerConnection->SessionClose();
    return record(done);
}

bool LoginUser(const QString& login, const QString& password) {
    if (!ServerConnection) return record(Error{QStringLiteral("no server connection")});
    const DeploymentSettings* d = Deployment();
    if (d) {
        if (const auto service = d->serviceAccount()) ServerConnection->SetUser(service.value());
    }
    const TUserRole role = EditionRole();
    TSQLUser user;
    if (!ServerConnection->Retrieve(QStringLiteral("LogonName = ? and Role = ? and Date(DateE) is Null"),
                                    {login, int(role)}, user))
        return record(Error{QStringLiteral("no active account of this edition's role with that login")});
    switch (role) {
    case urMO:
        CurrentMO = user.MO;
        if (CurrentMO == 0) return record(Error{QStringLiteral("the account has no organisation")});
        break;
    case urAdmin:
    case urAuditor:
    case urProvizor:
        break;
    case urNone:
        return record(Error{QStringLiteral("this edition has no role")});
    }
    if (!ServerConnection->SetUser(login, password))
        return record(Error{ServerConnection->LastErrorMessage()});
    return record({});
}

Result<std::unique_ptr<TSQLHttpClient>> OpenPrivilegedConnection(const Account& account) {
    auto c = std::make_unique<TSQLHttpClient>(ServerAddress, ServerPort, ConnectionTimeouts::Default());
    if (auto r = SynchronizeWithServer(*c); !r) return r.failure();
    if (auto r = SignInAccount(*c, account); !r) return r.failure();
    return c;
}
