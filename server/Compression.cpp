#include "Compression.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace orvista::server {

namespace {

uint32_t load32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v; // little-endian hosts only, as the framework itself
}

} // namespace

unsigned Hash32(const unsigned char* data, size_t size) {
    uint32_t s1 = 0, s2 = 0;
    size_t i = 0;
    for (size_t n = size >> 4; n; --n)
        for (int k = 0; k < 4; ++k, i += 4) {
            s1 += load32(data + i);
            s2 += s1;
        }
    for (size_t n = (size >> 2) & 3; n; --n, i += 4) {
        s1 += load32(data + i);
        s2 += s1;
    }
    switch (size & 3) {
    case 1:
        s1 += data[i];
        break;
    case 2:
        s1 += uint32_t(data[i]) | uint32_t(data[i + 1]) << 8;
        break;
    case 3:
        s1 += uint32_t(data[i]) | uint32_t(data[i + 1]) << 8 | uint32_t(data[i + 2]) << 16;
        break;
    }
    s2 += s1;
    return s1 ^ (s2 << 16);
}

bool SynLZDecompress(std::string_view compressed, size_t maxSize, std::string& out) {
    const auto* in = reinterpret_cast<const unsigned char*>(compressed.data());
    if (compressed.size() < 10) return false;
    const uint32_t plainHash = load32(in), packedHash = load32(in + 4);
    const unsigned char* src = in + 8;
    const unsigned char* end = in + compressed.size();
    if (Hash32(src, size_t(end - src)) != packedHash) return false;
    size_t size = size_t(src[0]) | size_t(src[1]) << 8;
    src += 2;
    if (size & 0x8000) {
        if (end - src < 2) return false;
        size = (size & 0x7fff) | (size_t(src[0]) | size_t(src[1]) << 8) << 15;
        src += 2;
    }
    if (size > maxSize) return false;
    // One spare zero byte: the hash of the last positions reads one byte past the output.
    std::vector<unsigned char> dst(size + 4, 0);
    size_t len = 0;
    long lastHashed = -1;
    uint32_t offset[4096] = {};
    auto hashUpTo = [&](long upTo) {
        while (lastHashed < upTo) {
            ++lastHashed;
            const uint32_t v = load32(dst.data() + lastHashed);
            offset[((v >> 12) ^ v) & 4095] = uint32_t(lastHashed);
        }
    };
    while (src < end) {
        if (end - src < 4) return false;
        const uint32_t cw = load32(src);
        src += 4;
        bool done = false;
        for (uint64_t bit = 1; bit <= 0x80000000u && !done; bit <<= 1) {
            if (src >= end) return false;
            if (!(cw & bit)) {
                if (len >= size) return false;
                dst[len++] = *src++;
                if (src >= end)
                    done = true;
                else
                    hashUpTo(long(len) - 3);
            } else {
                if (end - src < 2) return false;
                uint32_t h = uint32_t(src[0]) | uint32_t(src[1]) << 8;
                src += 2;
                size_t t = (h & 15) + 2;
                h >>= 4;
                if (t == 2) {
                    if (src >= end) return false;
                    t = size_t(*src++) + 18;
                }
                const size_t o = offset[h];
                if (o >= len || len + t > size) return false;
                for (size_t k = 0; k < t; ++k)
                    dst[len + k] = dst[o + k]; // may overlap forwards
                len += t;
                if (src >= end)
                    done = true;
                else {
                    hashUpTo(long(len - t));
                    lastHashed = long(len) - 1;
                }
            }
        }
        if (done) break;
    }
    if (len != size) return false;
    if (Hash32(dst.data(), len) != plainHash) return false;
    out.assign(reinterpret_cast<const char*>(dst.data()), len);
    return true;
}

