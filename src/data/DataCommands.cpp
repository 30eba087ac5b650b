/*
 * Runs subcommands that need no window: hashing reads standard input, the other two refuse with
 * status 2.
 */
#include "DataCommands.h"

#include <QTextStream>

#include "data/model/AuthCrypto.h"

int RunSeedCommand(const QStringList&) {
    QTextStream(stderr) << "orvista seed: not available in this build\n";
    return 2;
}

int RunStampVersionCommand(const QStringList&) {
    QTextStream(stderr) << "orvista stamp-version: not available in this build\n";
    return 2;
}

int RunHashPasswordCommand(const QStringList&) {
    QTextStream in(stdin);
    // readLine drops the line ending, so it never enters the hash.
    const QString password = in.readLine();
    QTextStream(stdout) << AuthCrypto::PasswordHashHexa(password) << '\n';
    return 0;
}
