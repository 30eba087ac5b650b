#include "Clock.h"

#include <atomic>
#include <mutex>

namespace {
std::mutex g_mutex;
std::optional<QDateTime> g_fixed;
std::atomic<bool> g_isFixed{false};
} // namespace

QDateTime NowLocal() {
    if (g_isFixed.load(std::memory_order_relaxed)) {
        std::lock_guard lock(g_mutex);
        if (g_fixed) return *g_fixed;
    }
    return QDateTime::currentDateTime();
}

QDateTime NowUtc() {
    if (g_isFixed.load(std::memory_order_relaxed)) {
        std::lock_guard lock(g_mutex);
        if (g_fixed) return g_fixed->toUTC();
    }
    return QDateTime::currentDateTimeUtc();
}

void SetClockForTesting(std::optional<QDateTime> local) {
    std::lock_guard lock(g_mutex);
    g_fixed = std::move(local);
    g_isFixed = g_fixed.has_value();
}
