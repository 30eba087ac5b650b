#pragma once
// Putting back a deleted register record with its drug lines, as the server's history kept it
// (orvista-server's RestoreRecord, for the Admin group). A server without history (the reference
// one) refuses it like any unknown method.
#include "model/Result.h"

class TSQLHttpClient;

struct RestoredRecord {
    qint64 id = 0;
    int lines = 0; // drug lines put back on the record
};

// The record and how many lines came back; otherwise why not, in the user's words: the server's
// reason (no deletion in the history, the ID taken, no rights), or that the outcome is unknown
// when the answer was lost.
Result<RestoredRecord> RestoreDeletedRecord(TSQLHttpClient& client, qint64 id);
