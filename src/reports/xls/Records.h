/*
 * Decodes and encodes BIFF8 records, each a 16-bit id, a 16-bit length and the data, with all
 * numbers little-endian. When a template is read, RecordReader steps through the stream and hands
 * out pointers into it, while SegmentReader reads the shared strings across the borders of their
 * CONTINUE records. When saving, the put functions append to a growing buffer and the set
 * functions overwrite fields whose value is known only later, such as offsets. The append and
 * overwrite helpers check no sizes, so their callers must.
 */
#pragma once
// The BIFF8 record layer the engine's parts share: record ids, little-endian reads and writes,
// and the readers of the Workbook stream and of the SST's CONTINUE segments.
#include <QByteArray>
#include <QLoggingCategory>
#include <QString>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Workbook.h"

Q_DECLARE_LOGGING_CATEGORY(lcXls)

namespace xls {

enum : std::uint16_t {
    rFormula = 0x0006,
    rEof = 0x000A,
    rExternSheet = 0x0017,
    rName = 0x0018,
    rFilePass = 0x002F,
    rFont = 0x0031,
    rContinue = 0x003C,
    rCountry = 0x008C,
    rBoundSheet = 0x0085,
    rPalette = 0x0092,
    rMulRk = 0x00BD,
    rMulBlank = 0x00BE,
    rDbCell = 0x00D7,
    rXf = 0x00E0,
    rSst = 0x00FC,
    rExtSst = 0x00FF,
    rLabelSst = 0x00FD,
    rRString = 0x00D6,
    rTabId = 0x013D,
    rSupBook = 0x01AE,
    rDimensions = 0x0200,
    rBlank = 0x0201,
    rNumber = 0x0203,
    rLabel = 0x0204,
    rBoolErr = 0x0205,
    rString = 0x0207,
    rRow = 0x0208,
    rIndex = 0x020B,
    rArray = 0x0221,
    rTable = 0x0236,
    rWindow2 = 0x023E,
    rRk = 0x027E,
    rStyle = 0x0293,
    rShrFmla = 0x04BC,
    rBof = 0x0809,
};
// The most data one BIFF8 record may carry; longer content has to go on in CONTINUE records.
inline constexpr int MaxRecord = 8224;
inline constexpr int MaxXfs = 4050;

// Colours as 0xRRGGBB, the form m_palette uses too; 0xFF9900 has red FF, green 99 and blue 00.
inline constexpr std::uint32_t DefaultPalette[56] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x800000, 0x008000,
    0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080, 0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF,
    0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF, 0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000,
    0x008080, 0x0000FF, 0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696, 0x003366, 0x339966,
    0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333};

// Reads two bytes at any alignment without a bounds check, so test the record's length first.
inline std::uint16_t u16(const char* p) {
    return qFromLittleEndian<quint16>(p);
}
inline std::uint32_t u32(const char* p) {
    return qFromLittleEndian<quint32>(p);
}
inline void put16(QByteArray& out, std::uint16_t v) {
    char b[2];
    qToLittleEndian<quint16>(v, b);
    out.append(b, 2);
}
inline void put32(QByteArray& out, std::uint32_t v) {
    char b[4];
    qToLittleEndian<quint32>(v, b);
    out.append(b, 4);
}
// The length field has 16 bits and nothing is split here, so data must already fit one record.
inline void putRecord(QByteArray& out, std::uint16_t id, const QByteArray& data) {
    put16(out, id);
    put16(out, std::uint16_t(data.size()));
    out.append(data);
}
// Overwrites in place; the bytes from at onwards must exist already.
inline void set16(QByteArray& b, qsizetype at, std::uint16_t v) {
    qToLittleEndian<quint16>(v, b.data() + at);
}
inline void set32(QByteArray& b, qsizetype at, std::uint32_t v) {
    qToLittleEndian<quint32>(v, b.data() + at);
}

// Tells whether one byte per character is enough: "é" (0xE9) is, "€" (0x20AC) is not. An empty
// string counts as compressible.
inline bool isCompressible(const QString& s) {
    for (QChar c : s)
        if (c.unicode() > 0xFF) return false;
    return true;
}
// XLUnicodeString body: flags + chars.
inline void putChars(QByteArray& out, const QString& s, bool high) {
    if (high) {
        for (QChar c : s)
            put16(out, c.unicode());
    } else {
        // Keeps only the low byte, so high may be false only for text that passes
        // isCompressible().
        for (QChar c : s)
            out.append(char(c.unicode()));
    }
}

