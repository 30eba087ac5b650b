#pragma once
// The recorded exchanges of protocol-traces/ (raw bytes from all-exchanges.jsonl).
#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>

struct TraceExchange {
    int seq = 0;
    QString step;
    QByteArray request;
    QByteArray response;
};

// tests/fixtures/protocol-traces, as CTest passes it.
inline QString TraceDir() {
    return qEnvironmentVariable("ORVISTA_FIXTURES_DIR") + QStringLiteral("/protocol-traces");
}

// Exchanges of one capture (subdir "" for the main one), optionally only seq in [from, to].
inline QList<TraceExchange> LoadTrace(const QString& subdir = {}, int from = 0, int to = 1 << 30) {
    QList<TraceExchange> list;
    QFile f(TraceDir() + (subdir.isEmpty() ? QString() : u'/' + subdir) +
            QStringLiteral("/all-exchanges.jsonl"));
    if (!f.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "missing fixture:" << f.fileName();
        return list;
    }
    while (!f.atEnd()) {
        const QJsonObject o = QJsonDocument::fromJson(f.readLine()).object();
        if (o.isEmpty()) continue;
        TraceExchange e;
        e.seq = o.value(QLatin1String("seq")).toInt();
        if (e.seq < from || e.seq > to) continue;
        e.step = o.value(QLatin1String("step")).toString();
        e.request = QByteArray::fromBase64(o.value(QLatin1String("request")).toString().toLatin1());
        e.response = QByteArray::fromBase64(o.value(QLatin1String("response")).toString().toLatin1());
        list.push_back(e);
    }
    return list;
}

// The body of a raw HTTP message.
inline QByteArray HttpBody(const QByteArray& raw) {
    const qsizetype i = raw.indexOf("\r\n\r\n");
    return i < 0 ? QByteArray() : raw.mid(i + 4);
}
