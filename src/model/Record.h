#pragma once
// Record classes are plain structs; each has one static field table (name, kind, member) in
// declaration order, base classes first. JSON in and out, the CSV import by position and the
// server's schema are all driven by these tables.
#include <QByteArray>
#include <QString>
#include <variant>
#include <vector>

#include "DateTime.h"

enum class FieldKind {
    Text,       // UTF-8 text
    Integer,    // integer
    Reference,  // ID of a row of another table (0 = none)
    Enum,       // ordinal of an enumeration
    DateTime,   // ISO-8601 text, "" = not set
    CreateTime, // packed time-log, set when added
    ModTime,    // packed time-log, set when added or updated
    Blob,       // binary, left out of records' JSON
};

inline bool IsIntegerKind(FieldKind k) {
    return k == FieldKind::Integer || k == FieldKind::Reference || k == FieldKind::Enum ||
           k == FieldKind::CreateTime || k == FieldKind::ModTime;
}

template <class T>
using FieldMember = std::variant<QString T::*, qint64 T::*, TDateTime T::*, QByteArray T::*>;

template <class T> struct FieldInfo {
    const char* name;
    FieldKind kind;
    FieldMember<T> member;
    int width = 0; // 0 = no limit
    bool unique = false;
    const char* references = nullptr; // table name for FieldKind::Reference
};

// Type-erased column description: what the server and generic code need.
struct ColumnDesc {
    QString name;
    FieldKind kind;
    int width;
    bool unique;
    QString references;
};

struct TableDesc {
    QString name;
    std::vector<ColumnDesc> columns;       // without ID
    int indexOf(QStringView column) const; // case-insensitive, -1 when absent
};

template <class T> TableDesc DescribeTable() {
    TableDesc d;
    d.name = QString::fromLatin1(T::TableName);
    for (const auto& f : T::fields())
        d.columns.push_back({QString::fromLatin1(f.name), f.kind, f.width, f.unique,
                             f.references ? QString::fromLatin1(f.references) : QString()});
    return d;
}

struct TSQLRecord {
    qint64 ID = 0;
};
