#pragma once
// config.xml in the current directory: the server address and port, and nothing else.
#include <QString>

extern QString ServerAddress;
extern QString ServerPort;
extern QString DefaultServerAddress; // compiled in (ORVISTA_DEFAULT_SERVER)
extern const QString DefaultServerPort; // "8068"

void SetDefaultConnection();
// Any problem with the file gives the defaults, silently.
void LoadConfig(const QString& fileName = QStringLiteral("config.xml"));
bool SaveConfig(const QString& fileName = QStringLiteral("config.xml"));
