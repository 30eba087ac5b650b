#pragma once
// The register server without its HTTP front: one request in, one answer out, exactly as the
// mORMot 1.18 server answers (URIs, rights, status codes, bodies).
#include <QString>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "JsonWriter.h"
#include "Sessions.h"
#include "Store.h"

struct HttpRequest {
    std::string method; // as sent: GET, POST, PUT, DELETE, LOCK …
    std::string target; // request target as sent, with its leading '/' and query
    std::string body;
};

struct HttpResponse {
    int status = 200;
    std::string body;
    JsonBuffer large; // used instead of body when not empty (list answers)
    std::string contentType = "application/json; charset=UTF-8";
    std::string location; // set on 201
    std::string table;    // for the request log only
};

struct ServerOptions {
    bool compactLists = false; // the reference's NoAJAXJSON
    QString serverName = QStringLiteral("orvista-server");
};

class ServerCore {
public:
    ServerCore(std::unique_ptr<Store> store, ServerOptions options);
    ~ServerCore();

    HttpResponse handle(const HttpRequest& request);

    Store& store() { return *m_store; }
    Sessions& sessions() { return m_sessions; }

private:
    struct Ctx;
    HttpResponse route(Ctx& ctx);
    HttpResponse auth(Ctx& ctx);
    HttpResponse timestamp(Ctx& ctx);
    HttpResponse rootSql(Ctx& ctx);
    HttpResponse tableRequest(Ctx& ctx, int tableIndex);
    HttpResponse recordRequest(Ctx& ctx, int tableIndex, long long id);
    HttpResponse listTable(Ctx& ctx, int tableIndex);
    HttpResponse addRecord(Ctx& ctx, int tableIndex);
    HttpResponse updateRecord(Ctx& ctx, int tableIndex, long long id);
    HttpResponse deleteRecord(Ctx& ctx, int tableIndex, long long id);
    HttpResponse deleteWhere(Ctx& ctx, int tableIndex);
    HttpResponse updateFieldWhere(Ctx& ctx, int tableIndex);
    HttpResponse blobField(Ctx& ctx, int tableIndex, long long id, int column);
    HttpResponse batch(Ctx& ctx, int tableIndex);
    // Runs a client SELECT (or, with reSQL, any statement) and answers with the list JSON.
    HttpResponse runClientSql(Ctx& ctx, const std::string& sql);
    HttpResponse executeSql(Ctx& ctx, const std::string& sql);

    std::unique_ptr<Store> m_store;
    ServerOptions m_options;
    Sessions m_sessions;
    std::atomic<long long> m_requests{0};
    qint64 m_started;
};

HttpResponse ErrorResponse(int status, const char* text = nullptr);
// Writes the rows of stmt as a list answer; false (out undefined) when a step fails.
bool WriteList(sqlite3_stmt* stmt, bool compact, JsonBuffer& out);
