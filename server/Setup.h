#pragma once
// Creating registers: an empty one with its first administrator, or the demo register.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include "model/Result.h"

namespace orvista::server {

// Creates DB (which must not exist yet) with the four default groups and one Admin-group account.
Result<void> InitRegister(const QString& dbPath, const QString& adminLogin,
                          const QByteArray& adminPasswordHash);

struct DemoAccount {
    QString login;
    QString password; // demo data only: printed for the developer, stored as a hash
    QString roleText;
};

struct DemoResult {
    QList<DemoAccount> accounts;
    QString serviceLogin;
    QString defaultAdminLogin;
};

// (Re)creates the demo register at dbPath with `records` patients.
Result<DemoResult> CreateDemoRegister(const QString& dbPath, int records);
// deployment.ini matching the demo register (hashes only).
Result<void> WriteDemoDeployment(const QString& path, const DemoResult& demo);

} // namespace orvista::server
