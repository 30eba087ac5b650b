#pragma once
// Record JSON in and out, driven by each record class's field table, in the framework's forms:
// adds carry every simple field except ID (`"RowID"` first when the ID is forced), full updates
// leave out the creation stamp, field-list updates carry the listed fields plus every
// modification stamp, in declaration order; blobs never travel in records.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <variant>

#include "SQLTable.h"

namespace RecordJson {

enum class Mode {
    Add,          // {"F1":…,…}            all simple fields, no ID
    AddWithID,    // {"RowID":id,"F1":…}   forced ID
    UpdateAll,    // {"Modified":…,…}      no ID, no TCreateTime
    UpdateFields, // {"Modified":…,"F":…}  listed fields + every TModTime, declaration order
    BatchUpdate,  // {"RowID":id,…}        UpdateAll with the ID first
    Simple,       // [v1,v2,…]             positional, every simple field except ID
};

void AppendString(QByteArray& out, QStringView text);          // quoted, JSON-escaped, raw UTF-8
void AppendKey(QByteArray& out, const char* name);             // "name":
bool InFieldList(const QStringList& fields, const char* name); // case-insensitive

template <class T> QByteArray Write(const T& rec, Mode mode, const QStringList& fieldList = {}) {
    const bool simple = mode == Mode::Simple;
    QByteArray out;
    out.reserve(512);
    out += simple ? '[' : '{';
    bool first = true;
    if (mode == Mode::AddWithID || mode == Mode::BatchUpdate) {
        out += "\"RowID\":";
        out += QByteArray::number(rec.ID);
        first = false;
    }
    for (const auto& f : T::fields()) {
        if (f.kind == FieldKind::Blob) continue;
        if (f.kind == FieldKind::CreateTime &&
            (mode == Mode::UpdateAll || mode == Mode::BatchUpdate || mode == Mode::UpdateFields))
            continue;
        if (mode == Mode::UpdateFields && f.kind != FieldKind::ModTime && !InFieldList(fieldList, f.name))
            continue;
        if (!first) out += ',';
        first = false;
        if (!simple) AppendKey(out, f.name);
        std::visit(
            [&](auto member) {
                using M = std::remove_cvref_t<decltype(rec.*member)>;
                if constexpr (std::is_same_v<M, QString>)
                    AppendString(out, rec.*member);
                else if constexpr (std::is_same_v<M, qint64>)
                    out += QByteArray::number(rec.*member);
                else if constexpr (std::is_same_v<M, TDateTime>)
                    AppendString(out, (rec.*member).toIso());
                else
                    out += "\"\"";
            },
            f.member);
    }
    out += simple ? ']' : '}';
    return out;
}

// Fills the fields a result-table row carries (matched by name, without regard to case) and
// the ID from "ID" or "RowID"; fields the row lacks keep their value. False outside the table.
template <class T> bool Read(const TSQLTableJSON& table, int row, T& rec) {
    if (row < 1 || row > table.RowCount()) return false;
    int idCol = table.FieldIndex(u"ID");
    if (idCol < 0) idCol = table.FieldIndex(u"RowID");
    if (idCol >= 0) rec.ID = table.GetAsInteger(row, idCol);
    for (const auto& f : T::fields()) {
        const int col = table.FieldIndex(QString::fromLatin1(f.name));
        if (col < 0) continue;
        std::visit(
            [&](auto member) {
                using M = std::remove_cvref_t<decltype(rec.*member)>;
                if constexpr (std::is_same_v<M, QString>)
                    rec.*member = table.GetString(row, col);
                else if constexpr (std::is_same_v<M, qint64>)
                    rec.*member = table.GetAsInteger(row, col);
                else if constexpr (std::is_same_v<M, TDateTime>)
                    rec.*member = table.GetDateTime(row, col);
                else
                    rec.*member = table.GetU(row, col).toByteArray();
            },
            f.member);
    }
    return true;
}

// Comma-separated list of every simple field, declaration order ("ID," first when withID).
template <class T> QString SimpleFieldsCSV(bool withID) {
    QString s = withID ? QStringLiteral("ID") : QString();
    for (const auto& f : T::fields()) {
        if (f.kind == FieldKind::Blob) continue;
        if (!s.isEmpty()) s += u',';
        s += QLatin1String(f.name);
    }
    return s;
}

// Sets every TCreateTime (when adding) and TModTime field to the stamp.
template <class T> void StampTimes(T& rec, qint64 stamp, bool adding) {
    for (const auto& f : T::fields()) {
        if (!(f.kind == FieldKind::ModTime || (adding && f.kind == FieldKind::CreateTime))) continue;
        if (auto m = std::get_if<qint64 T::*>(&f.member)) rec.*(*m) = stamp;
    }
}

template <class T> bool HasTimeFields() {
    for (const auto& f : T::fields())
        if (f.kind == FieldKind::ModTime || f.kind == FieldKind::CreateTime) return true;
    return false;
}

} // namespace RecordJson
