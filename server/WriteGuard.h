#pragma once
// Every write of a client checked against the register's write rights (model/WriteRights.h): by
// table before anything is read, then row by row on the connection the write runs on, inside its
// transaction, so that what is checked is what is written.
#include <optional>
#include <string>

#include "Records.h"
#include "ServerCore.h"
#include "model/WriteRights.h"

namespace orvista::server {

// Why a write is refused, in the words the window shows; nullopt: allowed.
using Refusal = std::optional<std::string>;

// Whether the account may do this at all to the table.
Refusal RefuseTableWrite(const WriterAccount& a, int tableIndex, WriteVerb verb);
// An add; for an organisation's own record it stamps MOCreator when the client left it out.
Refusal RefuseAdd(Connection& c, const WriterAccount& a, int tableIndex, RecordFields& fields);
// A change of row id to fields; only the columns whose value changes are judged, so a client
// sending the whole row back changes what it may and keeps the rest.
Refusal RefuseChange(Connection& c, const WriterAccount& a, int tableIndex, long long id,
                     const RecordFields& fields);
Refusal RefuseDelete(Connection& c, const WriterAccount& a, int tableIndex, long long id);
// Many rows by one condition (UPDATE/DELETE by where).
Refusal RefuseWriteByCondition(const WriterAccount& a);
// A client statement that writes.
Refusal RefuseSqlWrite(const WriterAccount& a);

// The 403 of a refusal kept in answer; true when refused.
bool Refused(const Refusal& r, std::optional<HttpResponse>& answer);

} // namespace orvista::server
