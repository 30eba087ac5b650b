// Auth (the two rounds of the handshake and the session close) and Timestamp: the two
// services a client reaches without a signature.
#include <QDateTime>

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <unordered_map>

#include "JsonWriter.h"
#include "RequestContext.h"
#include "ServerCore.h"
#include "model/AuthCrypto.h"
#include "model/Clock.h"
#include "model/DateTime.h"
#include "model/Model.h"
#include "model/TimeLog.h"

namespace orvista::server {

namespace {
// The reference's answer to a wrong password; an unknown name gets it too (the reference says
// "Unknown user (2)", which tells who has an account).
const char* const kSignInRefused = "Authentication Failed: Invalid password (3)";
} // namespace

qint64 AccountEndMs(sqlite3_stmt* stmt, int column) {
    std::optional<TDateTime> end;
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_NULL:
        return 0;
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        end = TDateTime(sqlite3_column_double(stmt, column));
        break;
    default: {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        // Text no date reader takes counts as no end, as the client's "Date(DateE) is Null" does.
        end = TDateTime::fromIso(QString::fromUtf8(p ? p : "", sqlite3_column_bytes(stmt, column)));
    }
    }
    if (!end || !end->isSet()) return 0;
    return std::max<qint64>(1, end->toQDateTime().toMSecsSinceEpoch());
}

void ServerCore::refreshAccountEnds() {
    std::unordered_map<long long, qint64> ends;
    std::unordered_map<long long, WriterAccount> writers;
    {
        ConnectionLease c = m_store->lease();
        if (!c) return;
        Stmt s = c->prepare("SELECT u.ID,u.DateE,u.Role,u.MO,g.Ident FROM User u LEFT JOIN AuthGroup g ON "
                            "g.ID=u.GroupRights");
        if (!s) return;
        while (sqlite3_step(s.get()) == SQLITE_ROW) {
            const long long id = sqlite3_column_int64(s.get(), 0);
            ends[id] = AccountEndMs(s.get(), 1);
            const auto* ident = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 4));
            writers[id] =
                WriterAccountOf(TUserRole(sqlite3_column_int64(s.get(), 2)), sqlite3_column_int64(s.get(), 3),
                                ident && strcmp(ident, "Admin") == 0);
        }
    }
    // A removed account has ended too.
    m_sessions.setAccountEnds([&](long long userId) {
        const auto it = ends.find(userId);
        return it == ends.end() ? qint64(1) : it->second;
    });
    // A role or organisation changed holds from the account's next request.
    m_sessions.setWriters([&](long long userId) {
        const auto it = writers.find(userId);
        return it == writers.end() ? WriterAccount{} : it->second;
    });
}

HttpResponse ServerCore::timestamp(Ctx& ctx) {
    const qint64 now = TimeLog::fromDateTime(NowUtc());
    HttpResponse r;
    if (ctx.path.size() >= 3 && iequals(ctx.path[2], "info")) {
        // Only what a client may know: no host, paths, disks or memory.
        const auto fmt = [](const QDateTime& t) {
            return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
        };
        std::string b = "{\r\n\t\"nowutc\": ";
        Json::appendString(b, fmt(NowUtc()));
        b += ",\r\n\t\"timestamp\": " + std::to_string(now);
        b += ",\r\n\t\"exe\": ";
        Json::appendString(b, m_options.serverName.toStdString());
        b += ",\r\n\t\"version\": \"\",\r\n\t\"started\": ";
        Json::appendString(b, fmt(QDateTime::fromSecsSinceEpoch(m_started, Qt::UTC)));
        b += ",\r\n\t\"clients\": " + std::to_string(m_sessions.count());
        b += ",\r\n\t\"total\": " + std::to_string(m_requests.load());
        b += "\r\n}";
        r.body = std::move(b);
        return r;
    }
    r.contentType = "text/plain; charset=UTF-8";
    r.body = std::to_string(now);
    return r;
}

