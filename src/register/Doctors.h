#pragma once
// The doctors directory without the window: a doctor added only when no identical row exists,
// the directory's list and columns, and the look-ups behind its edit and delete. Every call
// tells a server that could not answer from "nothing found".
#include <QString>
#include <vector>

#include "model/Result.h"
#include "register/GridColumns.h"
#include "register/uClientAppSQL.h"

class TSQLHttpClient;

// What the directory page edits of a doctor; the organisation goes beside it.
struct DoctorFields {
    QString fam, im, ot, spec;
    friend bool operator==(const DoctorFields&, const DoctorFields&) = default;
};

// Adds the doctor unless a Vrach row with these five values exists ("mo = ? and fam = ? and
// im = ? and ot = ? and spec = ?", compared by the server as it compares text). True: added;
// false: an identical row is there and nothing was sent. An error when the look-up failed or
// the add was refused; when its answer was lost the error says the add may have happened.
Result<bool> AddDoctorIfAbsent(TSQLHttpClient& client, qint64 mo, const QString& fam, const QString& im,
                               const QString& ot, const QString& spec);

// The directory: the doctors of organisation mo, or of every organisation (mo <= 0) with the
// organisation's name in MOName; ordered by name as the lists read.
QString DoctorDirectorySQL(qint64 mo);
const std::vector<GridColumn>& DoctorDirectoryColumns(bool withOrganisation);

// The ID of another row (not exceptId) with the same organisation and texts, 0 when none.
Result<qint64> FindIdenticalDoctor(const SQLListQuery& query, qint64 mo, const DoctorFields& d,
                                   qint64 exceptId = 0);
// Rewrites the doctor's organisation and texts.
Result<void> UpdateDoctor(TSQLHttpClient& client, qint64 id, qint64 mo, const DoctorFields& d);
// How many register records name the doctor as referring (VrachMO) or receiving (VrachKOD) one.
Result<qint64> DoctorUseCount(const SQLListQuery& query, qint64 id);
Result<void> DeleteDoctor(TSQLHttpClient& client, qint64 id);
