/*
 * Builds a batch's JSON as text: each queued command is appended at once, and Body wraps the list
 * when asked. A batch bound to a table names it once around the array; otherwise each verb carries
 * its own table.
 */
#include "Batch.h"

#include "RestClient.h"

TSQLRestBatch::TSQLRestBatch(TSQLHttpClient* client, const QString& table, int automaticTransactionPerRow)
    : m_client(client), m_table(table), m_perRow(automaticTransactionPerRow) {}

bool TSQLRestBatch::fits(const char* table) const {
    return m_table.isEmpty() || m_table.compare(QLatin1String(table), Qt::CaseInsensitive) == 0;
}

qint64 TSQLRestBatch::serverTimestamp() const {
    return m_client ? m_client->ServerTimestamp() : 0;
}

int TSQLRestBatch::addCommand(const char* verb, const char* table, const QByteArray& json) {
    if (!m_commands.isEmpty()) m_commands += ',';
    m_commands += '"';
    m_commands += verb;
    // Deleting ID 5 from MO appends "DELETE@MO",5 in an unbound batch and "DELETE",5 in one bound
    // to MO.
    if (m_table.isEmpty()) {
        m_commands += '@';
        m_commands += table;
    }
    m_commands += "\",";
    m_commands += json;
    // The count before the increment is the command's zero-based index; the
    // automaticTransactionPerRow item that Body puts in front is not counted.
    return m_count++;
}

int TSQLRestBatch::Delete(const QString& table, qint64 id) {
    if (!fits(table.toLatin1().constData()) || id <= 0) return -1;
    return addCommand("DELETE", table.toLatin1().constData(), QByteArray::number(id));
}

QByteArray TSQLRestBatch::Url(const QByteArray& root) const {
    return m_table.isEmpty() ? root + "/Batch" : root + '/' + m_table.toUtf8() + "/Batch";
}

QByteArray TSQLRestBatch::Body() const {
    QByteArray items;
    if (m_perRow > 0) items = "\"automaticTransactionPerRow\"," + QByteArray::number(m_perRow);
    if (!m_commands.isEmpty()) {
        if (!items.isEmpty()) items += ',';
        items += m_commands;
    }
    if (m_table.isEmpty()) return '[' + items + ']';
    return "{\"" + m_table.toUtf8() + "\":[" + items + "]}";
}
