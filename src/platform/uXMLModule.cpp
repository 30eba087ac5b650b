#include "uXMLModule.h"

#include <QFile>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#ifndef ORVISTA_DEFAULT_SERVER
#define ORVISTA_DEFAULT_SERVER "127.0.0.1"
#endif

QString ServerAddress;
QString ServerPort;
QString DefaultServerAddress = QStringLiteral(ORVISTA_DEFAULT_SERVER);
const QString DefaultServerPort = QStringLiteral("8068");

void SetDefaultConnection() {
    ServerAddress = DefaultServerAddress;
    ServerPort = DefaultServerPort;
}

namespace {
// Reads root/connection/{ip,port}; the root's name is not checked. False on any problem.
bool readConnection(const QString& fileName, QString& ip, QString& port) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return false;
    QXmlStreamReader xml(&f);
    if (!xml.readNextStartElement()) return false; // the root
    bool found = false, haveIp = false, havePort = false;
    while (xml.readNextStartElement()) {
        if (xml.name() == u"connection" && !found) {
            found = true;
            while (xml.readNextStartElement()) {
                if (xml.name() == u"ip" && !haveIp) {
                    ip = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                    haveIp = true;
                } else if (xml.name() == u"port" && !havePort) {
                    port = xml.readElementText(QXmlStreamReader::IncludeChildElements);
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
    while (!xml.atEnd()) xml.readNext();
    if (xml.hasError()) return false;
    return found && haveIp && havePort;
}
} // namespace

void LoadConfig(const QString& fileName) {
    QString ip, port;
    if (QFile::exists(fileName) && readConnection(fileName, ip, port)) {
        ServerAddress = ip;
        ServerPort = port;
    } else {
        SetDefaultConnection();
    }
}

bool SaveConfig(const QString& fileName) {
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly)) return false;
    QXmlStreamWriter xml(&f);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(2);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("config"));
    xml.writeStartElement(QStringLiteral("connection"));
    xml.writeTextElement(QStringLiteral("ip"), ServerAddress);
    xml.writeTextElement(QStringLiteral("port"), ServerPort);
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return f.commit();
}