// The stream: the plain size (15 bits, or 15 + 16 with the top bit set), then groups of one
// 32-bit control word and up to 32 items, a clear bit meaning one literal byte, a set bit a
// copy: 12 bits naming a slot of a table of earlier positions (hashed from their first three
// bytes) and 4 bits of length - 2, or 0 and one more byte of length - 18. Both sides update the
// table on the same schedule, so the decoder finds the position the encoder chose.
std::string SynLZCompress(const char* data, size_t size) {
    const auto* in = reinterpret_cast<const unsigned char*>(data);
    std::string out(8, '\0');
    if (size < 0x8000) {
        out.push_back(char(size & 0xff));
        out.push_back(char(size >> 8));
    } else {
        const size_t low = (size & 0x7fff) | 0x8000, high = size >> 15;
        out.push_back(char(low & 0xff));
        out.push_back(char(low >> 8));
        out.push_back(char(high & 0xff));
        out.push_back(char((high >> 8) & 0xff));
    }
    out.reserve(size + size / 8 + 64);
    uint32_t table[4096];
    bool used[4096] = {};
    auto slot = [&](size_t p) {
        const uint32_t v = uint32_t(in[p]) | uint32_t(in[p + 1]) << 8 | uint32_t(in[p + 2]) << 16;
        return ((v >> 12) ^ v) & 4095;
    };
    long lastHashed = -1;
    auto hashUpTo = [&](long upTo) {
        while (lastHashed < upTo) {
            ++lastHashed;
            if (size_t(lastHashed) + 3 <= size) {
                const uint32_t h = slot(size_t(lastHashed));
                table[h] = uint32_t(lastHashed);
                used[h] = true;
            }
        }
    };
    size_t cwAt = 0;
    uint32_t cw = 0, bit = 0;
    size_t i = 0;
    while (i < size) {
        if (bit == 0) { // a new control word in front of the next 32 items
            cwAt = out.size();
            out.append(4, '\0');
            cw = 0;
            bit = 1;
        }
        size_t t = 0;
        uint32_t h = 0;
        if (i + 3 <= size) {
            h = slot(i);
            if (used[h]) {
                const size_t o = table[h];
                const size_t limit = std::min<size_t>(273, size - i);
                while (t < limit && in[o + t] == in[i + t])
                    ++t;
            }
        }
        if (t >= 3) {
            cw |= bit;
            if (t <= 17) {
                const uint32_t w = h << 4 | uint32_t(t - 2);
                out.push_back(char(w & 0xff));
                out.push_back(char(w >> 8));
            } else {
                const uint32_t w = h << 4;
                out.push_back(char(w & 0xff));
                out.push_back(char(w >> 8));
                out.push_back(char(t - 18));
            }
            hashUpTo(long(i));
            lastHashed = long(i + t) - 1;
            i += t;
        } else {
            out.push_back(char(in[i]));
            ++i;
            hashUpTo(long(i) - 3);
        }
        std::memcpy(out.data() + cwAt, &cw, 4);
        bit <<= 1;
    }
    const auto* stream = reinterpret_cast<const unsigned char*>(out.data() + 8);
    const uint32_t plainHash = Hash32(in, size), packedHash = Hash32(stream, out.size() - 8);
    std::memcpy(out.data(), &plainHash, 4);
    std::memcpy(out.data() + 4, &packedHash, 4);
    return out;
}

bool GzipDecompress(std::string_view compressed, size_t maxSize, std::string& out) {
    z_stream z{};
    if (inflateInit2(&z, 15 + 32) != Z_OK) return false; // gzip or zlib header
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    z.avail_in = uInt(compressed.size());
    out.clear();
    char buf[65536];
    int rc;
    do {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        out.append(buf, sizeof buf - z.avail_out);
        if (out.size() > maxSize) rc = Z_MEM_ERROR;
    } while (rc == Z_OK && (z.avail_in > 0 || z.avail_out == 0));
    inflateEnd(&z);
    return rc == Z_STREAM_END;
}

bool GzipCompress(const char* data, size_t size, std::string& out, int level) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    out.resize(deflateBound(&z, uLong(size)) + 32);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = uInt(size);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return rc == Z_STREAM_END;
}

} // namespace orvista::server
