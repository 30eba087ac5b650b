#pragma once
// The register's server work: the lists the card picks from, the record and what it refers to,
// storing and deleting it, its drug lines and the doctors directory. Every call says why it
// failed; nothing is taken as "none" when the server did not answer. The rest of register/ is
// rules and statements.
#include <QStringList>

#include "model/Result.h"
#include "model/uData.h"
#include "register/Doctors.h"
#include "register/DrugLines.h"
#include "register/PatientInfo.h"
#include "register/RecordCard.h"
#include "register/uClientAppSQL.h"

class TSQLHttpClient;

// Why a write failed, in the user's words; a write whose answer was lost is said to be unknown,
// so that it is checked before it is made again; a write the server refuses for want of rights
// says which right, in the server's words ("Нет прав на изменение …"). `what` reads after
// "Не удалось ".
Error WriteFailure(TSQLHttpClient& client, const QString& what);

// Every organisation, sorted by name (names may repeat: each keeps its ID).
Result<IdList> ReadOrganisations(const SQLListQuery& query);
// The doctors of an organisation, in the server's order, by their display names.
Result<IdList> ReadDoctors(const SQLListQuery& query, qint64 mo);
// A doctor's display name; empty when no row has the ID.
Result<QString> ReadDoctorName(const SQLListQuery& query, qint64 id);
// The Diagnose rows the record's two diagnoses name (absent when the ID names none).
Result<CardDiagnoses> ReadDiagnoses(const SQLListQuery& query, const TSQLRecs& rec);

struct DrugLinePresence {
    bool prescriptions = false; // lines without an issue date
    bool issues = false;        // lines with one
};
Result<DrugLinePresence> ReadDrugLinePresence(const SQLListQuery& query, qint64 recordId);

// A refused add or change: the heading, then why in the user's words: a write whose answer was
// lost is said to be unconfirmed, one refused for want of rights says so (the client's
// LastRightsRefusal), anything else gives the client's reason.
QString RecordWriteFailureText(const QString& heading, const QString& rightsRefusal, const QString& reason,
                               bool outcomeUnknown);

// The record with this ID; an error also when the server no longer holds it.
Result<TSQLRecs> ReadRecord(TSQLHttpClient& client, qint64 id);
// The record with the version the server gives it (empty from a server without conditional
// writes), to write it back only while nobody else has.
struct VersionedRecord {
    TSQLRecs rec;
    QByteArray version;
};
Result<VersionedRecord> ReadRecordVersioned(TSQLHttpClient& client, qint64 id);
// Adds the record; its new ID.
Result<qint64> AddRecord(TSQLHttpClient& client, TSQLRecs rec);
// Writes every simple field of the record. With a version, only while the stored row still has
// it: a row another desk changed since fails with RecordChangedMeanwhile and nothing written.
Result<void> UpdateRecord(TSQLHttpClient& client, TSQLRecs rec, const QByteArray& ifVersion = {});
inline constexpr int RecordChangedMeanwhile = 412;
// The server's "blob" method for the record first (its answer is not needed), then the record.
Result<void> DeleteRecord(TSQLHttpClient& client, qint64 id);

// Everything the patient information page shows about the record.
Result<PatientInfo> ReadPatientInfo(TSQLHttpClient& client, const SQLListQuery& query, qint64 id);

// ---- deleted records (servers that keep a history)

struct DeletedRecord {
    qint64 id = 0;
    QString name, snils; // as the record was
    QString deletedAt;   // local time, "YYYY-MM-DDTHH:MM:SS"
    QString login;       // who deleted it
};
// The register's records deleted and not back since, the latest deletion first, at most `limit`.
// nullopt when the server keeps no history or does not show it to this account. Restoring one is
// RecordRestore.h's.
Result<std::optional<std::vector<DeletedRecord>>> ReadDeletedRecords(TSQLHttpClient& client, int limit = 50);

// ---- drug lines

Result<TSQLRecsLS> ReadDrugLine(TSQLHttpClient& client, qint64 id);
// Adds the line with all its fields (one write), then moves the record's summary date of its kind
// to the line's date. The line's new ID.
Result<qint64> AddDrugLine(TSQLHttpClient& client, TSQLRecsLS line, LineKind kind);
// Writes every field of the line, then the summary date.
Result<void> UpdateDrugLine(TSQLHttpClient& client, const TSQLRecsLS& line, LineKind kind);
// Deletes the line; when the record has no line of that kind left, empties its summary date.
Result<void> DeleteDrugLine(TSQLHttpClient& client, const SQLListQuery& query, const TSQLRecsLS& line,
                            LineKind kind);

// ---- the doctors directory

// Adds the doctor unless a Vrach row with these five values exists ("mo = ? and fam = ? and
// im = ? and ot = ? and spec = ?", compared by the server as it compares text). True: added;
// false: an identical row is there and nothing was sent. An error when the look-up failed or
// the add was refused; when its answer was lost the error says the add may have happened.
Result<bool> AddDoctorIfAbsent(TSQLHttpClient& client, qint64 mo, const QString& fam, const QString& im,
                               const QString& ot, const QString& spec);

// Rewrites the doctor's organisation and texts.
Result<void> UpdateDoctor(TSQLHttpClient& client, qint64 id, qint64 mo, const DoctorFields& d);
Result<void> DeleteDoctor(TSQLHttpClient& client, qint64 id);
