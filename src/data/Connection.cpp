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
bool g_deploymentTried = false;
QString g_lastError;
std::function<void(const QString&)> g_progress;

void progress(const QString& line) {
    if (g_progress) g_progress(line);
}
} // namespace

std::unique_ptr<TSQLModel> CreateModel() {
    return std::make_unique<TSQLModel>();
}

void SetDeployment(const DeploymentSettings& settings) {
    g_deployment = settings;
    g_deploymentTried = true;
}

const DeploymentSettings* Deployment() {
    if (!g_deployment && !g_deploymentTried) {
        g_deploymentTried = true;
        auto loaded = DeploymentSettings::load();
        if (loaded) g_deployment = loaded.value();
        else g_lastError = loaded.error();
    }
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
    return g_lastError;
}

bool CreateServerConnection(int mode, const QString& host, const QString& port) {
    Model = CreateModel();
    LoadConfig();
    if (!host.isEmpty()) ServerAddress = host;
    if (!port.isEmpty()) ServerPort = port;
    ServerConnection = std::make_unique<TSQLHttpClient>(
        ServerAddress, ServerPort, mode == cmNormal ? ConnectionTimeouts::Default() : ConnectionTimeouts::Long());
    if (!ServerConnection->ServerTimestampSynchronize()) {
        g_lastError = QStringLiteral("the server %1:%2 does not answer: %3")
                          .arg(ServerAddress, ServerPort, ServerConnection->LastErrorMessage());
        return false;
    }
    return true;
}

bool ConnectToServer(int mode) {
    if (!CreateServerConnection(mode)) return false;
    InitializeServerData(mode);
    return true;
}

bool InitializeServerData(int mode) {
    InitializePaths({pdData, pdExport});
    if (!ServerConnection) {
        g_lastError = QStringLiteral("no server connection");
        return false;
    }
    const DeploymentSettings* d = Deployment();
    if (!d) return false; // g_lastError names the file
    const auto service = d->serviceAccount();
    if (!service) {
        g_lastError = service.error();
        return false;
    }
    if (!ServerConnection->SetUser(service.value())) {
        g_lastError = QStringLiteral("the server refused the service account %1: %2")
                          .arg(service->login, ServerConnection->LastErrorMessage());
        return false;
    }
    bool ok = true;
    if (mode == cmSeed) {
        QStringList lines;
        const Result<void> seeded = SeedReferenceData(*ServerConnection, DataDir, &lines);
        for (const QString& l : lines) progress(l);
        if (!seeded) {
            g_lastError = seeded.error();
            ok = false;
        }
    } else if (mode == cmStampVersion) {
        SetServerVersion(*ServerConnection);
        // SetServerVersion reports nothing; read it back so the command line can tell.
        const Result<float> v = GetServerVersion(*ServerConnection);
        if (!v || qAbs(v.value() - float(DefaultServerVersion)) > 1e-4f) {
            g_lastError = v ? QStringLiteral("the server kept version %1").arg(double(v.value())) : v.error();
            ok = false;
        } else {
            progress(QStringLiteral("version %1 stamped").arg(OptionText(DefaultServerVersion)));
        }
    }
    ServerConnection->SessionClose();
    return ok;
}

bool LoginUser(const QString& login, const QString& password) {
    if (!ServerConnection) {
        g_lastError = QStringLiteral("no server connection");
        return false;
    }
    const DeploymentSettings* d = Deployment();
    if (d) {
        if (const auto service = d->serviceAccount()) ServerConnection->SetUser(service.value());
    }
    const TUserRole role = EditionRole();
    TSQLUser user;
    if (!ServerConnection->Retrieve(QStringLiteral("LogonName = ? and Role = ? and Date(DateE) is Null"),
                                    {login, int(role)}, user)) {
        g_lastError = QStringLiteral("no active account of this edition's role with that login");
        return false;
    }
    switch (role) {
    case urMO:
        CurrentMO = user.MO;
        if (CurrentMO == 0) {
            g_lastError = QStringLiteral("the account has no organisation");
            return false;
        }
        break;
    case urAdmin:
    case urAuditor:
    case urProvizor:
        break;
    case urNone:
        g_lastError = QStringLiteral("this edition has no role");
        return false;
    }
    if (!ServerConnection->SetUser(login, password)) {
        g_lastError = ServerConnection->LastErrorMessage();
        return false;
    }
    return true;
}

std::unique_ptr<TSQLHttpClient> OpenPrivilegedConnection(const Account& account, QString* error) {
    auto c = std::make_unique<TSQLHttpClient>(ServerAddress, ServerPort, ConnectionTimeouts::Default());
    if (!c->ServerTimestampSynchronize()) {
        if (error)
            *error = QStringLiteral("the server %1:%2 does not answer: %3").arg(ServerAddress, ServerPort,
                                                                               c->LastErrorMessage());
        return nullptr;
    }
    if (!c->SetUser(account)) {
        if (error)
            *error = QStringLiteral("the server refused the account %1: %2").arg(account.login, c->LastErrorMessage());
        return nullptr;
    }
    return c;
}
