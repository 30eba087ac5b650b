/*
 * Chooses between headless work and the window by the argument count. With an argument, the first
 * one picks the Run...Command function that gets the remaining arguments, and its return value
 * becomes the exit status. Without one, a QApplication is built and RunWindow takes over. Each
 * path builds its own application object, because Qt allows one per process.
 */
#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QTextStream>

#include "app/CommandLine.h"
#include "app/DataCommands.h"
#include "app/ExportCommand.h"
#include "app/WindowStartUp.h"

namespace {
const char* const kUsage = "Usage: orvista [COMMAND [options]]\n"
                           "Without a command: the window. Commands (each takes --help):\n"
                           "  export statistics|register|drug-lines|drug-patients   writes one report\n"
                           "  seed             imports the reference data and accounts of the data folder\n"
                           "  stamp-version    stores the client version the server demands\n"
                           "  restore-record   puts back a deleted record with its drug lines\n"
                           "  hash-password    prints the hash of a password read on standard input\n"
                           "Exit status: 0 done, 1 failed, 2 template unusable, 3 no data, 64 usage.\n";
} // namespace

int main(int argc, char** argv) {
    // Headless subcommands first: they must run without a display.
    if (argc > 1) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("orvista"));
        // The list still begins with the program name, so mid(1) drops it and takeFirst() then
        // removes the command: "orvista export register" hands ["register"] to RunExportCommand.
        QStringList args = app.arguments().mid(1);
        const QString cmd = args.takeFirst();
        if (cmd == u"seed") return RunSeedCommand(args);
        if (cmd == u"stamp-version") return RunStampVersionCommand(args);
        if (cmd == u"restore-record") return RunRestoreRecordCommand(args);
        if (cmd == u"hash-password") return RunHashPasswordCommand(args);
        if (cmd == u"export") return RunExportCommand(args);
        if (cmd == u"--help" || cmd == u"-h" || cmd == u"help") {
            QTextStream(stdout) << kUsage;
            return ExitDone;
        }
        // Asked-for help goes to standard output, but this complaint goes to standard error, so a
        // script that captures the output of a mistyped command gets nothing in it.
        QTextStream(stderr) << "orvista: unknown command \"" << cmd << "\"\n" << kUsage;
        return ExitUsage;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orvista"));
    // An installed window belongs to its menu entry, orvista.desktop, and shows the entry's icon in
    // the desktop's task list; a portable copy finds no such icon and keeps the default.
    QGuiApplication::setDesktopFileName(QStringLiteral("orvista"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("orvista")));
    return RunWindow();
}
