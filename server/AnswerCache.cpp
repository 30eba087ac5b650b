#include "AnswerCache.h"

namespace orvista::server {

const std::string* CachedAnswer::compressed(Encoding e, const std::function<bool(std::string&)>& make) const {
    std::lock_guard l(m_mutex);
    if (!m_tried[e]) {
        m_tried[e] = true;
        m_made[e] = make(m_packed[e]);
    }
    return m_made[e] ? &m_packed[e] : nullptr;
}

void AnswerCache::setBudget(size_t bytes) {
    std::lock_guard l(m_mutex);
    m_budget = bytes;
    while (m_bytes > m_budget && !m_lru.empty())
        eraseLocked(std::prev(m_lru.end()));
}

SharedAnswer AnswerCache::find(const std::string& key) {
    std::lock_guard l(m_mutex);
    const auto it = m_index.find(key);
    if (it == m_index.end()) return nullptr;
    m_lru.splice(m_lru.begin(), m_lru, it->second);
    return it->second->answer;
}

uint64_t AnswerCache::writeStamp() {
    std::lock_guard l(m_mutex);
    return m_writes;
}

void AnswerCache::store(const std::string& key, const Tables& read, bool readsOther, uint64_t stampBefore,
                        SharedAnswer answer) {
    if (!answer) return;
    const size_t size = answer->size() + key.size();
    std::lock_guard l(m_mutex);
    // A write landed while the statement ran: the answer may hold rows from before it.
    if (stampBefore != m_writes || size > m_budget) return;
    if (const auto it = m_index.find(key); it != m_index.end()) eraseLocked(it->second);
    while (m_bytes + size > m_budget && !m_lru.empty())
        eraseLocked(std::prev(m_lru.end()));
    m_lru.push_front(Entry{key, read, readsOther, std::move(answer)});
    m_index.emplace(key, m_lru.begin());
    m_bytes += size;
}

void AnswerCache::tablesWritten(const Tables& written, bool everything) {
    if (!everything && written.none()) return;
    std::lock_guard l(m_mutex);
    ++m_writes;
    for (auto it = m_lru.begin(); it != m_lru.end();) {
        const auto next = std::next(it);
        // A table outside the model may be anything (a view, sqlite_master): any write drops it.
        if (everything || it->readsOther || (it->read & written).any()) eraseLocked(it);
        it = next;
    }
}

size_t AnswerCache::bytes() const {
    std::lock_guard l(m_mutex);
    return m_bytes;
}

size_t AnswerCache::entries() const {
    std::lock_guard l(m_mutex);
    return m_lru.size();
}

void AnswerCache::eraseLocked(std::list<Entry>::iterator it) {
    m_bytes -= it->answer->size() + it->key.size();
    m_index.erase(it->key);
    m_lru.erase(it);
}

} // namespace orvista::server
