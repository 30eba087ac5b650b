#pragma once
// Signed sessions of the framework's default authentication: server nonces, session keys,
// URL signature checks with their 5-second slack, and idle time-outs.
#include <QByteArray>
#include <QString>

#include <chrono>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "AccessRights.h"
#include "model/WriteRights.h"

namespace orvista::server {

struct Session {
    quint32 id = 0;
    long long userId = 0;
    QString logonName;
    long long groupId = 0;
    AccessRights rights;
    quint32 privateKey = 0;
    quint32 highestNonce = 0;
    bool nonceSeen = false;
    int timeoutMinutes = 60;
    std::chrono::steady_clock::time_point lastAccess;
    qint64 accountEndsMs = 0; // the account's DateE in ms since the epoch; 0: no end
    WriterAccount writer;     // the account's role and organisation as its writes are checked
};

// What counts toward a server's sessions: the whole and one account's share.
struct SessionLimits {
    size_t total = 100000;
    size_t perAccount = 500;
};

class Sessions {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t kMaxSessions = 100000;
    static constexpr size_t kDefaultPerAccount = 500;
    Sessions();
    // Past a limit the least recently used session of the same account makes room; past the
    // total, the least recently used of all.
    void setLimits(SessionLimits limits);

    // 64 lower-case hex digits for the current 5-minute slot (previous = the slot before).
    QByteArray serverNonce(bool previous = false) const;

    // Creates a session; resultText gets "<id>+<64 upper-case hex>".
    Session create(long long userId, const QString& logonName, long long groupId, const AccessRights& rights,
                   int timeoutMinutes, const QByteArray& passwordHash, QByteArray& resultText,
                   const WriterAccount& writer = {});

    // Checks session_signature on url (the request target without its leading '/'); on success
    // the session's timer restarts and a copy is returned.
    std::optional<Session> check(const QByteArray& url);
    bool close(quint32 id);
    // Sets when the account of every session of userId ends (ms since the epoch, 0 = never); a
    // session whose account has ended is dropped at its next request.
    void setAccountEnd(long long userId, qint64 endsMs);
    // The same for every session, from endOf(userId).
    template <class F> void setAccountEnds(F&& endOf) {
        std::lock_guard lock(m_mutex);
        for (auto& [id, e] : m_sessions)
            e.session.accountEndsMs = endOf(e.session.userId);
    }
    // The same for the role and organisation every session's writes are checked against.
    template <class F> void setWriters(F&& writerOf) {
        std::lock_guard lock(m_mutex);
        for (auto& [id, e] : m_sessions)
            e.session.writer = writerOf(e.session.userId);
    }
    // Whether the session exists and has not timed out (a transaction or lock it holds is kept only then).
    bool alive(quint32 id) const;
    size_t count() const;

    // Tests only: lets the idle clock run faster.
    void setNowForTesting(std::optional<Clock::time_point> now) { m_fixedNow = now; }

  private:
    Clock::time_point now() const { return m_fixedNow ? *m_fixedNow : Clock::now(); }
    static bool ended(const Session& s);
    void dropExpiredLocked(Clock::time_point t);
    struct Entry;
    using Lru = std::list<quint32>; // least recently used first
    void eraseLocked(std::unordered_map<quint32, Entry>::iterator it);
    void touchLocked(Entry& e, Clock::time_point t);

    struct Entry {
        Session session;
        Lru::iterator byTimeout; // in m_byTimeout[session.timeoutMinutes]
        Lru::iterator byAccount; // in m_byAccount[session.userId]
    };

    mutable std::mutex m_mutex;
    std::unordered_map<quint32, Entry> m_sessions;
    // One list per time-out (a handful of groups): the expired are found at the fronts.
    std::map<int, Lru> m_byTimeout;
    std::unordered_map<long long, Lru> m_byAccount;
    SessionLimits m_limits;
    QByteArray m_secret;
    quint32 m_counter = 0;
    std::optional<Clock::time_point> m_fixedNow;
};

} // namespace orvista::server