HttpResponse ServerCore::auth(Ctx& ctx) {
    const std::string* userName = ctx.param("UserName");
    if (!userName) return ErrorResponse(400);
    if (const std::string* sessionText = ctx.param("Session")) {
        // Closing needs the caller's own signed session.
        const auto s = m_sessions.check(ctx.url);
        long long id = 0;
        if (!s || !parseId(*sessionText, id) || quint32(id) != s->id)
            return ErrorResponse(403, "Authentication Failed: Invalid signature (0)");
        m_sessions.close(s->id);
        sessionClosed(s->id); // its transaction is rolled back, its locks released
        return HttpResponse{};
    }
    const std::string* password = ctx.param("Password");
    const std::string* clientNonce = ctx.param("ClientNonce");
    if (!password || !clientNonce) {
        HttpResponse r;
        r.body = "{\"result\":\"" + m_sessions.serverNonce().toStdString() + "\"}";
        return r;
    }
    // Failed sign-ins slow the next ones of the same name; an address only past many more.
    const std::string account = QString::fromStdString(*userName).toCaseFolded().toStdString();
    const std::string address = ctx.client ? ctx.client->address : std::string();
    if (!m_signIn.waitTurn(account, address, m_stopping))
        return m_stopping ? ErrorResponse(503)
                          : ErrorResponse(403, "Authentication Failed: Too many attempts, retry later");
    Connection& c = ctx.conn(*m_store);
    ReadCheck signIn;
    signIn.hashReadable = true;
    Stmt s = c.prepare("SELECT ID,LogonName,DisplayName,PasswordHashHexa,GroupRights,DateE,Role,MO FROM User "
                       "WHERE LogonName=?",
                       &signIn);
    if (!s) return ErrorResponse(500);
    sqlite3_bind_text(s.get(), 1, userName->data(), int(userName->size()), SQLITE_TRANSIENT);
    // A name that does not exist is answered, and slowed, as a wrong password is: neither tells
    // who has an account.
    const auto refused = [&] {
        m_signIn.failed(account, address);
        return ErrorResponse(403, kSignInRefused);
    };
    if (sqlite3_step(s.get()) != SQLITE_ROW) {
        AuthCrypto::HandshakeDigest(ModelRoot, m_sessions.serverNonce(),
                                    QByteArray::fromStdString(*clientNonce),
                                    QByteArray::fromStdString(*userName), QByteArray(64, '0'));
        return refused();
    }
    const long long userId = sqlite3_column_int64(s.get(), 0);
    const auto text = [&](int i) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), i));
        return QByteArray(p ? p : "", sqlite3_column_bytes(s.get(), i));
    };
    const QByteArray logonName = text(1);
    const QByteArray displayName = text(2);
    const QByteArray hash = text(3);
    const long long groupId = sqlite3_column_int64(s.get(), 4);
    const qint64 accountEnds = AccountEndMs(s.get(), 5);
    const auto role = TUserRole(sqlite3_column_int64(s.get(), 6));
    const qint64 accountMO = sqlite3_column_int64(s.get(), 7);
    s = Stmt();

    bool ok = false;
    // An account without a password hash can never sign in (the reference would accept a digest
    // of the empty hash).
    if (hash.size() > 0 && clientNonce->size() > 32) {
        const QByteArray digest = QByteArray::fromStdString(*password).toLower();
        const QByteArray cn = QByteArray::fromStdString(*clientNonce);
        for (bool previous : {false, true}) {
            const QByteArray nonce = m_sessions.serverNonce(previous);
            for (const QByteArray& name : {logonName, QByteArray::fromStdString(*userName)})
                ok = ok || AuthCrypto::HandshakeDigest(ModelRoot, nonce, cn, name, hash.toLower()) == digest;
        }
    }
    // An ended account is refused as a wrong password is: the answer tells nothing more.
    if (accountEnds && QDateTime::currentMSecsSinceEpoch() >= accountEnds) ok = false;
    if (!ok) return refused();
    m_signIn.succeeded(account);

    Stmt g = c.prepare("SELECT SessionTimeout,AccessRights,Ident FROM AuthGroup WHERE ID=?");
    if (!g) return ErrorResponse(500);
    sqlite3_bind_int64(g.get(), 1, groupId);
    if (sqlite3_step(g.get()) != SQLITE_ROW) return ErrorResponse(403, kSignInRefused);
    const int timeout = sqlite3_column_int(g.get(), 0);
    const auto* rightsText = reinterpret_cast<const char*>(sqlite3_column_text(g.get(), 1));
    const auto rights = AccessRights::parse(rightsText ? rightsText : "");
    if (!rights) return ErrorResponse(403, kSignInRefused);
    const auto* ident = reinterpret_cast<const char*>(sqlite3_column_text(g.get(), 2));
    const WriterAccount writer = WriterAccountOf(role, accountMO, ident && strcmp(ident, "Admin") == 0);

    QByteArray resultText;
    m_sessions.create(userId, QString::fromUtf8(logonName), groupId, *rights, timeout, hash.toLower(),
                      resultText, writer);
    m_sessions.setAccountEnd(userId, accountEnds);
    HttpResponse r;
    std::string b = "{\"result\":";
    Json::appendString(b, resultText.toStdString());
    b += ",\"logonid\":" + std::to_string(userId) + ",\"logonname\":";
    Json::appendString(b, logonName.toStdString());
    b += ",\"logondisplay\":";
    Json::appendString(b, displayName.toStdString());
    b += ",\"logongroup\":" + std::to_string(groupId) + ",\"timeout\":" + std::to_string(timeout) +
         ",\"server\":";
    Json::appendString(b, m_options.serverName.toStdString());
    b += ",\"version\":\"\"}";
    r.body = std::move(b);
    return r;
}

} // namespace orvista::server
