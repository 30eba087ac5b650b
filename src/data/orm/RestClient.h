#pragma once
// The register server's REST client (the framework's TSQLHttpClient): handshake and URL
// signing, the ORM operations, batches and the pivot table. Failures are values: ID 0, false,
// nullptr, with LastErrorCode()/LastErrorMessage() telling why (the OS's reason for a lost
// connection). Nothing here throws.
#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "Batch.h"
#include "HttpTransport.h"
#include "InlineParams.h"
#include "RecordJson.h"
#include "SQLTable.h"
#include "model/Result.h"

struct Account;
class QTimer;

// Rows of a result table handed out one record at a time (FillPrepare / FillOne).
template <class T> class TSQLFill {
  public:
    TSQLFill() = default;
    explicit TSQLFill(std::unique_ptr<TSQLTableJSON> table) : m_table(std::move(table)) {}
    bool ok() const { return m_table != nullptr; } // false when the query failed
    int Count() const { return m_table ? m_table->RowCount() : 0; }
    bool FillOne(T& rec) {
        if (!m_table || m_row >= m_table->RowCount()) return false;
        rec = T{};
        return RecordJson::Read(*m_table, ++m_row, rec);
    }
    void FillRewind() { m_row = 0; }
    const TSQLTableJSON* Table() const { return m_table.get(); }

  private:
    std::unique_ptr<TSQLTableJSON> m_table;
    int m_row = 0;
};

class TSQLHttpClient {
  public:
    // Plain HTTP to host:port, model root "root". Nothing is sent until the first call.
    TSQLHttpClient(const QString& host, const QString& port,
                   const ConnectionTimeouts& timeouts = ConnectionTimeouts::Default());
    explicit TSQLHttpClient(std::unique_ptr<HttpTransport> transport);
    ~TSQLHttpClient(); // closes an open session
    TSQLHttpClient(const TSQLHttpClient&) = delete;
    TSQLHttpClient& operator=(const TSQLHttpClient&) = delete;

    // --- clock and session
    // GET root/Timestamp; true only if the server answered with a time stamp.
    bool ServerTimestampSynchronize();
    // The server's clock as a time-log (UTC), for Created/Modified; synchronises on first use.
    qint64 ServerTimestamp();
    // Signs in (handshake of the default authentication), replacing any current session.
    bool SetUser(const QString& logonName, const QString& plainPassword);
    bool SetUserHashed(const QString& logonName, const QByteArray& passwordHashHexa);
    bool SetUser(const Account& account); // the account carries the hash
    void SessionClose();
    bool HasSession() const { return m_sessionId != 0; }
    quint32 SessionID() const { return m_sessionId; }
    qint64 SessionUserID() const { return m_sessionUserId; }
    qint64 SessionGroup() const { return m_sessionGroup; }
    int SessionTimeoutMinutes() const { return m_sessionTimeout; }
    const QString& SessionUserName() const { return m_userName; }

    // --- ORM
    // Load by ID: true and the row, or false with rec.ID == 0. LastRowVersion() then holds the
    // row's version when the server offers conditional writes.
    template <class T> bool Retrieve(qint64 id, T& rec);
    // Load the first row matching a WHERE with "?" markers bound to params.
    template <class T> bool Retrieve(const QString& whereWithParams, const SQLValues& params, T& rec);
    template <class T> TSQLFill<T> FillPrepare(const QString& whereWithParams, const SQLValues& params = {});
    // New ID (also stored in rec.ID), 0 on failure. Created/Modified come from ServerTimestamp().
    template <class T> qint64 Add(T& rec, bool sendData = true, bool forceID = false);
    // fieldsCSV empty: every field; otherwise only those columns (plus Modified). With
    // ifRowVersion the server writes only while the row still has that version; otherwise it
    // answers 412 and writes nothing.
    template <class T>
    bool Update(T& rec, const QString& fieldsCSV = {}, const QByteArray& ifRowVersion = {});
    template <class T> bool Delete(qint64 id) { return Delete(QString::fromLatin1(T::TableName), id); }
    bool Delete(const QString& table, qint64 id);
    // SELECT text → an owned result table, nullptr on failure.
    std::unique_ptr<TSQLTableJSON> ExecuteList(const QString& sql);
    // The same with the reason of a failure: the server, the HTTP status and its message, the
    // transport's reason, or what is wrong with the answer.
    Result<std::unique_ptr<TSQLTableJSON>> Select(const QString& sql);
    // Any other SQL (administrators only); true when the server ran it.
    bool Execute(const QString& sql);
    // A method-based service: <verb> root/<table>/<id>/<method>. Returns the HTTP status
    // (0 when the server could not be reached); the answer body goes to response.
    int CallBack(const QByteArray& verb, const QString& method, const QByteArray& sentData,
                 QByteArray& response, const QString& table = {}, qint64 id = 0);
    // Sends a batch; results gets one entry per command (new ID, 200, 304…). Returns the HTTP
    // status (200 on success). An empty batch sends nothing and answers 200.
    int BatchSend(TSQLRestBatch& batch, std::vector<qint64>& results);

