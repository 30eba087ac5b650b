#pragma once
// Headless data commands: `orvista seed`, `orvista stamp-version`, `orvista restore-record`,
// `orvista hash-password`.
#include <QStringList>

int RunSeedCommand(const QStringList& args);
int RunStampVersionCommand(const QStringList& args);
int RunRestoreRecordCommand(const QStringList& args);
int RunHashPasswordCommand(const QStringList& args);
