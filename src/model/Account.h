#pragma once
// A sign-in as the protocol's login needs it: the logon name and the stored hash, never the password.
#include <QByteArray>
#include <QString>

struct Account {
    QString login;
    QByteArray passwordHash; // PasswordHashHexa
};
