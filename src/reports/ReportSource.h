#pragma once
// Where the reports get their rows and put their files: the user's connection, a privileged
// connection for the statistics, the current organisation, the responsible person and the two
// folders. Tests hand in their own.
#include <QString>
#include <functional>
#include <memory>

#include "model/Result.h"

class ServerSession;
class TSQLTableJSON;
struct ClientSettings;

struct ReportSource {
    // The answered table (possibly empty), or why there is none: server, status, message.
    using ListQuery = std::function<Result<std::unique_ptr<TSQLTableJSON>>(const QString& sql)>;
    ListQuery list;           // the server connection, whatever its login
    ListQuery privilegedList; // a service-account connection, opened on first need
    qint64 currentMO = 0;
    QString responsiblePerson; // column 16 of the drug-lines list; empty when unset
    QString dataDir;           // the templates, with a trailing separator
    QString exportDir;         // the produced workbooks, with a trailing separator
};

// The window's: the session's connection as the user signed it in, the user's organisation, and
// the settings' deployment and working folders. Its privileged connection, signed in with the
// service account, is opened once, on the first statement that needs it, and closed with the
// last copy of the source. The session and the settings outlive the source.
ReportSource DefaultReportSource(ServerSession& session, const ClientSettings& settings, qint64 currentMO);
