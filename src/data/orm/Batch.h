#pragma once
// TSQLRestBatch: adds, updates and deletes queued on the client and sent in one request.
// With a table: `{"Recs":["automaticTransactionPerRow",100,"SIMPLE",[…],"PUT",{…}]}` to
// root/Recs/Batch; without: `["POST@MO",{…},…]` to root/Batch.
#include <QByteArray>
#include <QString>

#include "RecordJson.h"

class TSQLHttpClient;

class TSQLRestBatch {
  public:
    // table empty: commands name their table. automaticTransactionPerRow 0: no header item.
    TSQLRestBatch(TSQLHttpClient* client, const QString& table, int automaticTransactionPerRow = 0);

    // Queues an add; Created/Modified are stamped from the client's server clock. Returns the
    // command's index in the batch, -1 when the record's table does not fit the batch.
    template <class T> int Add(T& rec, bool sendData = true, bool forceID = false) {
        if (!fits(T::TableName)) return -1;
        stamp(rec, true);
        if (!sendData) return addCommand("POST", T::TableName, "{}");
        if (forceID)
            return addCommand("POST", T::TableName, RecordJson::Write(rec, RecordJson::Mode::AddWithID));
        return addCommand("SIMPLE", T::TableName, RecordJson::Write(rec, RecordJson::Mode::Simple));
    }
    // Queues an update of every field (the ID is required).
    template <class T> int Update(T& rec) {
        if (!fits(T::TableName) || rec.ID <= 0) return -1;
        stamp(rec, false);
        return addCommand("PUT", T::TableName, RecordJson::Write(rec, RecordJson::Mode::BatchUpdate));
    }
    int Delete(const QString& table, qint64 id);

    int Count() const { return m_count; }
    const QString& Table() const { return m_table; }
    // The request target (without the leading '/') and body.
    QByteArray Url(const QByteArray& root) const;
    QByteArray Body() const;

  private:
    bool fits(const char* table) const;
    template <class T> void stamp(T& rec, bool adding);
    int addCommand(const char* verb, const char* table, const QByteArray& json);
    qint64 serverTimestamp() const;

    TSQLHttpClient* m_client;
    QString m_table;
    int m_perRow;
    int m_count = 0;
    QByteArray m_commands;
};

template <class T> void TSQLRestBatch::stamp(T& rec, bool adding) {
    if (RecordJson::HasTimeFields<T>()) RecordJson::StampTimes(rec, serverTimestamp(), adding);
}