    // --- pivot table (TSQLRecordMany): T has Source and Dest
    template <class T> bool ManyAdd(T& pivot, qint64 sourceID, qint64 destID, bool noDuplicates = false);
    // The pivot row of a (source, dest) pair, the extra WHERE appended with AND.
    template <class T>
    bool ManySelect(qint64 sourceID, qint64 destID, T& pivot, const QString& andWhere = {});
    template <class T> TSQLFill<T> FillMany(qint64 sourceID, const QString& andWhere = {});
    template <class T> std::vector<qint64> DestGet(qint64 sourceID);
    // Dest IDs of the source whose dest row matches destWhere ("LS.Name=?" with params).
    template <class T>
    std::vector<qint64> DestGetJoined(const QString& destWhere, const SQLValues& params, qint64 sourceID,
                                      const QString& destTable);

    // The X-Orvista-Row-Version of the last Retrieve by ID; empty from a server without
    // conditional writes (the reference one).
    const QByteArray& LastRowVersion() const { return m_lastRowVersion; }

    // --- errors of the last call
    int LastErrorCode() const { return m_lastErrorCode; } // HTTP status, 0 = none or not reached
    const QString& LastErrorMessage() const { return m_lastError; }
    // The last request changed data and its answer was lost: it may or may not have been applied.
    bool LastOutcomeUnknown() const { return m_lastOutcomeUnknown; }
    // The last request was refused for want of rights (403, not a failed sign-in): the server's
    // reason ("Нет прав на изменение: …"), or a general one when it gave none in Russian; empty
    // for any other outcome.
    QString LastRightsRefusal() const;

    // --- low level: one (signed when a session is open) request; root/ is prepended to path.
    HttpResponse URI(const QByteArray& method, const QByteArray& path, const QByteArray& body = {});
    const QByteArray& Root() const { return m_root; }
    QString Address() const { return m_transport ? m_transport->Address() : QString(); } // "host:port"

    // Tests: a fixed millisecond tick (the signature nonce is tick >> 8) and client nonce.
    void SetTickSourceForTesting(std::function<quint64()> ticks) { m_ticks = std::move(ticks); }
    void SetClientNonceForTesting(std::function<QByteArray()> nonce) { m_clientNonce = std::move(nonce); }

  private:
    std::unique_ptr<TSQLTableJSON> list(const QString& sql);
    HttpResponse send(const QByteArray& method, const QByteArray& url, const QByteArray& body, bool sign,
                      const QList<QByteArray>& headers = {});
    HttpResponse call(const QByteArray& method, const QByteArray& url, const QByteArray& body,
                      const QList<QByteArray>& headers = {});
    bool signIn(const QString& logonName, const QByteArray& passwordHashHexa);
    bool fail(const HttpResponse& r);
    void clearSession();
    void startKeepAlive();
    quint64 ticks() const;
    qint64 addJson(const QString& table, const QByteArray& json);
    bool updateJson(const QString& table, qint64 id, const QByteArray& json, const QByteArray& ifRowVersion);
    std::vector<qint64> idColumn(const QString& sql);

    std::unique_ptr<HttpTransport> m_transport;
    QByteArray m_root = "root";
    double m_serverOffset = 0; // days, server minus client UTC; 0 = not synchronised
    bool m_syncTried = false;
    quint32 m_sessionId = 0;
    quint32 m_privateKey = 0;
    qint64 m_sessionUserId = 0;
    qint64 m_sessionGroup = 0;
    int m_sessionTimeout = 0;
    QString m_userName;
    QByteArray m_passwordHash; // kept for the one transparent sign-in after expiry
    bool m_renewing = false;
    int m_lastErrorCode = 0;
    QString m_lastError;
    bool m_lastOutcomeUnknown = false;
    QByteArray m_lastRowVersion;
    std::function<quint64()> m_ticks;
    std::function<QByteArray()> m_clientNonce;
    std::unique_ptr<QTimer> m_keepAlive;
};

// ---- templates

template <class T> bool TSQLHttpClient::Retrieve(qint64 id, T& rec) {
    rec.ID = 0;
    m_lastRowVersion.clear();
    if (id <= 0) return false;
    const HttpResponse r = call("GET", QByteArray(T::TableName) + '/' + QByteArray::number(id), {});
    if (r.status != 200) return fail(r);
    m_lastRowVersion = r.rowVersion;
    QString err;
    auto t = TSQLTableJSON::Parse(r.body, &err);
    if (!t || t->RowCount() < 1) {
        m_lastError = err.isEmpty() ? QStringLiteral("no row in the answer") : err;
        return false;
    }
    T fresh;
    RecordJson::Read(*t, 1, fresh);
    rec = fresh;
    return rec.ID != 0;
}

