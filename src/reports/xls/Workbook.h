#pragma once
// BIFF8 template editing: open an .xls template, change cells and formats of its worksheets,
// add continuation sheets, save as an Excel 97-2003 workbook. Records the engine does not
// regenerate (see Save.cpp) are written back byte for byte.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "CompoundFile.h"
#include "model/Result.h"

namespace xls {

constexpr int MaxRows = 65536;
constexpr int MaxCols = 256;
constexpr int MaxTextLength = 32767; // Excel's cell limit

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(Rgb, Rgb) = default;
};

struct Record {
    std::uint16_t id = 0;
    QByteArray data;
};

class Workbook;

class Worksheet {
  public:
    enum class Kind : std::uint8_t { Blank, Number, Text, Formula, Raw };
    struct Cell {
        std::uint16_t col = 0;
        std::uint16_t xf = 0;
        Kind kind = Kind::Blank;
        std::uint32_t ref = 0; // Text: SST index; Formula/Raw: index into m_blobs
        double num = 0;        // Number value, Formula cached result
    };

    const QString& name() const { return m_name; }

    // Rows and columns are 0-based here. Writes outside 65,536 × 256 are refused (false).
    bool setText(int row, int col, const QString& text);
    bool setNumber(int row, int col, double value);
    // "=FN(ref[,ref…])" with FN one of SUM, AVERAGE, MIN, MAX, COUNT and each ref A1, A1:B2,
    // optionally prefixed by a sheet name ('Name'!A1:B2). The cached result is computed here
    // and the cell is marked for recalculation on load.
    Result<void> setFormula(int row, int col, const QString& formula);

    void setWrap(int row, int col, bool on);
    void setFormulaHidden(int row, int col, bool on);
    void setBold(int row, int col, bool on);
    void setFill(int row, int col, Rgb colour);

    // Counted from row/column 0 to the last cell record (formatted empty cells count, as in Excel).
    int usedRows() const;
    int usedCols() const;

    // Reading back, for cached results and for tests.
    const Cell* cell(int row, int col) const;
    std::optional<double> numberAt(int row, int col) const;
    QString textAt(int row, int col) const;
    int xfAt(int row, int col) const;

  private:
    friend class Workbook;
    struct Row {
        std::vector<Cell> cells; // ascending by column
        bool hasRecord = false;
        std::array<std::uint8_t, 16> record{}; // the template's ROW, kept for height and format
    };

    Cell& touch(int row, int col);
    Cell* find(int row, int col);
    int defaultXf(int row, int col) const;
    template <class F> void restyle(int row, int col, F&& change);
    // Appends the substream; `relocate` receives the positions of INDEX fields that hold offsets
    // from the substream's start, to be moved to stream offsets once its place is known.
    void serialize(QByteArray& out, std::uint32_t& sstRefs, std::vector<qsizetype>& relocate) const;

    Workbook* m_book = nullptr;
    QString m_name;
    std::vector<Record> m_head; // BOF … DIMENSIONS
    std::vector<Record> m_tail; // after the cell table … EOF
    std::vector<Row> m_rows;
    std::vector<QByteArray> m_blobs;
    struct ColXf {
        int first, last, xf;
    };
    std::vector<ColXf> m_colXf;
};

class Workbook {
  public:
    // Fails with a reason (for the log) when the file is missing, unreadable, not a compound
    // file, not BIFF8, encrypted or malformed.
    static Result<std::unique_ptr<Workbook>> open(const QString& path);
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;
    ~Workbook();

    int sheetCount() const { return int(m_sheets.size()); }
    // Null when there is no such sheet or it is not a worksheet (a chart, a macro sheet).
    Worksheet* sheet(int index);
    int sheetIndex(const QString& name) const;
    // The first worksheet in tab order (a chart or macro sheet may come before it); -1 for none.
    int firstWorksheet() const;
    // Appends a copy of sheet `source` as it was in the template, named `name` (cut to 31
    // characters), after the last sheet. Null when source is not a worksheet.
    Worksheet* appendSheetCopy(int source, const QString& name);

    Result<void> save(const QString& path) const;

    // Format tables, for tests and the serializer.
    int xfCount() const { return int(m_xfs.size()); }
    Rgb paletteColour(int index) const;

  private:
    friend class Worksheet;
    Workbook() = default;
    struct Sheet {
        QByteArray boundsheet;                // BOUNDSHEET8 data, offset patched on save
        std::unique_ptr<Worksheet> worksheet; // parsed worksheets
        std::shared_ptr<const Worksheet> pristine;
        QByteArray raw; // any other substream, byte for byte
    };
    using Xf = std::array<std::uint8_t, 20>;

    Result<void> parse(const QByteArray& stream);
    Result<void> parseSst(const std::vector<QByteArray>& segments);
    Result<std::unique_ptr<Worksheet>> parseWorksheet(const QByteArray& stream, qsizetype pos, qsizetype end);
    std::uint32_t internString(const QString& text);
    int deriveXf(int base, const Xf& changed);
    int boldFont(int ifnt, bool on);
    int colourIndex(Rgb colour);
    std::optional<int> externSheetIndex(int tab);
    QByteArray serializeStream() const;
    void writeSst(QByteArray& out, std::uint32_t total) const;

    CfbTree m_tree;
    std::vector<Record> m_globals; // SST/EXTSST/CONTINUE of SST removed, a marker left for SST
    std::vector<QByteArray> m_fonts;
    int m_templateFonts = 0;
    std::vector<Xf> m_xfs;
    int m_templateXfs = 0;
    int m_defaultXf = 0; // cell XF of cells the template has no format for
    QHash<QByteArray, int> m_xfLookup;
    std::array<std::uint32_t, 56> m_palette{};
    bool m_paletteDirty = false;
    std::vector<int> m_claimedColours;
    struct SstEntry {
        QString text;
        QByteArray runs; // rich-text runs of template strings, kept as bytes
        QByteArray phonetic;
        std::uint16_t runCount = 0;
    };
    std::vector<SstEntry> m_sst;
    // Open addressing over m_sst indices (+1, 0 = empty): the list exports intern a million
    // cells, and QHash's string hashing was the largest cost.
    std::vector<std::uint32_t> m_sstSlots;
    std::uint32_t m_sstIndexed = 0;
    std::optional<std::uint32_t> findString(QStringView text, std::uint64_t hash) const;
    void indexString(std::uint32_t index, std::uint64_t hash);
    std::vector<Sheet> m_sheets;
    int m_templateSheets = 0;
    // 3-D references: the self SUPBOOK's position and the EXTERNSHEET entries.
    struct Xti {
        std::uint16_t book, first, last;
    };
    std::vector<Xti> m_xti;
    int m_selfBook = -1;
    bool m_linksDirty = false;
};

// A1-style helpers shared by the engine and uExcelModule (0-based here).
QString ColumnName(int col);
std::optional<std::pair<int, int>> ParseCellName(QStringView text); // row, col

} // namespace xls
