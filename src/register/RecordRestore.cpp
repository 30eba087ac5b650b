#include "RecordRestore.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "data/orm/RestClient.h"
#include "register/RegisterStore.h"

Result<RestoredRecord> RestoreDeletedRecord(TSQLHttpClient& client, qint64 id) {
    QByteArray answer;
    const int status =
        client.CallBack("POST", QStringLiteral("RestoreRecord"), {}, answer, QStringLiteral("Recs"), id);
    const QString what = QStringLiteral("восстановить запись № %1").arg(id);
    if (status != 200) return WriteFailure(client, what);
    const QJsonObject o = QJsonDocument::fromJson(answer).object();
    const QJsonValue lines = o.value(QLatin1String("lines"));
    // A 200 is a committed restore: a body that does not say what came back is reported as it
    // is, never as a restore that failed.
    if (o.value(QLatin1String("ID")).toInteger() != id || !lines.isDouble())
        return Error{
            QStringLiteral("Сервер ответил, что запись № %1 восстановлена, но его ответ не прочитан: %2")
                .arg(id)
                .arg(QString::fromUtf8(answer.left(200)))};
    return RestoredRecord{id, int(lines.toInteger())};
}
