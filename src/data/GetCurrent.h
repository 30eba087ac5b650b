#pragma once
// The record behind a row of a shown result table, loaded fresh from the server.
#include <memory>

#include "model/Result.h"
#include "model/uData.h"

class TSQLHttpClient;
class TSQLTableJSON;

// Reads the "id" column at data row `row` of listTable and loads that register record; an
// empty record (ID 0) when no row has that ID. An error when the cell is not an integer (row
// outside the table, no "id" column).
Result<std::unique_ptr<TSQLRecs>> GetCurrentRecs(TSQLHttpClient& client, const TSQLTableJSON* listTable,
                                                 int row);
// The same for a drug line: the prescription-line table when nazn, else the issue-line table.
Result<std::unique_ptr<TSQLRecsLS>> GetCurrentRecsLS(TSQLHttpClient& client, bool nazn, int row,
                                                     const TSQLTableJSON* naznTable,
                                                     const TSQLTableJSON* vipisTable);
