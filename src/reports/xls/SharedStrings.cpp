// The shared string table: interned cell texts, read from and written to SST/EXTSST.
#include "Records.h"

namespace xls {

static std::uint64_t textHash(QStringView t) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ std::uint64_t(t.size());
    for (QChar c : t)
        h = (h ^ c.unicode()) * 0x100000001B3ull;
    return h ^ (h >> 29);
}

std::optional<std::uint32_t> Workbook::findString(QStringView text, std::uint64_t hash) const {
    if (m_sstSlots.empty()) return std::nullopt;
    const size_t mask = m_sstSlots.size() - 1;
    for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask) {
        const std::uint32_t slot = m_sstSlots[i];
        if (slot == 0) return std::nullopt;
        if (m_sst[slot - 1].text == text) return slot - 1;
    }
}

void Workbook::indexString(std::uint32_t index, std::uint64_t hash) {
    if ((m_sstIndexed + 1) * 2 > m_sstSlots.size()) {
        std::vector<std::uint32_t> old(std::max<size_t>(1024, m_sstSlots.size() * 2), 0);
        old.swap(m_sstSlots);
        m_sstIndexed = 0;
        for (std::uint32_t slot : old)
            if (slot) indexString(slot - 1, textHash(m_sst[slot - 1].text));
    }
    const size_t mask = m_sstSlots.size() - 1;
    size_t i = size_t(hash) & mask;
    while (m_sstSlots[i])
        i = (i + 1) & mask;
    m_sstSlots[i] = index + 1;
    ++m_sstIndexed;
}

std::uint32_t Workbook::internString(const QString& text) {
    const std::uint64_t h = textHash(text);
    if (auto found = findString(text, h)) return *found;
    const auto idx = std::uint32_t(m_sst.size());
    m_sst.push_back(SstEntry{text, {}, {}, 0});
    indexString(idx, h);
    return idx;
}

Result<void> Workbook::parseSst(const std::vector<QByteArray>& segs) {
    SegmentReader r{segs};
    r.dword(); // total
    const std::uint32_t unique = r.dword();
    if (r.bad) return Error{QStringLiteral("short SST record")};
    m_sst.reserve(std::min<std::uint32_t>(unique, 1u << 20));
    for (std::uint32_t i = 0; i < unique; ++i) {
        if (r.atSegmentEnd()) break; // some writers overstate the count
        const std::uint16_t cch = r.word();
        const std::uint8_t flags = r.byte();
        SstEntry e;
        std::uint32_t ext = 0;
        if (flags & 0x08) e.runCount = r.word();
        if (flags & 0x04) ext = r.dword();
        e.text = r.chars(cch, flags & 1);
        if (e.runCount) e.runs = r.bytes(4u * e.runCount);
        if (ext) e.phonetic = r.bytes(ext);
        if (r.bad) return Error{QStringLiteral("the shared string table is truncated")};
        // Rich or phonetic strings are never reused for plain text.
        const bool plain = e.runCount == 0 && e.phonetic.isEmpty();
        const std::uint64_t h = textHash(e.text);
        const bool known = findString(e.text, h).has_value();
        m_sst.push_back(std::move(e));
        if (plain && !known) indexString(std::uint32_t(m_sst.size() - 1), h);
    }
    return {};
}

void Workbook::writeSst(QByteArray& out, std::uint32_t total) const {
    // Records are built in `rec`; stream offsets of bucket heads go to EXTSST.
    const std::uint32_t unique = std::uint32_t(m_sst.size());
    const std::uint32_t dsst = std::max<std::uint32_t>(8, (unique + 127) / 128);
    QByteArray extsst;
    put16(extsst, std::uint16_t(dsst));

    qsizetype recStart = out.size(); // header of the record being filled
    auto openRecord = [&](std::uint16_t id) {
        recStart = out.size();
        put16(out, id);
        put16(out, 0);
    };
    auto room = [&]() { return MaxRecord - (out.size() - recStart - 4); };
    auto closeRecord = [&]() { set16(out, recStart + 2, std::uint16_t(out.size() - recStart - 4)); };
    openRecord(rSst);
    put32(out, total);
    put32(out, unique);
    for (std::uint32_t i = 0; i < unique; ++i) {
        const SstEntry& e = m_sst[i];
        const bool high = !isCompressible(e.text);
        const int unit = high ? 2 : 1;
        const int header = 3 + (e.runCount ? 2 : 0) + (e.phonetic.isEmpty() ? 0 : 4);
        if (room() < header + (e.text.isEmpty() ? 0 : unit)) {
            closeRecord();
            openRecord(rContinue);
        }
        if (i % dsst == 0) {
            put32(extsst, std::uint32_t(out.size()));
            put16(extsst, std::uint16_t(out.size() - recStart));
            put16(extsst, 0);
        }
        put16(out, std::uint16_t(e.text.size()));
        out.append(char((high ? 1 : 0) | (e.phonetic.isEmpty() ? 0 : 4) | (e.runCount ? 8 : 0)));
        if (e.runCount) put16(out, e.runCount);
        if (!e.phonetic.isEmpty()) put32(out, std::uint32_t(e.phonetic.size()));
        qsizetype done = 0;
        while (done < e.text.size()) {
            qsizetype fit = room() / unit;
            if (fit == 0) {
                closeRecord();
                openRecord(rContinue);
                out.append(char(high ? 1 : 0));
                fit = room() / unit;
            }
            const qsizetype n = std::min(fit, e.text.size() - done);
            putChars(out, e.text.mid(done, n), high);
            done += n;
        }
        for (const QByteArray* extra : {&e.runs, &e.phonetic}) {
            qsizetype at = 0;
            while (at < extra->size()) {
                if (room() == 0) {
                    closeRecord();
                    openRecord(rContinue);
                }
                const qsizetype n = std::min<qsizetype>(room(), extra->size() - at);
                out.append(extra->constData() + at, n);
                at += n;
            }
        }
    }
    closeRecord();
    // EXTSST offsets were taken against `out`, which is the stream itself.
    putRecord(out, rExtSst, extsst);
}

} // namespace xls