template <class T> bool TSQLHttpClient::Retrieve(const QString& where, const SQLValues& params, T& rec) {
    rec.ID = 0;
    QString w = FormatUTF8(where, {}, params);
    if (!w.contains(QLatin1String(" LIMIT "), Qt::CaseInsensitive)) w += QLatin1String(" LIMIT 1");
    auto t =
        list(SQLFromSelectWhere(QString::fromLatin1(T::TableName), RecordJson::SimpleFieldsCSV<T>(true), w));
    if (!t || t->RowCount() < 1) return false;
    T fresh;
    RecordJson::Read(*t, 1, fresh);
    rec = fresh;
    return rec.ID != 0;
}

template <class T> TSQLFill<T> TSQLHttpClient::FillPrepare(const QString& where, const SQLValues& params) {
    return TSQLFill<T>(
        list(SQLFromSelectWhere(QString::fromLatin1(T::TableName), RecordJson::SimpleFieldsCSV<T>(true),
                                FormatUTF8(where, {}, params))));
}

template <class T> qint64 TSQLHttpClient::Add(T& rec, bool sendData, bool forceID) {
    if (RecordJson::HasTimeFields<T>()) RecordJson::StampTimes(rec, ServerTimestamp(), true);
    QByteArray json;
    if (sendData)
        json = RecordJson::Write(rec, forceID ? RecordJson::Mode::AddWithID : RecordJson::Mode::Add);
    const qint64 id = addJson(QString::fromLatin1(T::TableName), json);
    if (id)
        rec.ID = id;
    else if (!forceID)
        rec.ID = 0;
    return id;
}

template <class T>
bool TSQLHttpClient::Update(T& rec, const QString& fieldsCSV, const QByteArray& ifRowVersion) {
    if (rec.ID <= 0) {
        m_lastErrorCode = 0;
        m_lastError = QStringLiteral("update of a record without ID");
        return false;
    }
    if (RecordJson::HasTimeFields<T>()) RecordJson::StampTimes(rec, ServerTimestamp(), false);
    const QByteArray json = fieldsCSV.isEmpty()
                                ? RecordJson::Write(rec, RecordJson::Mode::UpdateAll)
                                : RecordJson::Write(rec, RecordJson::Mode::UpdateFields,
                                                    fieldsCSV.split(u',', Qt::SkipEmptyParts));
    return updateJson(QString::fromLatin1(T::TableName), rec.ID, json, ifRowVersion);
}

template <class T> bool TSQLHttpClient::ManyAdd(T& pivot, qint64 sourceID, qint64 destID, bool noDuplicates) {
    if (sourceID == 0 || destID == 0) return false;
    if (noDuplicates) {
        const QString sql =
            FormatUTF8(QStringLiteral("SELECT RowID FROM % WHERE Source=:(%): AND Dest=:(%): LIMIT 1"),
                       {T::TableName, sourceID, destID});
        auto t = list(sql);
        if (!t || t->RowCount() > 0) return false;
    }
    pivot.Source = sourceID;
    pivot.Dest = destID;
    return Add(pivot) != 0;
}

template <class T>
bool TSQLHttpClient::ManySelect(qint64 sourceID, qint64 destID, T& pivot, const QString& andWhere) {
    QString where = FormatUTF8(QStringLiteral("Source=:(%): AND Dest=:(%):"), {sourceID, destID});
    if (!andWhere.isEmpty()) where += QLatin1String(" AND ") + andWhere;
    return Retrieve(where, {}, pivot);
}

template <class T> TSQLFill<T> TSQLHttpClient::FillMany(qint64 sourceID, const QString& andWhere) {
    QString where = FormatUTF8(QStringLiteral("Source=:(%):"), {sourceID});
    if (!andWhere.isEmpty()) where += QLatin1String(" AND ") + andWhere;
    return FillPrepare<T>(where);
}

template <class T> std::vector<qint64> TSQLHttpClient::DestGet(qint64 sourceID) {
    return idColumn(
        FormatUTF8(QStringLiteral("SELECT Dest FROM % WHERE Source=:(%):"), {T::TableName, sourceID}));
}

template <class T>
std::vector<qint64> TSQLHttpClient::DestGetJoined(const QString& destWhere, const SQLValues& params,
                                                  qint64 sourceID, const QString& destTable) {
    const QString pivot = QString::fromLatin1(T::TableName);
    return idColumn(FormatUTF8(
        QStringLiteral("SELECT %.RowID FROM %,% WHERE %.Source=:(%): AND %.Dest=%.RowID AND %"),
        {destTable, destTable, pivot, pivot, sourceID, pivot, destTable, FormatUTF8(destWhere, {}, params)}));
}
