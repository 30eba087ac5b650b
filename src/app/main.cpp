#include <QCoreApplication>
#include <QTextStream>

#include "app/DataCommands.h"
#include "app/ExportCommand.h"

namespace {
int usage() {
    QTextStream(stderr) << "usage: orvista [seed | stamp-version | hash-password | export KIND [options]]\n";
    return 2;
}
} // namespace

int main(int argc, char** argv) {
    // Headless subcommands first: they must run without a display.
    if (argc > 1) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("orvista"));
        QStringList args = app.arguments().mid(1);
        const QString cmd = args.takeFirst();
        if (cmd == u"seed") return RunSeedCommand(args);
        if (cmd == u"stamp-version") return RunStampVersionCommand(args);
        if (cmd == u"hash-password") return RunHashPasswordCommand(args);
        if (cmd == u"export") return RunExportCommand(args);
        return usage();
    }
    QCoreApplication app(argc, argv);
    QTextStream(stdout) << "orvista: the window is not built yet; see README.md for what runs today\n";
    return 0;
}
