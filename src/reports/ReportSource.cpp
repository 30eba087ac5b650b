#include "ReportSource.h"

#include "data/Connection.h"
#include "data/orm/SQLTable.h"
#include "platform/uInitializePaths.h"

ReportSource DefaultReportSource() {
    ReportSource s;
    s.list = [](const QString& sql) -> Result<std::unique_ptr<TSQLTableJSON>> {
        if (!ServerConnection) return Error{QStringLiteral("no server connection")};
        return ServerConnection->Select(sql);
    };
    // The user's session never carries the service account's rights: a connection of its own.
    auto privileged = std::make_shared<std::unique_ptr<TSQLHttpClient>>();
    s.privilegedList = [privileged](const QString& sql) -> Result<std::unique_ptr<TSQLTableJSON>> {
        if (!*privileged) {
            const DeploymentSettings* d = Deployment();
            if (!d) return Error{LastConnectionError()};
            const auto account = d->serviceAccount();
            if (!account) return account.failure();
            auto opened = OpenPrivilegedConnection(account.value());
            if (!opened) return opened.failure();
            *privileged = std::move(opened.value());
        }
        return (*privileged)->Select(sql);
    };
    s.currentMO = CurrentMO;
    if (const DeploymentSettings* d = Deployment()) s.responsiblePerson = d->responsiblePerson;
    s.dataDir = DataDir;
    s.exportDir = ExportDir;
    return s;
}
