#include "Sessions.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>

#include "model/AuthCrypto.h"

namespace orvista::server {

namespace {

QByteArray randomBytes(int n) {
    QByteArray b(n, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(b.data()),
                                         reinterpret_cast<quint32*>(b.data()) + n / 4);
    return b;
}

bool parseHex8(const char* p, quint32& v) {
    v = 0;
    for (int i = 0; i < 8; ++i) {
        const char c = p[i];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        v = v << 4 | quint32(d);
    }
    return true;
}

} // namespace

Sessions::Sessions() : m_secret(randomBytes(32)) {
    m_counter = QRandomGenerator::system()->generate() & 0x3fffffff;
}

QByteArray Sessions::serverNonce(bool previous) const {
    qint64 slot = QDateTime::currentSecsSinceEpoch() / 300;
    if (previous) --slot;
    return QCryptographicHash::hash(m_secret + QByteArray::number(slot), QCryptographicHash::Sha3_256).toHex();
}

Session Sessions::create(long long userId, const QString& logonName, long long groupId, const AccessRights& rights,
                         int timeoutMinutes, const QByteArray& passwordHash, QByteArray& resultText) {
    std::lock_guard lock(m_mutex);
    const auto t = now();
    dropExpiredLocked(t);
    // Bounded: past the limit the least recently used session makes room.
    if (m_sessions.size() >= kMaxSessions) {
        auto oldest = m_sessions.begin();
        for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it)
            if (it->second.lastAccess < oldest->second.lastAccess) oldest = it;
        m_sessions.erase(oldest);
    }
    Session s;
    do {
        m_counter = (m_counter + 1) & 0x7fffffff;
        s.id = m_counter ^ 77;
    } while (s.id == 0 || m_sessions.count(s.id));
    s.userId = userId;
    s.logonName = logonName;
    s.groupId = groupId;
    s.rights = rights;
    s.timeoutMinutes = timeoutMinutes > 0 ? timeoutMinutes : 60;
    s.lastAccess = t;
    resultText = QByteArray::number(s.id) + '+' + randomBytes(32).toHex().toUpper();
    s.privateKey = AuthCrypto::SessionPrivateKey(resultText, passwordHash);
    m_sessions[s.id] = s;
    return s;
}

std::optional<Session> Sessions::check(const QByteArray& url) {
    static const QByteArray key = "session_signature=";
    const qsizetype at = url.lastIndexOf(key);
    if (at < 1 || (url[at - 1] != '?' && url[at - 1] != '&')) return std::nullopt;
    const qsizetype valueAt = at + key.size();
    if (url.size() - valueAt < 24) return std::nullopt;
    // The value may be followed by other parameters; only its 24 characters count.
    if (url.size() - valueAt > 24 && url[valueAt + 24] != '&') return std::nullopt;
    quint32 sessionId, nonce, signature;
    const char* p = url.constData() + valueAt;
    if (!parseHex8(p, sessionId) || !parseHex8(p + 8, nonce) || !parseHex8(p + 16, signature)) return std::nullopt;
    const QByteArray signedUrl = url.left(at - 1);

    std::lock_guard lock(m_mutex);
    const auto it = m_sessions.find(sessionId);
    if (it == m_sessions.end()) return std::nullopt;
    Session& s = it->second;
    const auto t = now();
    if (t - s.lastAccess > std::chrono::minutes(s.timeoutMinutes) || ended(s)) {
        m_sessions.erase(it);
        return std::nullopt;
    }
    // 256 ms ticks: 20 of them are the 5 seconds a client's counter may lag behind.
    if (s.nonceSeen && s.highestNonce > 20 && nonce < s.highestNonce - 20) return std::nullopt;
    const QByteArray nonceText = url.mid(valueAt + 8, 8);
    if (AuthCrypto::UrlSignature(s.privateKey, nonceText, signedUrl) != signature) return std::nullopt;
    if (!s.nonceSeen || nonce > s.highestNonce) s.highestNonce = nonce;
    s.nonceSeen = true;
    s.lastAccess = t;
    return s;
}

bool Sessions::close(quint32 id) {
    std::lock_guard lock(m_mutex);
    return m_sessions.erase(id) > 0;
}

bool Sessions::alive(quint32 id) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_sessions.find(id);
    return it != m_sessions.end() && now() - it->second.lastAccess <= std::chrono::minutes(it->second.timeoutMinutes) &&
           !ended(it->second);
}

bool Sessions::ended(const Session& s) {
    return s.accountEndsMs != 0 && QDateTime::currentMSecsSinceEpoch() >= s.accountEndsMs;
}

void Sessions::setAccountEnd(long long userId, qint64 endsMs) {
    std::lock_guard lock(m_mutex);
    for (auto& [id, s] : m_sessions)
        if (s.userId == userId) s.accountEndsMs = endsMs;
}

size_t Sessions::count() const {
    std::lock_guard lock(m_mutex);
    return m_sessions.size();
}

void Sessions::dropExpiredLocked(Clock::time_point t) {
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (t - it->second.lastAccess > std::chrono::minutes(it->second.timeoutMinutes)) it = m_sessions.erase(it);
        else ++it;
    }
}

} // namespace orvista::server
