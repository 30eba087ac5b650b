#pragma once
// Where the reports get their rows: the user's connection, a privileged connection for the
// statistics, the current organisation and the responsible person. Tests hand in their own.
#include <QString>
#include <functional>
#include <memory>

class TSQLTableJSON;

struct ReportSource {
    using ListQuery = std::function<std::unique_ptr<TSQLTableJSON>(const QString& sql)>;
    ListQuery list;            // the server connection, whatever its login
    ListQuery privilegedList;  // opens a service-account connection for this one statement
    qint64 currentMO = 0;
    QString responsiblePerson; // column 16 of the drug-lines list; empty when unset
};

// The run's connection (ServerConnection, CurrentMO) and deployment settings.
ReportSource DefaultReportSource();
