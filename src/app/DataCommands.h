#pragma once
// Headless data commands: `orvista seed`, `orvista stamp-version`, `orvista hash-password`.
#include <QStringList>

int RunSeedCommand(const QStringList& args);
int RunStampVersionCommand(const QStringList& args);
int RunHashPasswordCommand(const QStringList& args);
