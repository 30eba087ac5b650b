/*
 * Talks to the server over one HttpTransport: it signs in, signs URLs, runs SQL and record
 * requests, and turns answers into IDs, tables or status codes. Most operations go through call(),
 * which synchronises the clock once, sends, renews an expired session and records the last error.
 * The sign-in, the time stamp and the closing of a session use send() directly, so they can't
 * trigger a renewal themselves. Session number, private key and credentials are shared state:
 * signIn() fills them, send() signs with them, and clearSession() drops all but the credentials.
 */
#include "RestClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include "model/Account.h"
#include "model/AuthCrypto.h"
#include "model/Clock.h"
#include "model/TimeLog.h"

namespace {

// The framework's UrlEncode: letters, digits and _-.~ stay, a blank becomes '+'.
QByteArray urlEncode(const QByteArray& s) {
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    for (const char ch : s) {
        // Works on single bytes, unsigned so that the shift below gives an index from 0 to 15: the
        // UTF-8 bytes C3 A9 become "%C3%A9".
        const uchar c = uchar(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
            c == '-' || c == '.' || c == '~') {
            out += char(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Picks the most specific text there is: the transport's own, then errorText, then error.msg, then
// the first 200 bytes of the body. Whatever came with an HTTP status gets the "HTTP <status>"
// prefix, which LastRightsRefusal() later strips.
QString errorTextOf(const HttpResponse& r) {
    // The transport's text is already the user's: its sentence first, the library's under it.
    if (r.status == 0) return r.error.isEmpty() ? QStringLiteral("Сервер не ответил.") : r.error;
    const QJsonObject o = QJsonDocument::fromJson(r.body).object();
    QString text = o.value(QLatin1String("errorText")).toString();
    if (text.isEmpty())
        text = o.value(QLatin1String("error")).toObject().value(QLatin1String("msg")).toString();
    if (text.isEmpty()) text = QString::fromUtf8(r.body.left(200)).trimmed();
    return QStringLiteral("HTTP %1%2").arg(r.status).arg(text.isEmpty() ? QString() : u' ' + text);
}

quint64 monotonicMs() {
    // Started once per process; the fixed start plus the elapsed time gives a value that never
    // runs backwards.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    // Offset from the clock's reference (boot on Linux), like the framework's GetTickCount64.
    return quint64(timer.msecsSinceReference() + timer.elapsed());
}

} // namespace

TSQLHttpClient::TSQLHttpClient(const QString& host, const QString& port, const ConnectionTimeouts& timeouts)
    : TSQLHttpClient(CreateHttpTransport(host, port, timeouts)) {}

TSQLHttpClient::TSQLHttpClient(std::unique_ptr<HttpTransport> transport)
    : m_transport(std::move(transport)) {}

TSQLHttpClient::~TSQLHttpClient() {
    // The timer goes first so that no ping can follow the close. The transport is still alive here
    // because members are destroyed after this body.
    m_keepAlive.reset();
    if (HasSession()) SessionClose();
}

quint64 TSQLHttpClient::ticks() const {
    return m_ticks ? m_ticks() : monotonicMs();
}

// Sends exactly one request, adding the signature when asked to and when a session is open. It
// leaves the last error alone; the callers judge the answer.
HttpResponse TSQLHttpClient::send(const QByteArray& method, const QByteArray& url, const QByteArray& body,
                                  bool sign, const QList<QByteArray>& headers) {
    QByteArray target = url;
    if (sign && m_sessionId) {
        // One nonce step is 256 ms. Tick 1000000 gives 3906, written as "00000f42".
        const quint32 nonce = quint32(ticks() >> 8);
        const QByteArray nonce8 = QByteArray::number(nonce, 16).rightJustified(8, '0');
        // The signature is computed over the URL before its own parameter is appended, query
        // included; the body is not part of it.
        const quint32 crc = AuthCrypto::UrlSignature(m_privateKey, nonce8, url);
        target += url.contains('?') ? "&session_signature=" : "?session_signature=";
        target += AuthCrypto::SignatureParameter(m_sessionId, nonce, crc);
    }
    HttpResponse r = headers.isEmpty() ? m_transport->Request(method, target, body)
                                       : m_transport->RequestWithHeaders(method, target, body, headers);
    // Overwritten by every request, including those for the clock and the sign-in, so it describes
    // the very last one sent.
    m_lastOutcomeUnknown = r.outcomeUnknown;
    return r;
}

HttpResponse TSQLHttpClient::call(const QByteArray& method, const QByteArray& path, const QByteArray& body,
                                  const QList<QByteArray>& headers) {
    // Once, as the framework does; an unreachable server is not asked twice per call.
    if (m_serverOffset == 0 && !m_syncTried) ServerTimestampSynchronize();
    // An empty path addresses the root itself, which is where SQL statements go. The URL stays
    // unsigned here so that a repeat can be signed with a new key.
    const QByteArray url = path.isEmpty() ? m_root : m_root + '/' + path;
    HttpResponse r = send(method, url, body, true, headers);
    // An expired session: sign in again once with the same credentials and repeat.
    if (r.status == 403 && m_sessionId && !m_renewing && !m_passwordHash.isEmpty() &&
        r.body.contains("Authentication Failed")) {
        // Tells signIn() not to close the old session, which the server has just rejected.
        m_renewing = true;
        // Copies are needed: signIn() takes its arguments by reference and clears both members
        // before using them.
        const QString user = m_userName;
        const QByteArray hash = m_passwordHash;
        const bool renewed = signIn(user, hash);
        m_renewing = false;
        // If the renewal failed, r is still the first 403, and that is what gets reported below.
        if (renewed) r = send(method, url, body, true, headers);
    }
    // Redirects count as failures too. Callers that need one exact status check it themselves and
    // call fail().
    if (r.status == 0 || r.status >= 300) {
        m_lastErrorCode = r.status;
        m_lastError = errorTextOf(r);
    } else {
        m_lastErrorCode = 0;
        m_lastError.clear();
    }
    return r;
}

HttpResponse TSQLHttpClient::URI(const QByteArray& method, const QByteArray& path, const QByteArray& body) {
    return call(method, path, body);
}

// Relies on the exact text errorTextOf() builds: "HTTP 403 " is cut off, and the rest is returned
// only if it begins with the Russian refusal phrase.
QString TSQLHttpClient::LastRightsRefusal() const {
    if (m_lastErrorCode != 403 || m_lastError.contains(QLatin1String("Authentication Failed"))) return {};
    // The group's own refusal says only "Forbidden".
    static const QString prefix = QStringLiteral("HTTP 403 ");
    const QString reason = m_lastError.startsWith(prefix) ? m_lastError.mid(prefix.size()) : QString();
    if (reason.startsWith(QStringLiteral("Нет прав"))) return reason;
    return QStringLiteral("Нет прав на изменение: сервер отказал этой учётной записи");
}

// Returns false always, so that callers can end with "|| fail(r)".
bool TSQLHttpClient::fail(const HttpResponse& r) {
    m_lastErrorCode = r.status;
    m_lastError = errorTextOf(r);
    return false;
}

bool TSQLHttpClient::ServerTimestampSynchronize() {
    // Set before the request, so a failed attempt isn't repeated by call() or signIn().
    // ServerTimestamp() ignores the flag and tries again while the offset is 0.
    m_syncTried = true;
    const HttpResponse r = send("GET", m_root + "/Timestamp", {}, true);
    bool ok = false;
    const qint64 v = r.body.trimmed().toLongLong(&ok);
    if (r.status != 200 || !ok || !TimeLog::toTDateTime(v).isSet()) {
        // A 200 with an unusable body gets its own message, since its status would not explain the
        // failure.
        if (r.status == 200) {
            m_lastErrorCode = 0;
            m_lastError = QStringLiteral("the server's time stamp is unreadable");
            return false;
        }
        return fail(r);
    }
    // The offset is in days: a server 90 seconds ahead gives about 0.00104. The replacement value
    // below is roughly 0.09 seconds.
    double offset = TimeLog::toTDateTime(v).days() - TDateTime::fromQDateTime(NowUtc()).days();
    if (offset == 0) offset = 1e-6; // 0 means "not synchronised"
    m_serverOffset = offset;
    return true;
}

qint64 TSQLHttpClient::ServerTimestamp() {
    if (m_serverOffset == 0) ServerTimestampSynchronize();
    // If synchronising failed, the offset is still 0 and the result is the client's own UTC time.
    return TimeLog::fromDateTime(TDateTime(TDateTime::fromQDateTime(NowUtc()).days() + m_serverOffset));
}

// Leaves user name and password hash in place; signIn() and SessionClose() clear those themselves.
void TSQLHttpClient::clearSession() {
    m_sessionId = 0;
    m_privateKey = 0;
    m_sessionUserId = 0;
    m_sessionGroup = 0;
    m_sessionTimeout = 0;
    m_keepAlive.reset();
}

bool TSQLHttpClient::SetUser(const QString& logonName, const QString& plainPassword) {
    return signIn(logonName, AuthCrypto::PasswordHashHexa(plainPassword));
}

bool TSQLHttpClient::SetUserHashed(const QString& logonName, const QByteArray& passwordHashHexa) {
    return signIn(logonName, passwordHashHexa);
}

bool TSQLHttpClient::SetUser(const Account& account) {
    return signIn(account.login, account.passwordHash);
}

// Two unsigned GETs: the first fetches the server's nonce, the second proves knowledge of the hash
// with a digest over both nonces. The old session and credentials are dropped before the first
// one, so a failure at any step leaves the client signed out.
bool TSQLHttpClient::signIn(const QString& logonName, const QByteArray& passwordHashHexa) {
    if (m_sessionId && !m_renewing) SessionClose();
    clearSession();
    m_userName.clear();
    m_passwordHash.clear();
    if (m_serverOffset == 0 && !m_syncTried) ServerTimestampSynchronize();
    const QByteArray name = logonName.toUtf8();
    const QByteArray base = m_root + "/Auth?UserName=" + urlEncode(name);
    HttpResponse r = send("GET", base, {}, false);
    if (r.status != 200) return fail(r);
    const QByteArray serverNonce =
        QJsonDocument::fromJson(r.body).object().value(QLatin1String("result")).toString().toLatin1();
    if (serverNonce.isEmpty()) {
        m_lastErrorCode = 0;
        m_lastError = QStringLiteral("the server sent no nonce");
        return false;
    }
    QByteArray clientNonce;
    if (m_clientNonce) {
        clientNonce = m_clientNonce();
    } else {
        // Eight 32-bit numbers fill the 32 bytes, which become 64 hex characters.
        QByteArray raw(32, Qt::Uninitialized);
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(raw.data()), 8);
        clientNonce = raw.toHex();
    }
    // The digest takes the name as plain UTF-8, although the URL carries it encoded.
    const QByteArray digest =
        AuthCrypto::HandshakeDigest(m_root, serverNonce, clientNonce, name, passwordHashHexa);
    r = send("GET", base + "&Password=" + digest + "&ClientNonce=" + clientNonce, {}, false);
    if (r.status != 200) return fail(r);
    const QJsonObject o = QJsonDocument::fromJson(r.body).object();
    const QByteArray result = o.value(QLatin1String("result")).toString().toLatin1();
    // The answer has the form number, '+', rest: "12345+ab" gives session 12345. A missing or
    // leading '+' leaves ok false and is rejected below.
    const qsizetype plus = result.indexOf('+');
    bool ok = false;
    const quint32 session = plus > 0 ? result.left(plus).toUInt(&ok) : 0;
    if (!ok || session == 0) {
        m_lastErrorCode = 0;
        m_lastError = QStringLiteral("the server's session answer is unreadable");
        return false;
    }
    m_sessionId = session;
    // Derived from the whole answer, including the part after the '+', not just from the session
    // number.
    m_privateKey = AuthCrypto::SessionPrivateKey(result, passwordHashHexa);
    m_sessionUserId = o.value(QLatin1String("logonid")).toInteger();
    m_sessionGroup = o.value(QLatin1String("logongroup")).toInteger();
    m_sessionTimeout = o.value(QLatin1String("timeout")).toInt();
    // Stored only now that the sign-in has succeeded; call() needs the hash to renew the session
    // later.
    m_userName = logonName;
    m_passwordHash = passwordHashHexa;
    m_lastErrorCode = 0;
    m_lastError.clear();
    startKeepAlive();
    return true;
}

void TSQLHttpClient::startKeepAlive() {
    // Only where an event loop can run it (the GUI); the one sign-in again after a 403 covers
    // sessions that expire anyway.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread() || m_sessionTimeout <= 0) return;
    // Pings at half the session timeout, but at least every minute and at most 25 minutes apart: a
    // timeout of 60 gives 25, 20 gives 10, and 1 gives 1.
    const int minutes = std::clamp(m_sessionTimeout / 2, 1, 25);
    m_keepAlive = std::make_unique<QTimer>();
    m_keepAlive->setInterval(minutes * 60000);
    m_keepAlive->callOnTimeout([this] {
        if (m_sessionId) call("POST", "CacheFlush/_ping_", {});
    });
    m_keepAlive->start();
}

void TSQLHttpClient::SessionClose() {
    if (!m_sessionId) return;
    // Built before the state is cleared, because it needs the name and the session number.
    const QByteArray url = m_root + "/Auth?UserName=" + urlEncode(m_userName.toUtf8()) +
                           "&Session=" + QByteArray::number(m_sessionId);
    // Uses send(), not call(), so that an already expired session isn't renewed just to be closed.
    // The local state is dropped whatever the server answers.
    const HttpResponse r = send("GET", url, {}, true);
    clearSession();
    m_userName.clear();
    m_passwordHash.clear();
    if (r.status != 200) fail(r);
}

// Sends the SQL as the body of a GET on the root. Any status but 200 gives nullptr, and so does a
// body that doesn't parse; the latter sets code 0 with the parser's message.
std::unique_ptr<TSQLTableJSON> TSQLHttpClient::list(const QString& sql) {
    HttpResponse r = call("GET", {}, sql.toUtf8());
    if (r.status != 200) {
        fail(r);
        return nullptr;
    }
    QString err;
    // Moved, not shared: the table parses the body in place.
    auto t = TSQLTableJSON::Parse(std::move(r.body), &err);
    if (!t) {
        m_lastErrorCode = 0;
        m_lastError = err;
    }
    return t;
}

std::unique_ptr<TSQLTableJSON> TSQLHttpClient::ExecuteList(const QString& sql) {
    return list(sql);
}

Result<std::unique_ptr<TSQLTableJSON>> TSQLHttpClient::Select(const QString& sql) {
    auto t = list(sql);
    if (t) return t;
    // The transport's reason names the server already; an HTTP status or a bad answer does not.
    if (m_lastErrorCode == 0 && m_lastError.contains(Address())) return Error{m_lastError};
    // Puts host and port in front of the reason, so the user sees which server failed.
    return Error{Address() + QStringLiteral(": ") + m_lastError};
}

bool TSQLHttpClient::Execute(const QString& sql) {
    const QByteArray body = sql.toUtf8();
    const QByteArray start = body.trimmed().left(1);
    // Empty text and bodies that start like JSON are refused before anything is sent.
    if (body.trimmed().isEmpty() || start == "[" || start == "{") {
        m_lastErrorCode = 0;
        m_lastError = QStringLiteral("not an SQL statement");
        return false;
    }
    const HttpResponse r = call("POST", {}, body);
    return r.status == 200 || r.status == 204 || fail(r);
}

qint64 TSQLHttpClient::addJson(const QString& table, const QByteArray& json) {
    const HttpResponse r = call("POST", table.toUtf8(), json);
    if (r.status != 201) {
        fail(r);
        return 0;
    }
    // Takes the new ID from the digits that end the Location header: "root/T/42" gives 42. Without
    // such digits the text is empty and the ID is 0.
    qsizetype i = r.location.size();
    while (i > 0 && r.location[i - 1] >= '0' && r.location[i - 1] <= '9')
        --i;
    const qint64 id = r.location.mid(i).toLongLong();
    if (id == 0) {
        m_lastErrorCode = 0;
        m_lastError = QStringLiteral("the server sent no new ID");
    }
    return id;
}

bool TSQLHttpClient::updateJson(const QString& table, qint64 id, const QByteArray& json,
                                const QByteArray& ifRowVersion) {
    QList<QByteArray> headers;
    // Without a version no extra header is sent and the write is unconditional.
    if (!ifRowVersion.isEmpty()) headers << "X-Orvista-If-Row-Version: " + ifRowVersion;
    const HttpResponse r = call("PUT", table.toUtf8() + '/' + QByteArray::number(id), json, headers);
    return r.status == 200 || r.status == 204 || fail(r);
}

bool TSQLHttpClient::Delete(const QString& table, qint64 id) {
    // Sends nothing and leaves the last error as it was.
    if (id <= 0) return false;
    const HttpResponse r = call("DELETE", table.toUtf8() + '/' + QByteArray::number(id), {});
    return r.status == 200 || r.status == 204 || fail(r);
}

// Table T, ID 7 and method M give the path "T/7/M". The ID is used only together with a table. The
// response is filled on failure as well, so the caller must look at the status.
int TSQLHttpClient::CallBack(const QByteArray& verb, const QString& method, const QByteArray& sentData,
                             QByteArray& response, const QString& table, qint64 id) {
    QByteArray path;
    if (!table.isEmpty()) {
        path = table.toUtf8();
        if (id > 0) path += '/' + QByteArray::number(id);
        path += '/';
    }
    path += method.toUtf8();
    const HttpResponse r = call(verb, path, sentData);
    response = r.body;
    return r.status;
}

int TSQLHttpClient::BatchSend(TSQLRestBatch& batch, std::vector<qint64>& results) {
    results.clear();
    if (batch.Count() == 0) return 200;
    QByteArray url = batch.Url(m_root);
    // Removes "root/" from the batch's URL, because call() puts it in front again.
    url.remove(0, m_root.size() + 1);
    const HttpResponse r = call("PUT", url, batch.Body());
    if (r.status != 200) {
        fail(r);
        return r.status;
    }
    const QJsonArray a = QJsonDocument::fromJson(r.body).array();
    // A lone "OK" stands for the whole batch, so it is expanded to one 200 per command.
    if (a.size() == 1 && a.at(0).toString() == QLatin1String("OK")) {
        results.assign(size_t(batch.Count()), 200);
        return 200;
    }
    // Results are matched to commands by position, so a different count makes them unusable. The
    // 500 is made up here; the server answered 200.
    if (a.size() != batch.Count()) {
        m_lastErrorCode = 0;
        m_lastError = QStringLiteral("the batch answer has %1 results for %2 commands")
                          .arg(a.size())
                          .arg(batch.Count());
        return 500;
    }
    for (const QJsonValue& v : a)
        results.push_back(v.toInteger());
    return 200;
}

std::vector<qint64> TSQLHttpClient::idColumn(const QString& sql) {
    auto t = list(sql);
    // A failed query and one without rows both give an empty list; only the last error message
    // tells them apart.
    return t ? t->GetColumnIntegers(0) : std::vector<qint64>();
}
