/*
 * Wires the reports to the running program. An ordinary statement asks the session for its
 * connection each time, a privileged one goes to a connection held beside the function, and a
 * failure to connect comes back as the statement's own failure. The other values are copied as
 * they stand at the call.
 */
#include "ReportSource.h"

#include "data/Session.h"
#include "data/orm/RestClient.h"
#include "data/orm/SQLTable.h"
#include "platform/ClientSettings.h"

ReportSource DefaultReportSource(ServerSession& session, const ClientSettings& settings, qint64 currentMO) {
    ReportSource s;
    s.list = [&session](const QString& sql) -> Result<std::unique_ptr<TSQLTableJSON>> {
        const auto c = session.connection();
        if (!c) return c.failure();
        return (*c)->Select(sql);
    };
    // The user's session never carries the service account's rights: a connection of its own.
    auto privileged = std::make_shared<std::unique_ptr<TSQLHttpClient>>();
    s.privilegedList = [privileged, &session,
                        &settings](const QString& sql) -> Result<std::unique_ptr<TSQLTableJSON>> {
        // A failed attempt stores nothing here, so the next privileged statement tries again.
        if (!*privileged) {
            const auto account = settings.serviceAccount();
            if (!account) return account.failure();
            auto opened = session.openPrivileged(account.value());
            if (!opened) return opened.failure();
            *privileged = std::move(opened.value());
        }
        return (*privileged)->Select(sql);
    };
    s.currentMO = currentMO;
    if (settings.deployment) s.responsiblePerson = settings.deployment->responsiblePerson;
    s.dataDir = settings.dataDir;
    s.exportDir = settings.exportDir;
    return s;
}
