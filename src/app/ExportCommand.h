#pragma once
// `orvista export statistics|register|drug-lines|drug-patients [options]` (--help lists them).
#include <QStringList>

int RunExportCommand(const QStringList& args);
