#include "uXMLModule.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#ifndef ORVISTA_DEFAULT_SERVER
#define ORVISTA_DEFAULT_SERVER "127.0.0.1"
#endif

ServerConfig DefaultServerConfig() {
    return {QStringLiteral(ORVISTA_DEFAULT_SERVER), QStringLiteral("8068")};
}

namespace {

Q_LOGGING_CATEGORY(lcConfig, "orvista.config")

struct Connection {
    QString ip, port;
};

// Reads root/connection/{ip,port}; the root's name is not checked. The values lose the blanks
// and line breaks around them (an indenting editor adds them); a port must be a number 1..65535.
Result<Connection> readConnection(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return Error{f.errorString()};
    QXmlStreamReader xml(&f);
    auto where = [&xml] {
        return QStringLiteral("line %1, column %2: ").arg(xml.lineNumber()).arg(xml.columnNumber());
    };
    if (!xml.readNextStartElement())
        return Error{where() + (xml.hasError() ? xml.errorString() : QStringLiteral("no root element"))};
    Connection c;
    bool found = false, haveIp = false, havePort = false;
    while (xml.readNextStartElement()) {
        if (xml.name() == u"connection" && !found) {
            found = true;
            while (xml.readNextStartElement()) {
                if (xml.name() == u"ip" && !haveIp) {
                    c.ip = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
                    haveIp = true;
                } else if (xml.name() == u"port" && !havePort) {
                    c.port = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
                    havePort = true;
                } else {
                    xml.skipCurrentElement();
                }
            }
        } else {
            xml.skipCurrentElement();
        }
    }
    // Parse to the end so that a malformed tail is noticed too.
    while (!xml.atEnd())
        xml.readNext();
    if (xml.hasError()) return Error{where() + xml.errorString()};
    if (!found) return Error{QStringLiteral("no <connection> element")};
    if (!haveIp) return Error{QStringLiteral("<connection> has no <ip>")};
    if (!havePort) return Error{QStringLiteral("<connection> has no <port>")};
    bool ok = false;
    const uint port = c.port.toUInt(&ok);
    if (!ok || port < 1 || port > 65535)
        return Error{QStringLiteral("the port \"%1\" is not a number from 1 to 65535").arg(c.port)};
    return c;
}

} // namespace

LoadedConfig LoadConfig(const QString& fileName) {
    if (!QFile::exists(fileName)) return {DefaultServerConfig(), {}};
    const Result<Connection> c = readConnection(fileName);
    if (!c) {
        LoadedConfig loaded{DefaultServerConfig(), {}};
        loaded.problem = QStringLiteral("%1: %2; using %3 port %4 instead")
                             .arg(QFileInfo(fileName).absoluteFilePath(), c.error(), loaded.server.address,
                                  loaded.server.port);
        qCWarning(lcConfig).noquote() << loaded.problem;
        return loaded;
    }
    return {{c->ip, c->port}, {}};
}

Result<void> SaveConfig(const ServerConfig& server, const QString& fileName) {
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly))
        return Error{QStringLiteral("%1: %2").arg(QFileInfo(fileName).absoluteFilePath(), f.errorString())};
    QXmlStreamWriter xml(&f);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(2);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("config"));
    xml.writeStartElement(QStringLiteral("connection"));
    xml.writeTextElement(QStringLiteral("ip"), server.address);
    xml.writeTextElement(QStringLiteral("port"), server.port);
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    if (!f.commit())
        return Error{QStringLiteral("%1: %2").arg(QFileInfo(fileName).absoluteFilePath(), f.errorString())};
    return {};
}
