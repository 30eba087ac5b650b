#pragma once
// Accounts, groups and organisations.
#include <vector>

#include "Record.h"
#include "uClientAppConst.h"

// Framework authentication group.
struct TSQLAuthGroup : TSQLRecord {
    static constexpr const char* TableName = "AuthGroup";
    QString Ident;
    qint64 SessionTimeout = 0;
    QString AccessRights;
    static const std::vector<FieldInfo<TSQLAuthGroup>>& fields();
};

struct TSQLUser : TSQLRecord {
    static constexpr const char* TableName = "User";
    QString LogonName;
    QString DisplayName;
    QString PasswordHashHexa;
    qint64 GroupRights = 0; // ID of AuthGroup
    QByteArray Data;
    qint64 MO = 0;        // ID of MO
    qint64 Role = urNone; // TUserRole ordinal
    qint64 MOReadOnly = 0;
    TDateTime DateB;
    TDateTime DateE;
    // Keeps only the framework's hash, never the password.
    void SetPasswordPlain(const QString& password);
    static const std::vector<FieldInfo<TSQLUser>>& fields();
};

struct TSQLMO : TSQLRecord {
    static constexpr const char* TableName = "MO";
    QString Name;
    QString FullName;
    QString Address;
    QString Region;
    QString Login;
    QString TFOMSCode;
    TDateTime DateB;
    TDateTime DateE;
    static const std::vector<FieldInfo<TSQLMO>>& fields();
};
