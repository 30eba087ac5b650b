// Reading a template: the Workbook stream's globals and worksheets.
#include "Records.h"

namespace xls {

// Reads the container, then parses its Workbook stream; the whole tree is kept because save()
// copies the other streams and storages from it.
Result<std::unique_ptr<Workbook>> Workbook::open(const QString& path) {
    auto tree = ReadCompoundFile(path);
    if (!tree) return Error{tree.error()};
    // On the heap before parsing starts, since each Worksheet stores a pointer back to its
    // Workbook.
    std::unique_ptr<Workbook> wb(new Workbook);
    wb->m_tree = std::move(tree.value());
    const CfbNode* stream = wb->m_tree.find(QStringLiteral("Workbook"));
    if (!stream) {
        if (wb->m_tree.find(QStringLiteral("Book")))
            return Error{
                QStringLiteral("an Excel 5/95 workbook; only Excel 97-2003 (BIFF8) templates are read")};
        return Error{QStringLiteral("no Workbook stream")};
    }
    // The parser reads straight from the bytes inside m_tree, so the tree must not be changed
    // while it runs.
    if (auto r = wb->parse(stream->data); !r) return Error{r.error()};
    return wb;
}

// Walks the globals up to their EOF, then follows each BOUNDSHEET offset to its sheet. Records are
// kept in m_globals in file order, and many are decoded into members as well; serializeStream()
// walks that list again when saving.
Result<void> Workbook::parse(const QByteArray& s) {
    RecordReader rd{s, 0, s.size()};
    std::uint16_t id, len;
    const char* d;
    bool bad = false;
    // The first record must be a BOF with version 0x0600 (BIFF8) and substream type 0x0005
    // (workbook globals).
    if (!rd.next(id, d, len, bad) || id != rBof || len < 8 || u16(d) != 0x0600 || u16(d + 2) != 0x0005)
        return Error{QStringLiteral("not a BIFF8 workbook")};
    m_globals.push_back(Record{id, QByteArray(d, len)});
    std::fill(m_palette.begin(), m_palette.end(), 0);
    std::copy(std::begin(DefaultPalette) + 8, std::end(DefaultPalette), m_palette.begin());
    std::vector<QByteArray> sstSegments;
    bool inSst = false, sawEof = false;
    int supbooks = 0;
    while (rd.next(id, d, len, bad)) {
        // Only CONTINUE records directly behind the SST are gathered as its segments. One that
        // follows another record falls through to the default case and is kept in place.
        if (inSst && id == rContinue) {
            sstSegments.emplace_back(d, len);
            continue;
        }
        inSst = false;
        switch (id) {
        case rFilePass:
            return Error{QStringLiteral("the workbook is encrypted")};
        case rSst:
            if (!sstSegments.empty()) return Error{QStringLiteral("two SST records")};
            sstSegments.emplace_back(d, len);
            inSst = true;
            // Marks where the SST stood, so saving writes the rebuilt table at the same point; its
            // bytes live in sstSegments until parseSst() reads them.
            m_globals.push_back(Record{rSst, {}}); // placeholder
            continue;
        case rExtSst:
            continue; // rebuilt
        case rFont:
            m_fonts.emplace_back(d, len);
            break;
        case rXf: {
            if (len < 20) return Error{QStringLiteral("short XF record")};
            Xf x;
            std::memcpy(x.data(), d, 20);
            m_xfs.push_back(x);
            break;
        }
        case rPalette:
            if (len >= 2) {
                // The count is limited by what the record really holds: 4 bytes a colour after the
                // 2-byte count, and 56 at most.
                const int n = std::min<int>(u16(d), std::min<int>(56, (len - 2) / 4));
                for (int i = 0; i < n; ++i) {
                    const auto* p = reinterpret_cast<const std::uint8_t*>(d + 2 + 4 * i);
                    m_palette[size_t(i)] = std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
                }
            }
            break;
        case rBoundSheet:
            if (len < 8) return Error{QStringLiteral("short BOUNDSHEET record")};
            m_sheets.push_back(Sheet{QByteArray(d, len), nullptr, nullptr, {}});
            break;
        case rSupBook:
            // A 4-byte SUPBOOK with 0x0401 stands for this workbook itself. Its position among the
            // SUPBOOKs is the number that EXTERNSHEET entries use for it.
            if (len == 4 && u16(d + 2) == 0x0401) m_selfBook = supbooks;
            ++supbooks;
            break;
        case rExternSheet:
            if (len >= 2) {
                const int n = std::min<int>(u16(d), (len - 2) / 6);
                for (int i = 0; i < n; ++i)
                    m_xti.push_back(Xti{u16(d + 2 + 6 * i), u16(d + 4 + 6 * i), u16(d + 6 + 6 * i)});
            }
            break;
        default:
            break;
        }
        m_globals.push_back(Record{id, QByteArray(d, len)});
        if (id == rEof) {
            sawEof = true;
            break;
        }
    }
    if (bad || !sawEof) return Error{QStringLiteral("the workbook stream is truncated")};
    if (m_xfs.empty() || m_fonts.empty()) return Error{QStringLiteral("no cell formats")};
    // From here on, entries past these counts are the added ones, and only those are appended on
    // saving.
    m_templateFonts = int(m_fonts.size());
    m_templateXfs = int(m_xfs.size());
    // Excel's default cell format is XF 15; other writers may put style XFs there.
    m_defaultXf = 0;
    // Bit 0x04 of byte 4 marks a style XF, which cells must not use. XF 15 is tried first, then 0,
    // and after that the first cell XF in the list.
    for (int i : {15, 0})
        if (i < int(m_xfs.size()) && !(m_xfs[size_t(i)][4] & 0x04)) {
            m_defaultXf = i;
            break;
        }
    if (m_xfs[size_t(m_defaultXf)][4] & 0x04)
        for (size_t i = 0; i < m_xfs.size(); ++i)
            if (!(m_xfs[i][4] & 0x04)) {
                m_defaultXf = int(i);
                break;
            }
    // Must come before the sheets: a LABELSST cell becomes Text only if its index is below
    // m_sst.size().
    if (!sstSegments.empty())
        if (auto r = parseSst(sstSegments); !r) return r;

    for (Sheet& sh : m_sheets) {
        const qsizetype pos = qsizetype(u32(sh.boundsheet.constData()));
        // The first four bytes of BOUNDSHEET hold the sheet's absolute position in the stream. 20
        // bytes are asked for: a 4-byte record header and the 16 data bytes of a BIFF8 BOF.
        if (pos < 0 || pos + 20 > s.size() || u16(s.constData() + pos) != rBof)
            return Error{QStringLiteral("a sheet offset does not point at a BOF record")};
        // Find the substream's end, nested BOF/EOF pairs (embedded charts) included.
        RecordReader sr{s, pos, s.size()};
        int depth = 0;
        qsizetype end = -1;
        bool sbad = false;
        while (sr.next(id, d, len, sbad)) {
            if (id == rBof)
                ++depth;
            else if (id == rEof && --depth == 0) {
                // sr.pos already stands behind the EOF record, so [pos, end) includes it.
                end = sr.pos;
                break;
            }
        }
        if (end < 0) return Error{QStringLiteral("a sheet is truncated")};
        // Offset 6 is the 4-byte header plus the 2-byte version, which leads to the substream
        // type; 0x0010 is a worksheet. Chart sheets and other kinds are kept as raw bytes.
        const std::uint16_t dt = u16(s.constData() + pos + 6);
        if (dt == 0x0010 && (std::uint8_t(sh.boundsheet[5]) == 0)) {
            auto ws = parseWorksheet(s, pos, end);
            if (!ws) return Error{ws.error()};
            sh.worksheet = std::move(ws.value());
            // Decode the name once.
            const int cch = std::uint8_t(sh.boundsheet[6]);
            // BOUNDSHEET holds the character count in byte 6, a flag in byte 7 and the characters
            // from byte 8; with the flag's low bit set, each takes two bytes instead of one.
            const bool high = sh.boundsheet[7] & 1;
            if (sh.boundsheet.size() < 8 + cch * (high ? 2 : 1))
                return Error{QStringLiteral("bad sheet name")};
            for (int k = 0; k < cch; ++k)
                sh.worksheet->m_name.append(high ? QChar(u16(sh.boundsheet.constData() + 8 + 2 * k))
                                                 : QChar(std::uint8_t(sh.boundsheet[8 + k])));
            // Copied once the name is set and before a caller can edit the sheet, so it holds the
            // state as parsed.
            sh.pristine = std::make_shared<const Worksheet>(*sh.worksheet);
        } else {
            sh.raw = s.mid(pos, end - pos);
        }
    }
    m_templateSheets = int(m_sheets.size());
    return {};
}

// Splits one substream into the records before the cell table, the table itself as rows and cells,
// and the records after it. serialize() lays them down again in that order.
Result<std::unique_ptr<Worksheet>> Workbook::parseWorksheet(const QByteArray& s, qsizetype pos,
                                                            qsizetype end) {
    auto ws = std::unique_ptr<Worksheet>(new Worksheet);
    ws->m_book = this;
    RecordReader rd{s, pos, end};
    std::uint16_t id, len;
    const char* d;
    bool bad = false;
    int phase = 0; // 0 head, 1 cell table, 2 tail
    int depth = 0;
    auto cellAt = [&](int row, int col) -> Worksheet::Cell& { return ws->touch(row, col); };
    while (rd.next(id, d, len, bad)) {
        if (id == rBof) ++depth;
        if (id == rEof) --depth;
        // Records of an embedded substream are kept untouched, or a chart's own DIMENSIONS or
        // cells would be taken for the sheet's. Depth has already dropped to 1 at the nested EOF,
        // hence the second test; the sheet's own EOF arrives with depth 0 and goes on below.
        if (depth > 1 || (id == rEof && depth == 1)) {
            (phase == 2 ? ws->m_tail : ws->m_head).push_back(Record{id, QByteArray(d, len)});
            continue;
        }
        if (id == rIndex || id == rDbCell) continue; // regenerated
        const bool cellRec = isCellRecord(id);
        if (id == rRow || cellRec) {
            // The first ROW or cell opens the table and the first other record after it starts the
            // tail. A cell record met later still joins the table.
            if (phase == 0) phase = 1;
        } else if (phase == 1) {
            phase = 2;
        }
        if (id == rRow) {
            if (len < 16) return Error{QStringLiteral("short ROW record")};
            const int row = u16(d);
            if (row >= int(ws->m_rows.size())) ws->m_rows.resize(size_t(row) + 1);
            auto& r = ws->m_rows[size_t(row)];
            r.hasRecord = true;
            std::memcpy(r.record.data(), d, 16);
            continue;
        }
        if (cellRec) {
            if (len < 6) return Error{QStringLiteral("short cell record")};
            const int row = u16(d), col = u16(d + 2);
            if (col >= MaxCols) continue;
            switch (id) {
            case rMulRk:
            case rMulBlank: {
                const int unit = id == rMulRk ? 6 : 2;
                // The 6 bytes left out are row, first column and last column. A MULRK of 24 bytes
                // holds (24 - 6) / 6 = 3 cells, each a 2-byte XF and a 4-byte RK value.
                const int n = (len - 6) / unit;
                for (int k = 0; k < n && col + k < MaxCols; ++k) {
                    auto& c = cellAt(row, col + k);
                    c.xf = u16(d + 4 + unit * k);
                    if (id == rMulRk) {
                        c.kind = Worksheet::Kind::Number;
                        c.num = rkValue(u32(d + 6 + unit * k));
                    } else {
                        c.kind = Worksheet::Kind::Blank;
                    }
                }
                break;
            }
            default: {
                auto& c = cellAt(row, col);
                c.xf = u16(d + 4);
                // A string index outside the table falls through to the raw branch, so the record
                // survives as it was read.
                if (id == rLabelSst && len >= 10 && u32(d + 6) < m_sst.size()) {
                    c.kind = Worksheet::Kind::Text;
                    c.ref = u32(d + 6);
                } else if (id == rNumber && len >= 14) {
                    c.kind = Worksheet::Kind::Number;
                    std::memcpy(&c.num, d + 6, 8);
                } else if (id == rRk && len >= 10) {
                    c.kind = Worksheet::Kind::Number;
                    c.num = rkValue(u32(d + 6));
                } else if (id == rBlank) {
                    c.kind = Worksheet::Kind::Blank;
                } else {
                    // Kept as bytes, with the records that belong to a formula.
                    QByteArray raw;
                    putRecord(raw, id, QByteArray(d, len));
                    if (id == rFormula) {
                        // Looks ahead with a copy of the reader and moves the real one only past
                        // records that belong to the formula; the first foreign record is left for
                        // the main loop.
                        RecordReader peek = rd;
                        std::uint16_t pid, plen;
                        const char* pd;
                        bool pbad = false;
                        while (peek.next(pid, pd, plen, pbad) &&
                               (pid == rString || pid == rShrFmla || pid == rArray || pid == rTable ||
                                (pid == rContinue))) {
                            putRecord(raw, pid, QByteArray(pd, plen));
                            rd.pos = peek.pos;
                        }
                        // 0xFFFF in the last two bytes of the result means a string, boolean,
                        // error or empty result, not a double, so num is left alone then.
                        if (len >= 14 && u16(d + 12) != 0xFFFF) std::memcpy(&c.num, d + 6, 8);
                    }
                    c.kind = Worksheet::Kind::Raw;
                    c.ref = std::uint32_t(ws->m_blobs.size());
                    ws->m_blobs.push_back(raw);
                }
                break;
            }
            }
            continue;
        }
        if (id == 0x007D && len >= 8) // COLINFO: the format of empty cells in those columns
            ws->m_colXf.push_back(Worksheet::ColXf{u16(d), u16(d + 2), u16(d + 6)});
        (phase == 2 ? ws->m_tail : ws->m_head).push_back(Record{id, QByteArray(d, len)});
        // DIMENSIONS ends the head even in a sheet without rows, so what follows goes to the tail,
        // behind the place of the cell table.
        if (id == rDimensions && phase == 0) phase = 1;
    }
    if (bad) return Error{QStringLiteral("a sheet is truncated")};
    return ws;
}

} // namespace xls
