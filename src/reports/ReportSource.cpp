#include "ReportSource.h"

#include <QLoggingCategory>

#include "data/Connection.h"
#include "data/orm/SQLTable.h"

Q_DECLARE_LOGGING_CATEGORY(lcReports)

ReportSource DefaultReportSource() {
    ReportSource s;
    s.list = [](const QString& sql) -> std::unique_ptr<TSQLTableJSON> {
        return ServerConnection ? ServerConnection->ExecuteList(sql) : nullptr;
    };
    s.privilegedList = [](const QString& sql) -> std::unique_ptr<TSQLTableJSON> {
        const DeploymentSettings* d = Deployment();
        if (!d) return nullptr;
        auto account = d->serviceAccount();
        if (!account) {
            qCWarning(lcReports).noquote() << account.error();
            return nullptr;
        }
        QString why;
        // Lives for this statement only; the user's session is never touched.
        auto connection = OpenPrivilegedConnection(account.value(), &why);
        if (!connection) {
            qCWarning(lcReports).noquote() << "service account refused:" << why;
            return nullptr;
        }
        return connection->ExecuteList(sql);
    };
    s.currentMO = CurrentMO;
    if (const DeploymentSettings* d = Deployment()) s.responsiblePerson = d->responsiblePerson;
    return s;
}
