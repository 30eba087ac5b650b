#include "SignInThrottle.h"

#include <algorithm>

namespace orvista::server {

SignInThrottle::Clock::duration SignInThrottle::delayAfter(int failures) const {
    if (failures <= 0) return Clock::duration::zero();
    Clock::duration d = m_options.firstDelay;
    for (int i = 1; i < failures && d < m_options.maxDelay; ++i)
        d *= 2;
    return std::min(d, m_options.maxDelay);
}

SignInThrottle::Entry* SignInThrottle::entryLocked(const std::string& key, Clock::time_point now,
                                                   bool create) {
    auto it = m_entries.find(key);
    if (it != m_entries.end()) {
        Entry& e = it->second;
        if (e.failures && now - e.lastFailure > m_options.forgetAfter && now >= e.nextTurn) e = Entry{};
        return &e;
    }
    if (!create) return nullptr;
    if (m_entries.size() >= m_options.maxKeys) {
        // Bounded: forget the quiet ones; if all are busy failing, track no new key.
        for (auto i = m_entries.begin(); i != m_entries.end();) {
            if (now - i->second.lastFailure > m_options.forgetAfter && now >= i->second.nextTurn)
                i = m_entries.erase(i);
            else
                ++i;
        }
        if (m_entries.size() >= m_options.maxKeys) return nullptr;
    }
    return &m_entries[key];
}

void SignInThrottle::fadeLocked(Entry& e, Clock::time_point now) const {
    if (e.recent > 0 && m_options.addressFade > Clock::duration::zero())
        e.recent = std::max(0.0, e.recent - std::chrono::duration<double>(now - e.recentAt) /
                                                std::chrono::duration<double>(m_options.addressFade));
    e.recentAt = now;
    e.failures = std::max(0, int(e.recent) - std::max(0, m_options.addressFreeFailures));
}

bool SignInThrottle::waitTurn(const std::string& account, const std::string& address,
                              const std::atomic<bool>& stopping) {
    std::unique_lock lock(m_mutex);
    const auto now = Clock::now();
    Entry* keys[2] = {account.empty() ? nullptr : entryLocked("a:" + account, now, false),
                      address.empty() ? nullptr : entryLocked("i:" + address, now, false)};
    if (keys[1]) fadeLocked(*keys[1], now);
    Clock::time_point turn = now;
    for (Entry* e : keys)
        if (e && e->failures) turn = std::max(turn, e->nextTurn);
    if (turn - now > m_options.maxWait) return false;
    // The turn is taken now: attempts sent together are checked one pause apart, not at once.
    for (Entry* e : keys)
        if (e && e->failures) e->nextTurn = turn + delayAfter(e->failures);
    m_wake.wait_until(lock, turn, [&] { return stopping.load(); });
    return !stopping.load();
}

void SignInThrottle::failed(const std::string& account, const std::string& address) {
    std::lock_guard lock(m_mutex);
    const auto now = Clock::now();
    if (Entry* e = account.empty() ? nullptr : entryLocked("a:" + account, now, true)) {
        ++e->failures;
        e->lastFailure = now;
        e->nextTurn = std::max(e->nextTurn, now + delayAfter(e->failures));
    }
    if (Entry* e = address.empty() ? nullptr : entryLocked("i:" + address, now, true)) {
        fadeLocked(*e, now);
        e->recent += 1;
        fadeLocked(*e, now);
        e->lastFailure = now;
        if (e->failures) e->nextTurn = std::max(e->nextTurn, now + delayAfter(e->failures));
    }
}

void SignInThrottle::succeeded(const std::string& account) {
    if (account.empty()) return;
    std::lock_guard lock(m_mutex);
    m_entries.erase("a:" + account);
}

void SignInThrottle::wakeAll() {
    std::lock_guard lock(m_mutex);
    m_wake.notify_all();
}

} // namespace orvista::server
