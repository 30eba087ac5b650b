// BatchSend: {"Table":[…]} at root/Table/Batch or […] with "VERB@Table" at root/Batch. Every
// command is read and its right checked before anything is written; the whole batch then runs
// in one transaction, so a failing row leaves nothing of the batch behind.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "JsonWriter.h"
#include "Records.h"
#include "RequestContext.h"
#include "ServerCore.h"
#include "TextCheck.h"
#include "WriteGuard.h"
#include "model/Model.h"

namespace orvista::server {

namespace {

enum class Command { Post, Simple, Put, Delete };

struct BatchRow {
    Command command;
    int table;
    RecordFields fields;
    bool fieldsOk = true; // a row the server reports as failed (0 or 304) without aborting
    long long id = 0;
};

const char* sqliteCodeName(int code) {
    switch (code) {
    case SQLITE_ERROR:
        return "secERROR";
    case SQLITE_INTERNAL:
        return "secINTERNAL";
    case SQLITE_PERM:
        return "secPERM";
    case SQLITE_ABORT:
        return "secABORT";
    case SQLITE_BUSY:
        return "secBUSY";
    case SQLITE_LOCKED:
        return "secLOCKED";
    case SQLITE_NOMEM:
        return "secNOMEM";
    case SQLITE_READONLY:
        return "secREADONLY";
    case SQLITE_IOERR:
        return "secIOERR";
    case SQLITE_CORRUPT:
        return "secCORRUPT";
    case SQLITE_FULL:
        return "secFULL";
    case SQLITE_CANTOPEN:
        return "secCANTOPEN";
    case SQLITE_CONSTRAINT:
        return "secCONSTRAINT";
    case SQLITE_MISMATCH:
        return "secMISMATCH";
    case SQLITE_RANGE:
        return "secRANGE";
    default:
        return "secERROR";
    }
}

std::string batchFailureBody(const QString& table, const SqlError& e) {
    const std::string name = sqliteCodeName(e.code) + 3; // "secCONSTRAINT" -> "CONSTRAINT"
    const std::string msg = "Error SQLITE_" + name + " (" + std::to_string(e.code) + ") [Step] using " +
                            sqlite3_libversion() + " - " + e.message +
                            ", extended_errcode=" + std::to_string(e.extendedCode);
    std::string b = "{\r\n\"errorCode\":500,\r\n\"error\":\r\n{\"msg\":";
    Json::appendString(b, "did break TSQL" + table.toStdString() + " BATCH process");
    b += ",\"ESQLite3Exception\":{\r\n\t\"ClassName\":\"ESQLite3Exception\",\r\n\t\"Address\":\"0\","
         "\r\n\t\"ErrorCode\": ";
    b += std::to_string(e.code);
    b += ",\r\n\t\"SQLite3ErrorCode\": \"";
    b += sqliteCodeName(e.code);
    b += "\",\r\n\t\"Message\": ";
    Json::appendString(b, msg);
    b += "\r\n}}\r\n}";
    return b;
}

// Uppercase command name with an optional "@Table".
bool readCommand(const QString& text, int defaultTable, Command& command, int& table) {
    const qsizetype at = text.indexOf(QLatin1Char('@'));
    const QString verb = at < 0 ? text : text.left(at);
    table = defaultTable;
    if (at >= 0) table = ModelTableIndex(QStringView(text).mid(at + 1));
    if (table < 0) return false;
    if (verb == QLatin1String("POST"))
        command = Command::Post;
    else if (verb == QLatin1String("SIMPLE"))
        command = Command::Simple;
    else if (verb == QLatin1String("PUT"))
        command = Command::Put;
    else if (verb == QLatin1String("DELETE"))
        command = Command::Delete;
    else
        return false;
    return true;
}

} // namespace

HttpResponse ServerCore::batch(Ctx& ctx, int tableIndex) {
    if (!JsonTextIsClean(ctx.req.body)) return ErrorResponse(400);
    QJsonParseError pe;
    // Parsed in place: the document keeps its own copy of what it needs.
    const QJsonDocument doc = QJsonDocument::fromJson(
        QByteArray::fromRawData(ctx.req.body.data(), qsizetype(ctx.req.body.size())), &pe);
    if (pe.error != QJsonParseError::NoError) return ErrorResponse(400);
    QJsonArray items;
    if (tableIndex >= 0) {
        // The iterator must point into an object that outlives it.
        const QJsonObject object = doc.object();
        if (!doc.isObject() || object.size() != 1) return ErrorResponse(400);
        const auto it = object.begin();
        if (ModelTableIndex(it.key()) != tableIndex || !it.value().isArray()) return ErrorResponse(400);
        items = it.value().toArray();
    } else {
        if (!doc.isArray()) return ErrorResponse(400);
        items = doc.array();
    }

    const AccessRights& rights = ctx.session->rights;
    const auto& tables = ModelTables();
    std::vector<BatchRow> rows;
    qsizetype k = 0;
    // Header items: the transaction size is accepted but the whole batch is one transaction.
    while (k + 1 < items.size() && items.at(k).isString() &&
           (items.at(k).toString() == QLatin1String("automaticTransactionPerRow") ||
            items.at(k).toString() == QLatin1String("options")) &&
           items.at(k + 1).isDouble())
        k += 2;
    while (k < items.size()) {
        if (!items.at(k).isString() || k + 1 >= items.size()) return ErrorResponse(400);
        BatchRow row;
        if (!readCommand(items.at(k).toString(), tableIndex, row.command, row.table))
            return ErrorResponse(400);
        const QJsonValue arg = items.at(k + 1);
        k += 2;
        const TableDesc& table = tables[size_t(row.table)];
        switch (row.command) {
        case Command::Post:
            if (!arg.isObject()) return ErrorResponse(400);
            row.fieldsOk = ParseRecordObject(table, arg.toObject(), row.fields);
            break;
        case Command::Simple:
            if (!arg.isArray()) return ErrorResponse(400);
            row.fieldsOk = ParseSimpleArray(table, arg.toArray(), row.fields);
            break;
        case Command::Put: {
            if (!arg.isObject()) return ErrorResponse(400);
            row.fieldsOk = ParseRecordObject(table, arg.toObject(), row.fields);
            if (row.fieldsOk && !row.fields.id) return ErrorResponse(400);
            if (row.fields.id) row.id = *row.fields.id;
            row.fields.id.reset();
            break;
        }
        case Command::Delete:
            if (!ReadJsonId(arg, row.id)) return ErrorResponse(400);
            break;
        }
        const Verb verb = row.command == Command::Put      ? Verb::Put
                          : row.command == Command::Delete ? Verb::Delete
                                                           : Verb::Post;
        if (!rights.can(verb, row.table)) return ErrorResponse(403);
        // As for a single add: only the Admin group forces an ID.
        if (row.command == Command::Post && row.fields.id && !rights.has(reSQL)) return ErrorResponse(403);
        const WriteVerb what = row.command == Command::Put      ? WriteVerb::Change
                               : row.command == Command::Delete ? WriteVerb::Delete
                                                                : WriteVerb::Add;
        if (const Refusal r = RefuseTableWrite(ctx.session->writer, row.table, what))
            return ErrorResponse(403, r->c_str());
        rows.push_back(std::move(row));
    }

    std::vector<long long> results;
    const WriterAccount& writer = ctx.session->writer;
    std::optional<HttpResponse> refusal;
    SqlError err;
    int failedTable = -1;
    Connection* used = nullptr;
    const WriteResult ok = runWrite(ctx, "batch", [&](Connection& c) {
        used = &c;
        StatementCache statements(c); // rows of one shape share one prepared statement
        for (BatchRow& row : rows) {
            const TableDesc& table = tables[size_t(row.table)];
            failedTable = row.table;
            switch (row.command) {
            case Command::Post:
            case Command::Simple: {
                long long id = 0;
                // One refused row and nothing of the batch stays.
                if (row.fieldsOk && Refused(RefuseAdd(c, writer, row.table, row.fields), refusal))
                    return false;
                if (row.fieldsOk && !InsertRecord(c, table, row.fields, id, err, &statements)) return false;
                results.push_back(id);
                break;
            }
            case Command::Put: {
                bool changed = false;
                if (row.fieldsOk && Refused(RefuseChange(c, writer, row.table, row.id, row.fields), refusal))
                    return false;
                if (row.fieldsOk && !UpdateRecord(c, table, row.id, row.fields, changed, err, &statements))
                    return false;
                results.push_back(row.fieldsOk ? 200 : 304);
                break;
            }
            case Command::Delete: {
                bool existed = false;
                if (Refused(RefuseDelete(c, writer, row.table, row.id), refusal)) return false;
                if (!DeleteRecord(c, row.table, row.id, existed, err)) return false;
                results.push_back(200);
                break;
            }
            }
        }
        return true;
    });
    if (refusal) return std::move(*refusal);
    if (ok == WriteResult::TimedOut) return ErrorResponse(408);
    if (ok != WriteResult::Done) {
        HttpResponse r;
        r.status = 500;
        if (err.code == 0 && used) err = LastSqlError(*used);
        if (ok == WriteResult::DiskFull && err.code != SQLITE_FULL) // the row went in, the commit did not
            err = {SQLITE_FULL, SQLITE_FULL, sqlite3_errstr(SQLITE_FULL)};
        r.body = batchFailureBody(failedTable >= 0 ? tables[size_t(failedTable)].name : QString(), err);
        return r;
    }
    HttpResponse r;
    bool allOk = !results.empty();
    for (long long v : results)
        allOk = allOk && v == 200;
    if (allOk) {
        r.body = "[\"OK\"]";
        return r;
    }
    r.body.push_back('[');
    for (size_t i = 0; i < results.size(); ++i) {
        if (i) r.body += ',';
        r.body += std::to_string(results[i]);
    }
    r.body += ']';
    return r;
}

} // namespace orvista::server
