#include "ClientSettings.h"

#include <QDir>

#include "uInitializePaths.h"

void SplitServerText(const QString& text, QString& host, QString& port) {
    const QString t = text.trimmed();
    host = t;
    port.clear();
    if (t.startsWith(u'[')) { // an IPv6 address in brackets
        const qsizetype close = t.indexOf(u']');
        if (close > 0) {
            host = t.mid(1, close - 1);
            if (t.mid(close + 1).startsWith(u':')) port = t.mid(close + 2).trimmed();
        }
        return;
    }
    const qsizetype colon = t.lastIndexOf(u':');
    // One colon separates the port; more than one is a bare IPv6 address.
    if (colon > 0 && t.indexOf(u':') == colon) {
        host = t.left(colon).trimmed();
        port = t.mid(colon + 1).trimmed();
    }
}

Result<ClientSettings> ClientSettings::load(const Overrides& overrides) {
    ClientSettings s;
    const ServerConfig config = LoadConfig().server;
    s.serverAddress = config.address;
    s.serverPort = config.port;
    if (!overrides.server.isEmpty()) {
        QString host, port;
        SplitServerText(overrides.server, host, port);
        if (!host.isEmpty()) s.serverAddress = host;
        if (!port.isEmpty()) s.serverPort = port;
    }

    s.programDir = overrides.programDir.isEmpty() ? ProgramFolder() : overrides.programDir;
    if (!s.programDir.endsWith(u'/')) s.programDir += u'/';
    s.dataDir = WorkingFolder(s.programDir, pdData);
    s.exportDir = WorkingFolder(s.programDir, pdExport);
    if (!overrides.exportDir.isEmpty()) {
        if (!QDir().mkpath(overrides.exportDir))
            return Error{QStringLiteral("cannot create the folder %1").arg(overrides.exportDir)};
        s.exportDir = QDir(overrides.exportDir).absolutePath() + u'/';
    }
    s.deployment = DeploymentSettings::load(DeploymentSettings::defaultPath(s.programDir));
    return s;
}

Result<Account> ClientSettings::serviceAccount() const {
    if (!deployment) return deployment.failure();
    return deployment->serviceAccount();
}

QString ClientSettings::serverText() const {
    return serverAddress.contains(u':') ? QStringLiteral("[%1]:%2").arg(serverAddress, serverPort)
                                        : serverAddress + u':' + serverPort;
}