// Bit 1 marks a 30-bit signed integer, otherwise the upper 30 bits are the top of a double; bit 0
// asks for a division by 100. 495 is 123 * 4 + 3, so it reads as 123 / 100 = 1.23.
inline double rkValue(std::uint32_t rk) {
    double v;
    if (rk & 2) {
        v = double(std::int32_t(rk) >> 2);
    } else {
        const std::uint64_t bits = std::uint64_t(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&v, &bits, 8);
    }
    return (rk & 1) ? v / 100 : v;
}

// These ids go to the cell table in parseWorksheet(), which relies on their data starting with row
// and column.
inline bool isCellRecord(std::uint16_t id) {
    switch (id) {
    case rFormula:
    case rLabelSst:
    case rNumber:
    case rRk:
    case rMulRk:
    case rBlank:
    case rMulBlank:
    case rBoolErr:
    case rLabel:
    case rRString:
        return true;
    default:
        return false;
    }
}

// Reads records of the Workbook stream, refusing any that runs past its end.
struct RecordReader {
    // Held by reference: the array must outlive the reader and the data pointers it returns.
    const QByteArray& s;
    qsizetype pos;
    qsizetype end;
    // Returns false both at the end and on damage; bad tells them apart. With end at 102, stopping
    // at 102 is a normal end, while stopping at 100 leaves two stray bytes and sets bad. On
    // success bad is not written, so callers set it to false beforehand.
    bool next(std::uint16_t& id, const char*& data, std::uint16_t& len, bool& bad) {
        if (pos + 4 > end) {
            bad = pos != end;
            return false;
        }
        id = u16(s.constData() + pos);
        len = u16(s.constData() + pos + 2);
        if (pos + 4 + len > end) {
            bad = true;
            return false;
        }
        data = s.constData() + pos + 4;
        pos += 4 + len;
        return true;
    }
};

// The SST's CONTINUE rules: character data resumes after a flags byte, everything else resumes
// directly.
struct SegmentReader {
    const std::vector<QByteArray>& segs;
    size_t seg = 0;
    qsizetype off = 0;
    // Never cleared here, so a caller can read several fields and test it once afterwards.
    bool bad = false;
    // Also moves on to the next segment that has data, passing over empty ones. It consumes no
    // flags byte, which is why chars() crosses borders by itself.
    bool atSegmentEnd() {
        while (seg < segs.size() && off >= segs[seg].size()) {
            ++seg;
            off = 0;
        }
        return seg >= segs.size();
    }
    std::uint8_t byte() {
        if (atSegmentEnd()) {
            bad = true;
            return 0;
        }
        return std::uint8_t(segs[seg][off++]);
    }
    std::uint16_t word() { return std::uint16_t(byte() | (byte() << 8)); }
    std::uint32_t dword() { return std::uint32_t(word()) | (std::uint32_t(word()) << 16); }
    // Joins pieces across segments; when the data runs out, it sets bad and returns what it has.
    QByteArray bytes(std::uint32_t n) {
        QByteArray r;
        while (n && !bad) {
            if (atSegmentEnd()) {
                bad = true;
                break;
            }
            const qsizetype take = std::min<qsizetype>(n, segs[seg].size() - off);
            r.append(segs[seg].constData() + off, take);
            off += take;
            n -= std::uint32_t(take);
        }
        return r;
    }
    QString chars(std::uint16_t cch, bool high) {
        QString r;
        r.reserve(cch);
        while (r.size() < cch && !bad) {
            if (seg >= segs.size()) {
                bad = true;
                break;
            }
            if (off >= segs[seg].size()) {
                ++seg;
                off = 0;
                if (seg >= segs.size()) {
                    bad = true;
                    break;
                }
                // The width can change at a border: after 3 of 10 one-byte characters, a flags
                // byte of 1 makes the other 7 two bytes wide.
                high = (std::uint8_t(segs[seg][off++]) & 1) != 0;
                continue;
            }
            if (high) {
                // A two-byte character is not split between segments, so a single byte left over
                // means damage.
                if (off + 2 > segs[seg].size()) {
                    bad = true;
                    break;
                }
                r.append(QChar(u16(segs[seg].constData() + off)));
                off += 2;
            } else {
                r.append(QChar(std::uint8_t(segs[seg][off++])));
            }
        }
        return r;
    }
};

// Row and column are zero-based, so MaxRows and MaxCols are themselves outside.
inline bool inSheet(int row, int col) {
    return row >= 0 && row < MaxRows && col >= 0 && col < MaxCols;
}

} // namespace xls
