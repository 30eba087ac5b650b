#pragma once
// A result table of the register server (TSQLTableJSON): parsed once from the answer's JSON,
// kept as one UTF-8 buffer plus a cell index. Row 0 is the header (the field names), data rows
// are 1..RowCount(). Every accessor answers empty text / 0 outside the table; nothing throws.
//
// Both list layouts the server may send are read: the expanded one
// `[{"ID":1,"Name":"x"},…]` and the compact one `{"fieldCount":2,"values":["ID","Name",1,"x"],"rowCount":1}`;
// a single record object `{"ID":1,…}` reads as a one-row table.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <memory>
#include <vector>

#include "data/model/DateTime.h"
#include "data/model/Record.h"

class TSQLTableJSON {
public:
    // Takes the answer body; nullptr (and a reason in *error) when it is not a result table.
    static std::unique_ptr<TSQLTableJSON> Parse(QByteArray json, QString* error = nullptr);

    int RowCount() const { return m_rowCount; }     // data rows, header not counted
    int FieldCount() const { return m_fieldCount; }
    // Column of a field name, without regard to case; -1 when absent.
    int FieldIndex(QStringView name) const;
    int FieldIndex(const char* name) const { return FieldIndex(QString::fromUtf8(name)); }
    QString FieldName(int col) const { return GetString(0, col); }

    // Raw UTF-8 of a cell (JSON escapes already resolved). Empty for NULL and outside the table.
    QByteArrayView GetU(int row, int col) const;
    bool IsNull(int row, int col) const; // true outside the table as well
    QString GetString(int row, int col) const;
    QString GetString(int row, QStringView field) const { return GetString(row, FieldIndex(field)); }
    // Leading integer of the cell (a number or numeric text); 0 when there is none.
    qint64 GetAsInteger(int row, int col) const;
    qint64 GetAsInteger(int row, QStringView field) const { return GetAsInteger(row, FieldIndex(field)); }
    double GetAsFloat(int row, int col) const;
    // ISO-8601 text of the cell as a date-time; 0 for empty, NULL or unreadable text.
    TDateTime GetDateTime(int row, int col) const;
    TDateTime GetDateTime(int row, QStringView field) const { return GetDateTime(row, FieldIndex(field)); }
    // All data cells of a column, top to bottom.
    std::vector<qint64> GetColumnIntegers(int col) const;
    QStringList GetColumnStrings(int col) const;

    // How a grid shows a column; Text unless set.
    void SetFieldType(int col, FieldKind kind);
    void SetFieldType(QStringView field, FieldKind kind) { SetFieldType(FieldIndex(field), kind); }
    FieldKind FieldType(int col) const;

    struct Cell {
        quint32 offset;
        quint32 length; // kNull for SQL NULL
    };
    static constexpr quint32 kNull = 0xFFFFFFFFu;

private:
    TSQLTableJSON() = default;
    const Cell* cell(int row, int col) const;
    friend class TSQLTableJSONParser;

    QByteArray m_buffer; // the answer body, strings unescaped in place
    QByteArray m_header; // the field names, row 0's cells point here
    std::vector<Cell> m_cells; // (RowCount()+1) * FieldCount(), row by row
    std::vector<FieldKind> m_types;
    QStringList m_names;
    int m_rowCount = 0;
    int m_fieldCount = 0;
};
