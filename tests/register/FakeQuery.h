#pragma once
// A stand-in for the server's list query: answers each statement with the table of the first
// rule whose key the statement contains (an empty table when none does), keeps what was asked,
// and fails every statement when told to.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <vector>

#include "data/orm/SQLTable.h"
#include "register/uClientAppSQL.h"

struct FakeTable {
    QStringList fields;
    std::vector<QJsonArray> rows;
};

inline std::unique_ptr<TSQLTableJSON> MakeTable(const FakeTable& t) {
    QJsonArray values;
    for (const QString& f : t.fields)
        values.append(f);
    for (const QJsonArray& r : t.rows)
        for (const QJsonValue& v : r)
            values.append(v);
    const QJsonObject o{
        {"fieldCount", int(t.fields.size())}, {"values", values}, {"rowCount", int(t.rows.size())}};
    return TSQLTableJSON::Parse(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

struct FakeQuery {
    std::vector<std::pair<QString, FakeTable>> answers; // statement part → table
    bool fail = false;
    QStringList asked;

    SQLListQuery query() {
        return [this](const QString& sql) -> Result<std::unique_ptr<TSQLTableJSON>> {
            asked << sql;
            if (fail) return Error{QStringLiteral("127.0.0.1:8068: HTTP 500 the register is locked")};
            for (const auto& [key, table] : answers)
                if (sql.contains(key, Qt::CaseInsensitive)) return MakeTable(table);
            return MakeTable(FakeTable{{QStringLiteral("ID")}, {}});
        };
    }
};
