#include "Sessions.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>

#include <algorithm>
#include <vector>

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
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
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
    return QCryptographicHash::hash(m_secret + QByteArray::number(slot), QCryptographicHash::Sha3_256)
        .toHex();
}

void Sessions::setLimits(SessionLimits limits) {
    std::lock_guard lock(m_mutex);
    m_limits.total = std::max<size_t>(1, limits.total);
    m_limits.perAccount = std::max<size_t>(1, limits.perAccount);
}

Session Sessions::create(long long userId, const QString& logonName, long long groupId,
                         const AccessRights& rights, int timeoutMinutes, const QByteArray& passwordHash,
                         QByteArray& resultText, const WriterAccount& writer) {
    std::lock_guard lock(m_mutex);
    const auto t = now();
    dropExpiredLocked(t);
    // Bounded: an account makes room among its own sessions first, so that one account
    // signing in again and again never evicts another's.
    if (const auto own = m_byAccount.find(userId);
        own != m_byAccount.end() && own->second.size() >= m_limits.perAccount)
        eraseLocked(m_sessions.find(own->second.front()));
    if (m_sessions.size() >= m_limits.total) {
        const Lru* oldest = nullptr;
        for (const auto& [timeout, lru] : m_byTimeout)
            if (!lru.empty() && (!oldest || m_sessions.at(lru.front()).session.lastAccess <
                                                m_sessions.at(oldest->front()).session.lastAccess))
                oldest = &lru;
        if (oldest) eraseLocked(m_sessions.find(oldest->front()));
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
    s.writer = writer;
    s.timeoutMinutes = timeoutMinutes > 0 ? timeoutMinutes : 60;
    s.lastAccess = t;
    resultText = QByteArray::number(s.id) + '+' + randomBytes(32).toHex().toUpper();
    s.privateKey = AuthCrypto::SessionPrivateKey(resultText, passwordHash);
    Lru& byTimeout = m_byTimeout[s.timeoutMinutes];
    Lru& byAccount = m_byAccount[userId];
    byTimeout.push_back(s.id);
    byAccount.push_back(s.id);
    m_sessions.emplace(s.id, Entry{s, std::prev(byTimeout.end()), std::prev(byAccount.end())});
    return s;
}

void Sessions::eraseLocked(std::unordered_map<quint32, Entry>::iterator it) {
    if (it == m_sessions.end()) return;
    const Session& s = it->second.session;
    const auto t = m_byTimeout.find(s.timeoutMinutes);
    t->second.erase(it->second.byTimeout);
    if (t->second.empty()) m_byTimeout.erase(t);
    const auto a = m_byAccount.find(s.userId);
    a->second.erase(it->second.byAccount);
    if (a->second.empty()) m_byAccount.erase(a);
    m_sessions.erase(it);
}

void Sessions::touchLocked(Entry& e, Clock::time_point t) {
    e.session.lastAccess = t;
    Lru& byTimeout = m_byTimeout[e.session.timeoutMinutes];
    byTimeout.splice(byTimeout.end(), byTimeout, e.byTimeout);
    Lru& byAccount = m_byAccount[e.session.userId];
    byAccount.splice(byAccount.end(), byAccount, e.byAccount);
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
    if (!parseHex8(p, sessionId) || !parseHex8(p + 8, nonce) || !parseHex8(p + 16, signature))
        return std::nullopt;
    const QByteArray signedUrl = url.left(at - 1);

    std::lock_guard lock(m_mutex);
    const auto it = m_sessions.find(sessionId);
    if (it == m_sessions.end()) return std::nullopt;
    Session& s = it->second.session;
    const auto t = now();
    if (t - s.lastAccess > std::chrono::minutes(s.timeoutMinutes) || ended(s)) {
        eraseLocked(it);
        return std::nullopt;
    }
    // 256 ms ticks: 20 of them are the 5 seconds a client's counter may lag behind.
    if (s.nonceSeen && s.highestNonce > 20 && nonce < s.highestNonce - 20) return std::nullopt;
    const QByteArray nonceText = url.mid(valueAt + 8, 8);
    if (AuthCrypto::UrlSignature(s.privateKey, nonceText, signedUrl) != signature) return std::nullopt;
    if (!s.nonceSeen || nonce > s.highestNonce) s.highestNonce = nonce;
    s.nonceSeen = true;
    touchLocked(it->second, t);
    return s;
}

bool Sessions::close(quint32 id) {
    std::lock_guard lock(m_mutex);
    const auto it = m_sessions.find(id);
    if (it == m_sessions.end()) return false;
    eraseLocked(it);
    return true;
}

bool Sessions::alive(quint32 id) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_sessions.find(id);
    return it != m_sessions.end() &&
           now() - it->second.session.lastAccess <= std::chrono::minutes(it->second.session.timeoutMinutes) &&
           !ended(it->second.session);
}

bool Sessions::ended(const Session& s) {
    return s.accountEndsMs != 0 && QDateTime::currentMSecsSinceEpoch() >= s.accountEndsMs;
}

void Sessions::setAccountEnd(long long userId, qint64 endsMs) {
    std::lock_guard lock(m_mutex);
    for (auto& [id, e] : m_sessions)
        if (e.session.userId == userId) e.session.accountEndsMs = endsMs;
}

size_t Sessions::count() const {
    std::lock_guard lock(m_mutex);
    return m_sessions.size();
}

void Sessions::dropExpiredLocked(Clock::time_point t) {
    std::vector<int> timeouts;
    for (const auto& [timeout, lru] : m_byTimeout)
        timeouts.push_back(timeout);
    for (int timeout : timeouts) {
        // Erasing the last session of a list erases the list too: look it up each time.
        for (auto lru = m_byTimeout.find(timeout); lru != m_byTimeout.end();
             lru = m_byTimeout.find(timeout)) {
            const auto it = m_sessions.find(lru->second.front());
            if (t - it->second.session.lastAccess <= std::chrono::minutes(timeout)) break;
            eraseLocked(it);
        }
    }
}

} // namespace orvista::server
