#include "DataCommands.h"

#include <QTextStream>

#include "data/Connection.h"
#include "model/AuthCrypto.h"

namespace {

// [--server HOST:PORT] overrides config.xml; anything else is refused.
bool parseServer(const QStringList& args, const char* command, QString& host, QString& port) {
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == u"--server" && i + 1 < args.size()) {
            const QString hp = args[++i];
            const qsizetype colon = hp.lastIndexOf(u':');
            host = colon > 0 ? hp.left(colon) : hp;
            port = colon > 0 ? hp.mid(colon + 1) : QString();
            continue;
        }
        QTextStream(stderr) << "usage: orvista " << command << " [--server HOST:PORT]\n";
        return false;
    }
    return true;
}

int runMode(const QStringList& args, int mode, const char* command, const char* done) {
    QString host, port;
    if (!parseServer(args, command, host, port)) return 2;
    QTextStream err(stderr);
    QTextStream out(stdout);
    if (!Deployment()) {
        err << "orvista " << command << ": " << LastConnectionError() << '\n';
        return 1;
    }
    SetConnectionProgress([&out](const QString& line) {
        out << line << '\n';
        out.flush();
    });
    const bool ok = CreateServerConnection(mode, host, port) && InitializeServerData(mode);
    SetConnectionProgress({});
    if (!ok) {
        err << "orvista " << command << ": " << LastConnectionError() << '\n';
        return 1;
    }
    out << "orvista " << command << ": " << done << '\n';
    return 0;
}

} // namespace

int RunSeedCommand(const QStringList& args) {
    return runMode(args, cmSeed, "seed", "reference data and accounts imported");
}

int RunStampVersionCommand(const QStringList& args) {
    return runMode(args, cmStampVersion, "stamp-version", "server version stamped");
}

int RunHashPasswordCommand(const QStringList& args) {
    if (!args.isEmpty()) {
        QTextStream(stderr) << "usage: orvista hash-password < password (one line on standard input)\n";
        return 2;
    }
    QTextStream in(stdin);
    QString password;
    if (!in.readLineInto(&password)) {
        QTextStream(stderr) << "orvista hash-password: no password on standard input\n";
        return 1;
    }
    if (password.endsWith(u'\r')) password.chop(1);
    QTextStream(stdout) << AuthCrypto::PasswordHashHexa(password) << '\n';
    return 0;
}
