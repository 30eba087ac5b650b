/*
 * Turns a row of a shown table into its record: the row's "id" cell is parsed and the record with
 * that ID is retrieved from the server, the template argument deciding the type.
 */
#include "GetCurrent.h"

#include "data/orm/RestClient.h"

namespace {

template <class T>
Result<std::unique_ptr<T>> loadById(TSQLHttpClient& client, const TSQLTableJSON* table, int row) {
    // A null table gives an empty text, which fails the parse below and ends in the same error as
    // a bad cell.
    const QString text = table ? table->GetString(row, u"id") : QString();
    bool ok = false;
    const qint64 id = text.trimmed().toLongLong(&ok);
    if (!ok) return Error{QStringLiteral("'%1' is not a valid integer value").arg(text)};
    auto rec = std::make_unique<T>();
    client.Retrieve(id, *rec); // not found: an empty record with ID 0
    return rec;
}

} // namespace

Result<std::unique_ptr<TSQLRecs>> GetCurrentRecs(TSQLHttpClient& client, const TSQLTableJSON* listTable,
                                                 int row) {
    return loadById<TSQLRecs>(client, listTable, row);
}

Result<std::unique_ptr<TSQLRecsLS>> GetCurrentRecsLS(TSQLHttpClient& client, bool nazn, int row,
                                                     const TSQLTableJSON* naznTable,
                                                     const TSQLTableJSON* vipisTable) {
    return loadById<TSQLRecsLS>(client, nazn ? naznTable : vipisTable, row);
}
