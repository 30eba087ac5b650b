#pragma once
// config.xml in the current directory: the server address and port, and nothing else.
#include <QString>

#include "model/Result.h"

struct ServerConfig {
    QString address;
    QString port;
};

// Compiled in (ORVISTA_DEFAULT_SERVER), port "8068".
ServerConfig DefaultServerConfig();

struct LoadedConfig {
    ServerConfig server;
    // The file's path and what was wrong with it (also logged); empty when all went well.
    QString problem;
};
// A missing file gives the defaults, and so does a file that cannot be read, with its problem.
LoadedConfig LoadConfig(const QString& fileName = QStringLiteral("config.xml"));
Result<void> SaveConfig(const ServerConfig& server, const QString& fileName = QStringLiteral("config.xml"));
