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
    QStringList plantedFaults; // "record N: what is wrong", with --demo-faults
};

// (Re)creates the demo register at dbPath with `records` patients, consistent by the register's
// checks. With plantFaults, records 1 to 5 get one fault each (sex and site, age, date order,
// stage, change of site) and one more record repeats record 6 with a one-letter typo in the
// surname: the quality report lists exactly these.
inline constexpr int DemoFaultRecords = 6;
Result<DemoResult> CreateDemoRegister(const QString& dbPath, int records, bool plantFaults = false);
// deployment.ini matching the demo register (hashes only).
Result<void> WriteDemoDeployment(const QString& path, const DemoResult& demo);

} // namespace orvista::server
