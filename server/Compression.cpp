#include "Compression.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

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
    case 1: s1 += data[i]; break;
    case 2: s1 += uint32_t(data[i]) | uint32_t(data[i + 1]) << 8; break;
    case 3: s1 += uint32_t(data[i]) | uint32_t(data[i + 1]) << 8 | uint32_t(data[i + 2]) << 16; break;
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
                if (src >= end) done = true;
                else hashUpTo(long(len) - 3);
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
                for (size_t k = 0; k < t; ++k) dst[len + k] = dst[o + k]; // may overlap forwards
                len += t;
                if (src >= end) done = true;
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

bool GzipCompress(const char* data, size_t size, std::string& out) {
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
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
