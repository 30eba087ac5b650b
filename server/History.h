#pragma once
// The history of the register's rows: every update and delete of a record (Recs), a drug line
// (RecsLS), a doctor (Vrach) or a setting (Options) keeps the row as it was in the table History,
// with who changed it, when and through which way of writing.
//
// The rows are written by SQLite triggers on the server's own tables, not by the handlers: a
// trigger runs inside the statement that changes the row, so the history is in the same
// transaction as the change (a batch or a REST transaction keeps both or neither) and no way of
// writing can leave it out, the Admin group's own SQL and the updates a delete makes to the rows
// referring to it included. Who writes comes from an SQL function of the connection that the
// server sets before every write (Connection::historyWriter): a client can neither call it nor
// write a table it reads. The authorizer (Store.cpp) lets nothing but these triggers and the
// server's restore write History, and refuses a client's statement that would drop, rename or
// wrap a table whose history is kept, or switch off the triggers a REPLACE needs. Adds keep no
// history: there is no trigger on INSERT, so the batch insert costs what it did.
#include <QString>

#include <string>

#include "Store.h"

namespace orvista::server {

inline constexpr const char* kHistoryTable = "History";

// The table of that name: History itself.
bool IsHistoryTableName(const char* name);
// A table whose updates and deletes are kept.
bool IsHistoryKeptTable(const char* name);
// One of the history's own triggers (by exact name).
bool IsHistoryTrigger(const char* name);
// A name in the history's own name space ("History…"), which no client may give a trigger or view.
bool IsHistoryName(const char* name);
// A function only the history's triggers call.
bool IsHistoryTriggerFunction(const char* name);

// Registers, on c's SQLite connection, the function through which the triggers read
// c.historyWriter, and the recursive triggers a REPLACE needs to report the rows it deletes.
bool PrepareHistoryConnection(Connection& c);
// Creates History, its index and the triggers where they are missing or differ from the model's
// columns now.
bool InstallHistory(Store& store, Connection& c, QString* error);

// Local time now as ChangedAt holds it.
std::string HistoryTimeNow();

// Puts back record id of Recs as its last "delete" history row had it (same ID), the drug lines
// whose last deletion left them on that record and that do not exist now, and reattaches the
// lines its deletion detached (Source set to 0 and not moved since); "restore" history rows are
// written for what is put back. Runs inside the caller's write transaction with c.historyWriter
// set. status: 200 (lines = the lines put back), 404 no deletion of it in the history, 409 the
// record exists, 500 SQLite failed (reason in Russian throughout).
struct RestoreOutcome {
    int status = 500;
    std::string reason;
    int lines = 0;
};
RestoreOutcome RestoreDeletedRecord(Connection& c, long long id);

} // namespace orvista::server
