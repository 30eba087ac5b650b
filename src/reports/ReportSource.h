#pragma once
// Where the reports get their rows and put their files: the user's connection, a privileged
// connection for the statistics, the current organisation, the responsible person and the two
// folders. Tests hand in their own.
#include <QString>
#include <functional>
#include <memory>

#include "model/Result.h"

class TSQLTableJSON;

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

// The run's connection (ServerConnection, CurrentMO), deployment settings and working folders.
// Its privileged connection is opened once, on the first statement that needs it, and closed
// with the last copy of the source.
ReportSource DefaultReportSource();
