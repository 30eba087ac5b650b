#pragma once
// config.xml in the current directory: the server address and port, and nothing else.
#include <QString>

extern QString ServerAddress;
extern QString ServerPort;
extern QString DefaultServerAddress;    // compiled in (ORVISTA_DEFAULT_SERVER)
extern const QString DefaultServerPort; // "8068"

void SetDefaultConnection();
// A missing file gives the defaults. A file that cannot be read gives the defaults too, and the
// file's path and what was wrong with it, which also go to the log; empty when all went well.
QString LoadConfig(const QString& fileName = QStringLiteral("config.xml"));
bool SaveConfig(const QString& fileName = QStringLiteral("config.xml"));
