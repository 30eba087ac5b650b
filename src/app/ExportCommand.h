#pragma once
// `orvista export statistics|register|drug-lines|drug-patients [--from DATE --to DATE] [--kind N] [--out DIR]`
#include <QStringList>

int RunExportCommand(const QStringList& args);
