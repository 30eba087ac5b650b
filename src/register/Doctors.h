#pragma once
// The doctors directory without the window: the directory's list and columns, and the look-ups
// behind its edit and delete (the writes are the register store's). Every call tells a server
// that could not answer from "nothing found".
#include <QString>
#include <vector>

#include "model/Result.h"
#include "register/GridColumns.h"
#include "register/uClientAppSQL.h"

// What the directory page edits of a doctor; the organisation goes beside it.
struct DoctorFields {
    QString fam, im, ot, spec;
    friend bool operator==(const DoctorFields&, const DoctorFields&) = default;
};

// The directory: the doctors of organisation mo, or of every organisation (mo <= 0) with the
// organisation's name in MOName; ordered by name as the lists read.
QString DoctorDirectorySQL(qint64 mo);
const std::vector<GridColumn>& DoctorDirectoryColumns(bool withOrganisation);

// The ID of another row (not exceptId) with the same organisation and texts, 0 when none.
Result<qint64> FindIdenticalDoctor(const SQLListQuery& query, qint64 mo, const DoctorFields& d,
                                   qint64 exceptId = 0);
// How many register records name the doctor as referring (VrachMO) or receiving (VrachKOD) one.
Result<qint64> DoctorUseCount(const SQLListQuery& query, qint64 id);
