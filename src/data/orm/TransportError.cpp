#include "TransportError.h"

#include <curl/curl.h>

QString TransportFailureText(const TransportFailure& f) {
    const QString server =
        f.hostPort.isEmpty() ? QStringLiteral("Сервер") : QStringLiteral("Сервер ") + f.hostPort;
    QString first;
    switch (f.curlCode) {
    case CURLE_COULDNT_RESOLVE_HOST:
        first = QStringLiteral("Сервер %1 не найден: проверьте имя сервера в настройках.").arg(f.hostPort);
        break;
    case CURLE_COULDNT_CONNECT:
        first = server + QStringLiteral(" недоступен: подключиться к нему не удалось.");
        break;
    case CURLE_OPERATION_TIMEDOUT:
        first = f.connected ? server + QStringLiteral(" не ответил за %1 с.").arg(f.timeoutSeconds)
                            : server + QStringLiteral(" недоступен: подключение не установлено за %1 с.")
                                           .arg(f.timeoutSeconds);
        break;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
        first = QStringLiteral("Связь с сервером %1 прервалась во время запроса.").arg(f.hostPort);
        break;
    case CURLE_GOT_NOTHING:
        first = server + QStringLiteral(" закрыл соединение, ничего не ответив.");
        break;
    default:
        first = QStringLiteral("Не удалось обменяться данными с сервером %1.").arg(f.hostPort);
        break;
    }
    // A write whose request may have gone out is never sent again, so the user must know.
    if (f.outcomeUnknown)
        first += QStringLiteral(" Выполнил ли сервер запрос, неизвестно; повторно он не отправлялся.");
    return f.detail.isEmpty() ? first : first + u'\n' + f.detail;
}

QString TooManyConnectionsText() {
    return QStringLiteral("Сервер не принял подключение: с вашего адреса открыто слишком много подключений. "
                          "Повторите попытку позже; если это повторяется, обратитесь к администратору сети.");
}

bool IsTooManyConnections(int status, const QString& serverText) {
    return status == 503 && serverText.contains(QLatin1String("too many connections from your address"));
}
