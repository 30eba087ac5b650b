/*
 * Answers an export request with a notice on stderr and exit code 2, whatever the arguments.
 */
#include "ExportCommand.h"

#include <QTextStream>

int RunExportCommand(const QStringList&) {
    QTextStream(stderr) << "orvista export: not available in this build\n";
    return 2;
}
