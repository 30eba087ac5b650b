// Saving: the Workbook stream written again, with the records of Workbook.h's list regenerated
// (SST + EXTSST, appended FONT/XF records, PALETTE, BOUNDSHEET offsets and the added sheets'
// BOUNDSHEETs, TABID and the self SUPBOOK's sheet count when sheets were added, SUPBOOK/EXTERNSHEET
// when 3-D references were added; in each worksheet the cell table (ROW blocks, cells, DBCELL),
// INDEX and DIMENSIONS), so no offset is ever stale.
#include "Records.h"

namespace xls {

// Appends the whole sheet to out. Stream offsets are written relative to the sheet's start, and
// relocate gets the position of each so the caller can add the final start. Those positions count
// from the beginning of out, so they fit the caller's sum only if out was empty at the call, as it
// is in serializeStream().
void Worksheet::serialize(QByteArray& out, std::uint32_t& sstRefs, std::vector<qsizetype>& relocate) const {
    const qsizetype base = out.size();
    // Used range for DIMENSIONS; row blocks for INDEX.
    int firstRow = -1, lastRow = -1, firstCol = MaxCols, lastCol = -1, firstRec = -1, lastRec = -1;
    size_t blocks = 0;
    for (size_t r = 0; r < m_rows.size(); ++r) {
        const Row& row = m_rows[r];
        if (row.cells.empty() && !row.hasRecord) continue;
        if (firstRec < 0) firstRec = int(r);
        // Counts the 32-row blocks that hold at least one row to write, which sizes INDEX before
        // any block is laid down. Rows 0, 5 and 70 make two blocks, 0 and 2. The table loop below
        // must skip rows by the same test, or the slots would not match.
        if (lastRec < 0 || int(r) / 32 != lastRec / 32) ++blocks;
        lastRec = int(r);
        if (row.cells.empty()) continue;
        if (firstRow < 0) firstRow = int(r);
        lastRow = int(r);
        // front() and back() give the row's bounds only because its cells are sorted by column.
        firstCol = std::min<int>(firstCol, row.cells.front().col);
        lastCol = std::max<int>(lastCol, row.cells.back().col);
    }
    QByteArray dims(14, '\0');
    if (firstRow >= 0) {
        set32(dims, 0, std::uint32_t(firstRow));
        // The end row and end column are stored one past the last used, so a sheet with only A1
        // gets 0, 1, 0, 1. An empty sheet keeps all zeros.
        set32(dims, 4, std::uint32_t(lastRow + 1));
        set16(dims, 8, std::uint16_t(firstCol));
        set16(dims, 10, std::uint16_t(lastCol + 1));
    }
    bool wroteDims = false;
    qsizetype indexAt = -1;
    for (const Record& rec : m_head) {
        if (rec.id == rDimensions) {
            putRecord(out, rDimensions, dims);
            wroteDims = true;
            continue;
        }
        if (rec.id == 0x0055 && indexAt >= 0) { // DEFCOLWIDTH, which INDEX points at
            set32(out, indexAt + 12, std::uint32_t(out.size() - base));
            relocate.push_back(indexAt + 12);
        }
        putRecord(out, rec.id, rec.data);
        if (rec.id == rBof && indexAt < 0) {
            // INDEX right after BOF; its offsets are filled in as the records are laid down.
            indexAt = out.size() + 4;
            QByteArray index(qsizetype(16 + 4 * blocks), '\0');
            if (firstRec >= 0) {
                set32(index, 4, std::uint32_t(firstRec));
                set32(index, 8, std::uint32_t(lastRec + 1));
            }
            putRecord(out, rIndex, index);
        }
    }
    if (!wroteDims) putRecord(out, rDimensions, dims);

    // The cell table, in blocks of 32 rows: the block's ROW records, its cells, a DBCELL.
    char buf[32];
    size_t block = 0;
    std::vector<qsizetype> cellStart;
    for (size_t from = 0; from < m_rows.size(); from += 32) {
        const size_t to = std::min(m_rows.size(), from + 32);
        const qsizetype rowsAt = out.size();
        cellStart.clear();
        for (size_t r = from; r < to; ++r) {
            const Row& row = m_rows[r];
            if (row.cells.empty() && !row.hasRecord) continue;
            // A template row keeps its height and format from the stored record; only its number
            // and, if it has cells, its column bounds are written anew.
            std::array<std::uint8_t, 16> rec{};
            if (row.hasRecord) {
                rec = row.record;
            } else {
                rec[6] = 0xFF;  // default height, 12.75 pt
                rec[13] = 0x01; // reserved bit that must be set
                rec[14] = 0x0F; // ixfe 15
            }
            qToLittleEndian<quint16>(std::uint16_t(r), rec.data());
            if (!row.cells.empty()) {
                qToLittleEndian<quint16>(row.cells.front().col, rec.data() + 2);
                qToLittleEndian<quint16>(std::uint16_t(row.cells.back().col + 1), rec.data() + 4);
            }
            put16(out, rRow);
            put16(out, 16);
            out.append(reinterpret_cast<const char*>(rec.data()), 16);
        }
        // Leaves block unchanged, so INDEX slots are used up only by blocks that were written.
        if (out.size() == rowsAt) continue; // no row in this block
        for (size_t r = from; r < to; ++r) {
            if (m_rows[r].cells.empty() && !m_rows[r].hasRecord) continue;
            // One entry for each ROW record, even without cells; the row after an empty one then
            // starts at the same place and their distance is 0.
            cellStart.push_back(out.size());
            for (const Cell& c : m_rows[r].cells) {
                // buf holds the 4-byte header, then row, column and XF, which the cell records
                // built here have in common; their own data starts at byte 10.
                qToLittleEndian<quint16>(std::uint16_t(r), buf + 4);
                qToLittleEndian<quint16>(c.col, buf + 6);
                qToLittleEndian<quint16>(c.xf, buf + 8);
                switch (c.kind) {
                case Kind::Blank:
                    qToLittleEndian<quint16>(rBlank, buf);
                    qToLittleEndian<quint16>(6, buf + 2);
                    out.append(buf, 10);
                    break;
                case Kind::Text:
                    qToLittleEndian<quint16>(rLabelSst, buf);
                    qToLittleEndian<quint16>(10, buf + 2);
                    qToLittleEndian<quint32>(c.ref, buf + 10);
                    out.append(buf, 14);
                    ++sstRefs;
                    break;
                case Kind::Number:
                    // A whole number that fits 30 signed bits, from -2^29 to 2^29 - 1, is stored
                    // as an RK integer, 14 bytes instead of 18. 5 becomes 5 * 4 + 2 = 22, which
                    // rkValue() turns back into 5.
                    if (c.num == std::floor(c.num) && c.num >= -536870912.0 && c.num <= 536870911.0) {
                        qToLittleEndian<quint16>(rRk, buf);
                        qToLittleEndian<quint16>(10, buf + 2);
                        qToLittleEndian<quint32>((std::uint32_t(std::int32_t(c.num)) << 2) | 2, buf + 10);
                        out.append(buf, 14);
                    } else {
                        qToLittleEndian<quint16>(rNumber, buf);
                        qToLittleEndian<quint16>(14, buf + 2);
                        std::memcpy(buf + 10, &c.num, 8);
                        out.append(buf, 18);
                    }
                    break;
                case Kind::Formula: {
                    const QByteArray& rgce = m_blobs[c.ref];
                    qToLittleEndian<quint16>(rFormula, buf);
                    // 22 is the fixed part of a FORMULA record: row, column and XF (6), result
                    // (8), flags (2), a reserved field (4) and the token length (2).
                    qToLittleEndian<quint16>(std::uint16_t(22 + rgce.size()), buf + 2);
                    std::memcpy(buf + 10, &c.num, 8);
                    qToLittleEndian<quint16>(0x0001, buf + 18); // fAlwaysCalc
                    qToLittleEndian<quint32>(0, buf + 20);
                    qToLittleEndian<quint16>(std::uint16_t(rgce.size()), buf + 24);
                    out.append(buf, 26);
                    out.append(rgce);
                    break;
                }
                case Kind::Raw: {
                    const qsizetype at = out.size();
                    out.append(m_blobs[c.ref]);
                    // The blob starts with its record header, so the XF sits at 4 + 4 = 8. It is
                    // written again because the cell's format may have changed since it was read.
                    set16(out, at + 8, c.xf);
                    // A LABELSST kept as bytes refers to the string table too and has to be
                    // counted.
                    if (u16(out.constData() + at) == rLabelSst) ++sstRefs;
                    break;
                }
                }
            }
        }
        // DBCELL: back to the block's first ROW, then each row's first cell relative to the
        // previous one (the first relative to the second ROW record).
        const qsizetype dbAt = out.size();
        QByteArray db;
        // With rowsAt at 100 and two rows of one RK cell each, the ROW records end at 140 and the
        // cells start at 140 and 154. DBCELL then stands at 168 and stores 68, then 140 - 120 =
        // 20, then 154 - 140 = 14.
        put32(db, std::uint32_t(dbAt - rowsAt));
        for (size_t i = 0; i < cellStart.size(); ++i)
            put16(db, std::uint16_t(i == 0 ? cellStart[0] - (rowsAt + 20) : cellStart[i] - cellStart[i - 1]));
        putRecord(out, rDbCell, db);
        if (indexAt >= 0 && block < blocks) {
            // INDEX has 16 fixed bytes, followed by one 4-byte DBCELL position for each block.
            set32(out, indexAt + 16 + 4 * qsizetype(block), std::uint32_t(dbAt - base));
            relocate.push_back(indexAt + 16 + 4 * qsizetype(block));
        }
        ++block;
    }
    for (const Record& rec : m_tail)
        putRecord(out, rec.id, rec.data);
}

QByteArray Workbook::serializeStream() const {
    // Sheets first (their size does not depend on the globals), then globals, then patch.
    std::uint32_t sstRefs = 0;
    std::vector<QByteArray> bodies;
    std::vector<std::vector<qsizetype>> relocations(m_sheets.size());
    bodies.reserve(m_sheets.size());
    qsizetype bodyBytes = 0;
    for (const Sheet& sh : m_sheets) {
        QByteArray b;
        if (sh.worksheet) {
            qsizetype cells = 0;
            for (const auto& r : sh.worksheet->m_rows)
                cells += qsizetype(r.cells.size());
            b.reserve(4096 + cells * 16);
            // bodies grows by one for each sheet, so its size is the index of the current one.
            sh.worksheet->serialize(b, sstRefs, relocations[bodies.size()]);
        } else {
            b = sh.raw;
        }
        bodyBytes += b.size();
        bodies.push_back(std::move(b));
    }

    QByteArray out;
    out.reserve(bodyBytes + 65536 + qsizetype(m_sst.size()) * 24);
    int lastFont = -1, lastXf = -1, lastStyle = -1, lastBound = -1, anchor = -1, sstAt = -1;
    bool hasPalette = false;
    // A first pass finds the last record of each kind, because additions go right behind it and
    // the second pass must know when it gets there.
    for (int i = 0; i < int(m_globals.size()); ++i) {
        switch (m_globals[size_t(i)].id) {
        case rFont:
            lastFont = i;
            break;
        case rXf:
            lastXf = i;
            break;
        case rStyle:
            lastStyle = i;
            break;
        case rBoundSheet:
            // Ends up at the last BOUNDSHEET or COUNTRY, whichever comes later; new link records
            // go behind it.
            lastBound = anchor = i;
            break;
        case rCountry:
            anchor = i;
            break;
        case rPalette:
            hasPalette = true;
            break;
        case rSst:
            sstAt = i;
            break;
        default:
            break;
        }
    }
    // If the template has an EXTERNSHEET, it is rewritten in place with the new entries; the pair
    // is inserted only when there is none.
    const bool insertLinks =
        m_linksDirty && !std::any_of(m_globals.begin(), m_globals.end(),
                                     [](const Record& r) { return r.id == rExternSheet; });
    auto paletteRecord = [&] {
        QByteArray p;
        put16(p, 56);
        // Turns 0xRRGGBB into the bytes red, green, blue, 0: 0xFF9900 becomes 0x000099FF, stored
        // as FF 99 00 00.
        for (std::uint32_t v : m_palette)
            put32(p, ((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16));
        return p;
    };
    auto externSheetRecord = [&] {
        QByteArray e;
        put16(e, std::uint16_t(m_xti.size()));
        for (const Xti& x : m_xti) {
            put16(e, x.book);
            put16(e, x.first);
            put16(e, x.last);
        }
        return e;
    };
    std::vector<qsizetype> boundAt;
    const bool sheetsAdded = int(m_sheets.size()) != m_templateSheets;
    size_t boundIndex = 0;
    for (int i = 0; i < int(m_globals.size()); ++i) {
        const Record& rec = m_globals[size_t(i)];
        switch (rec.id) {
        case rSst:
            writeSst(out, sstRefs);
            break;
        case rPalette:
            putRecord(out, rPalette, paletteRecord());
            break;
        case rBoundSheet:
            // The position of the record's data, whose first four bytes are the sheet offset. It
            // is filled in once the globals are complete and the sheets' places are known.
            boundAt.push_back(out.size() + 4);
            // Parsing added one sheet for each BOUNDSHEET in order, so counting along pairs them
            // again. Template sheets must therefore keep their places at the front of m_sheets.
            putRecord(out, rBoundSheet, m_sheets[boundIndex++].boundsheet);
            break;
        case rTabId:
            if (sheetsAdded) {
                QByteArray t;
                // With a changed number of sheets the ids are dealt out afresh from 1, so three
                // sheets get 1, 2, 3.
                for (size_t k = 0; k < m_sheets.size(); ++k)
                    put16(t, std::uint16_t(k + 1));
                putRecord(out, rTabId, t);
            } else {
                putRecord(out, rec.id, rec.data);
            }
            break;
        case rSupBook:
            if (rec.data.size() == 4 && u16(rec.data.constData() + 2) == 0x0401) {
                QByteArray b = rec.data;
                set16(b, 0, std::uint16_t(m_sheets.size()));
                putRecord(out, rSupBook, b);
            } else {
                putRecord(out, rec.id, rec.data);
            }
            break;
        case rExternSheet:
            putRecord(out, rExternSheet, externSheetRecord());
            break;
        case rEof:
            // A template without strings has no placeholder, so the table goes in just before EOF.
            if (sstAt < 0) writeSst(out, sstRefs);
            putRecord(out, rEof, {});
            break;
        default:
            putRecord(out, rec.id, rec.data);
            break;
        }
        // Template fonts and XFs are written from m_globals, so changing their entries in m_fonts
        // or m_xfs does not reach the file. Added ones follow the last of their kind, which keeps
        // the template's numbers valid.
        if (i == lastFont)
            for (size_t k = size_t(m_templateFonts); k < m_fonts.size(); ++k)
                putRecord(out, rFont, m_fonts[k]);
        if (i == lastXf)
            for (size_t k = size_t(m_templateXfs); k < m_xfs.size(); ++k)
                putRecord(out, rXf, QByteArray(reinterpret_cast<const char*>(m_xfs[k].data()), 20));
        // A template that uses the default colours has no PALETTE record, so a changed palette
        // gets one behind the last STYLE, or behind the last XF if there is no STYLE.
        if (!hasPalette && m_paletteDirty && i == (lastStyle >= 0 ? lastStyle : lastXf))
            putRecord(out, rPalette, paletteRecord());
        // Added sheets come after the template's, so boundAt stays in the order of m_sheets and
        // bodies.
        if (i == lastBound)
            for (size_t k = size_t(m_templateSheets); k < m_sheets.size(); ++k) {
                boundAt.push_back(out.size() + 4);
                putRecord(out, rBoundSheet, m_sheets[k].boundsheet);
            }
        if (insertLinks && i == anchor) {
            QByteArray self;
            put16(self, std::uint16_t(m_sheets.size()));
            put16(self, 0x0401);
            putRecord(out, rSupBook, self);
            putRecord(out, rExternSheet, externSheetRecord());
        }
    }
    for (size_t k = 0; k < bodies.size(); ++k) {
        // The globals are complete at this point, so out.size() is the sheet's final absolute
        // position.
        const auto start = std::uint32_t(out.size());
        if (k < boundAt.size()) set32(out, boundAt[k], start);
        out.append(bodies[k]);
        // Turns sheet-relative offsets into absolute ones: in a sheet starting at 5000, a stored
        // 300 becomes 5300. Fields not listed, such as the DEFCOLWIDTH position of a sheet without
        // that record, stay 0.
        for (qsizetype at : relocations[k])
            set32(out, start + at, u32(out.constData() + start + at) + start);
        // Frees each body once it is copied, so two full copies of the sheets are not held to the
        // end.
        bodies[k] = QByteArray();
    }
    return out;
}

// Builds a second tree and leaves m_tree alone, so a workbook can be saved more than once. Only
// the Workbook stream is generated; other streams and storages are copied as read, in their old
// order.
Result<void> Workbook::save(const QString& path) const {
    CfbTree tree;
    tree.rootClassId = m_tree.rootClassId;
    for (const CfbNode& n : m_tree.children) {
        // The name is compared without regard to case and written back as the template spelled it.
        // A storage of that name is not replaced.
        if (!n.storage && n.name.compare(QLatin1String("Workbook"), Qt::CaseInsensitive) == 0) {
            CfbNode w;
            w.name = n.name;
            w.data = serializeStream();
            tree.children.push_back(std::move(w));
        } else {
            tree.children.push_back(n);
        }
    }
    return WriteCompoundFile(path, tree);
}

} // namespace xls
