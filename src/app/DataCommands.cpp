#include "DataCommands.h"

#include <QTextStream>

#include "app/CommandLine.h"
#include "data/Connection.h"
#include "data/Session.h"
#include "model/AuthCrypto.h"
#include "platform/ClientSettings.h"
#include "register/RecordRestore.h"

namespace {

// Signs in with the service account once, runs the mode's work and closes the session.
int runMode(const QStringList& args, int mode, const QString& command, const QString& description,
            const char* done) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        description + QStringLiteral("\nExit status: 0 done, 1 failed (the reason on stderr), 64 usage."));
    const QCommandLineOption serverOpt(QStringLiteral("server"),
                                       QStringLiteral("The server instead of config.xml's."),
                                       QStringLiteral("HOST:PORT"));
    parser.addOption(serverOpt);
    const QString synopsis = command + QStringLiteral(" [--server HOST:PORT]");
    if (auto exit = ParseCommandLine(parser, args, synopsis, 0, 0)) return *exit;

    QTextStream err(stderr);
    QTextStream out(stdout);
    const auto settings = ClientSettings::load({parser.value(serverOpt), {}, {}});
    const auto account = settings ? settings->serviceAccount() : Result<Account>(settings.failure());
    if (!account) {
        err << "orvista " << command << ": " << account.error() << '\n';
        return ExitFailed;
    }
    ServerSession session(settings->serverAddress, settings->serverPort, ConnectionTimeouts::Long());
    const ProgressSink progress = [&out](const QString& line) {
        out << line << '\n';
        out.flush();
    };
    const auto client = session.signIn(account.value());
    const Result<void> result =
        client ? RunConnectMode(**client, mode, settings->dataDir, progress) : client.failure();
    if (!result) {
        err << "orvista " << command << ": " << result.error() << '\n';
        return ExitFailed;
    }
    out << "orvista " << command << ": " << done << '\n';
    return ExitDone;
}

} // namespace

int RunSeedCommand(const QStringList& args) {
    return runMode(
        args, cmSeed, QStringLiteral("seed"),
        QStringLiteral(
            "Signs in with the service account of deployment.ini and imports the CSV reference\n"
            "files of the data folder (logins.csv, MO.csv, MKB10.csv, ls.csv, doz.csv, podtv.csv,\n"
            "naprav.csv)."),
        "reference data and accounts imported");
}

int RunStampVersionCommand(const QStringList& args) {
    return runMode(args, cmStampVersion, QStringLiteral("stamp-version"),
                   QStringLiteral("Stores on the server the client version it demands (option \"version\")."),
                   "server version stamped");
}

int RunRestoreRecordCommand(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Signs in with the service account of deployment.ini and puts back the deleted register\n"
        "record ID as the server's history of changes kept it, under the same ID, with its drug\n"
        "lines. Needs a server that keeps history (orvista-server).\n"
        "Exit status: 0 restored, 1 failed (the reason on stderr), 64 usage."));
    const QCommandLineOption serverOpt(QStringLiteral("server"),
                                       QStringLiteral("The server instead of config.xml's."),
                                       QStringLiteral("HOST:PORT"));
    parser.addOption(serverOpt);
    parser.addPositionalArgument(QStringLiteral("ID"), QStringLiteral("The deleted record's ID."));
    const QString synopsis = QStringLiteral("restore-record ID [--server HOST:PORT]");
    if (auto exit = ParseCommandLine(parser, args, synopsis, 1, 1)) return *exit;
    bool isNumber = false;
    const qint64 id = parser.positionalArguments().first().toLongLong(&isNumber);
    if (!isNumber || id <= 0)
        return UsageError(synopsis, QStringLiteral("ID must be a record number (1 or more)"));

    QTextStream err(stderr);
    const auto settings = ClientSettings::load({parser.value(serverOpt), {}, {}});
    const auto account = settings ? settings->serviceAccount() : Result<Account>(settings.failure());
    if (!account) {
        err << "orvista restore-record: " << account.error() << '\n';
        return ExitFailed;
    }
    ServerSession session(settings->serverAddress, settings->serverPort, ConnectionTimeouts::Long());
    const auto client = session.signIn(account.value());
    const Result<RestoredRecord> restored =
        client ? RestoreDeletedRecord(**client, id) : Result<RestoredRecord>(client.failure());
    if (!restored) {
        err << "orvista restore-record: " << restored.error() << '\n';
        return ExitFailed;
    }
    QTextStream(stdout) << "orvista restore-record: запись № " << id
                        << " восстановлена, строк ЛС возвращено: " << restored.value().lines << '\n';
    return ExitDone;
}

int RunHashPasswordCommand(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Reads a password (one line) on standard input and prints the hash deployment.ini keeps.\n"
        "Exit status: 0 printed, 1 no password, 64 usage."));
    if (auto exit = ParseCommandLine(parser, args, QStringLiteral("hash-password < password"), 0, 0))
        return *exit;
    QTextStream in(stdin);
    QString password;
    if (!in.readLineInto(&password)) {
        QTextStream(stderr) << "orvista hash-password: no password on standard input\n";
        return ExitFailed;
    }
    if (password.endsWith(u'\r')) password.chop(1);
    QTextStream(stdout) << AuthCrypto::PasswordHashHexa(password) << '\n';
    return ExitDone;
}
