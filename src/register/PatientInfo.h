#pragma once
// The patient information page's text: who the patient is, where they were referred from and by
// whom, the diagnoses, what the dispensary recorded, the treatment's result and every drug line.
#include <QHash>
#include <QString>
#include <optional>
#include <vector>

#include "model/DateTime.h"
#include "model/uData.h"
#include "register/RecordCard.h"

struct DrugLineInfo {
    TDateTime dateNazn, dateOkon, dateVipis;
    QString drug, dosage, comment;
    qint64 count = 0;
};

// One change of the record as the server's history keeps it.
struct RecordHistoryRow {
    QString action;                   // "update", "delete", "restore"
    QString login;                    // the account that made it
    qint64 organisation = 0;          // the account's organisation, 0 for region-wide accounts
    QString changedAt;                // local time, "YYYY-MM-DDTHH:MM:SS"
    std::optional<TSQLRecs> previous; // the row before the change (none when unreadable)
};

// What the history's IDs are called, to show them as the card does.
struct HistoryNames {
    QHash<qint64, QString> organisations, doctors, podtv, naprav;
    QHash<qint64, TSQLDiagnose> diagnoses;
};

// A field of the card a change touched, in words: "12" → "14".
struct HistoryFieldChange {
    QString caption, before, after;
};
struct HistoryEntry {
    QString when; // "dd.MM.yyyy HH:mm"
    QString who;  // the login, with the organisation's name when it has one
    QString action;
    std::vector<HistoryFieldChange> changes; // updates only
};

// The changes, newest first: rows are oldest first, each row's previous values against the next
// row's (the current record's for the last). Updates that touched no field the card shows (the
// drug lines' summary dates) are left out.
std::vector<HistoryEntry> HistoryEntries(const std::vector<RecordHistoryRow>& rows, const TSQLRecs& current,
                                         const HistoryNames& names);

// What the text is made of, read for the record of the list's current row.
struct PatientInfo {
    TSQLRecs rec;
    QString organisation; // the record's MO name
    QString vrachMO, vrachKOD;
    CardDiagnoses diagnoses;
    QString podtv, naprav;
    std::vector<DrugLineInfo> lines; // in the server's order
    // Absent when the server keeps no history or does not show it to this account.
    std::optional<std::vector<RecordHistoryRow>> history;
    QString historyFailure; // the history could not be read for another reason
    HistoryNames historyNames;
};

// The page's text as HTML: headed sections, a line per fact, "—" for what is not recorded,
// every text escaped; "История изменений" last, when the server offers it.
QString PatientInfoHtml(const PatientInfo& info);
