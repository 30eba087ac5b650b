#pragma once
// Failed sign-ins slow the next ones of the same account name: each failure doubles the pause
// before the next attempt is checked (up to a cap), and a quiet spell forgets them. An address is
// slowed only past a much higher rate of failures across names (a clinic's desks share one
// address, and one user's typos must not slow the others). An attempt waits for its turn instead
// of being refused, so a user whose account is under attack still signs in; only a queue longer
// than maxWait is refused at once.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <unordered_map>

namespace orvista::server {

struct SignInThrottleOptions {
    std::chrono::steady_clock::duration firstDelay = std::chrono::milliseconds(250);
    std::chrono::steady_clock::duration maxDelay = std::chrono::seconds(8);
    std::chrono::steady_clock::duration forgetAfter = std::chrono::minutes(15);
    std::chrono::steady_clock::duration maxWait = std::chrono::seconds(30);
    size_t maxKeys = 100000;
    // Failures an address may have in hand before its attempts are slowed; each one fades after
    // addressFade.
    int addressFreeFailures = 30;
    std::chrono::steady_clock::duration addressFade = std::chrono::seconds(10);
};

class SignInThrottle {
  public:
    using Clock = std::chrono::steady_clock;
    using Options = SignInThrottleOptions;
    explicit SignInThrottle(Options options = {}) : m_options(options) {}

    // Waits until an attempt for account (empty: not an account) from address may be checked;
    // false when the queue is too long or the server stops.
    bool waitTurn(const std::string& account, const std::string& address, const std::atomic<bool>& stopping);
    void failed(const std::string& account, const std::string& address);
    void succeeded(const std::string& account);
    void wakeAll();
    void setOptions(const Options& options) { m_options = options; }

    // The pause after n failures in a row.
    Clock::duration delayAfter(int failures) const;

  private:
    struct Entry {
        int failures = 0;
        Clock::time_point lastFailure;
        Clock::time_point nextTurn;
        double recent = 0; // an address's failures, fading
        Clock::time_point recentAt;
    };
    Entry* entryLocked(const std::string& key, Clock::time_point now, bool create);
    // Fades an address's failures to now; failures becomes how many are past the free ones.
    void fadeLocked(Entry& e, Clock::time_point now) const;

    Options m_options;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::unordered_map<std::string, Entry> m_entries; // "a:" + account, "i:" + address
};

} // namespace orvista::server
