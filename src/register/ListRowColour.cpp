#include "ListRowColour.h"

#include <cmath>

#include "data/orm/SQLTable.h"
#include "model/uClientAppConst.h"

namespace {
// Positions in the list SELECT (RegisterListBase).
enum ListColumn {
    colDateMO = 9,
    colDateKOD = 10,
    colMO = 13,
    colMOCreator = 14,
    colDateLSLastNazn = 15,
    colStatus = 17
};

RGBColour pick(bool selected, RGBColour onSelected, RGBColour other) {
    return selected ? onSelected : other;
}

// Whole days between the referral and today, either way round.
bool overdue(TDateTime dateMO, QDate today) {
    const double days = std::fabs(TDateTime::fromDate(today).days() - dateMO.days());
    return std::floor(days) > 30;
}
} // namespace

ListRowValues ListRowValuesAt(const TSQLTableJSON* table, int row) {
    ListRowValues v;
    if (!table) return v;
    v.dateMO = table->GetDateTime(row, colDateMO);
    v.dateKOD = table->GetDateTime(row, colDateKOD);
    v.mo = table->GetAsInteger(row, colMO);
    v.moCreator = table->GetAsInteger(row, colMOCreator);
    v.dateLSLastNazn = table->GetDateTime(row, colDateLSLastNazn);
    v.status = table->GetAsInteger(row, colStatus);
    return v;
}

RowBackground ListRowColour(const ListRowValues& v, int row, bool selected, QDate today) {
    if (v.status == 1) return pick(selected, {228, 120, 51}, {244, 164, 96});
    if (v.status == 2) return pick(selected, {105, 105, 105}, {128, 128, 128});
    if (v.dateLSLastNazn.isSet()) return pick(selected, {200, 100, 200}, {250, 150, 250});
    if (v.dateKOD.isSet() && (v.mo == DispensaryMO || v.moCreator == DispensaryMO))
        return pick(selected, {242, 175, 0}, {255, 220, 125});
    if (v.dateKOD.isSet()) return pick(selected, {50, 200, 50}, {100, 250, 100});
    if (overdue(v.dateMO, today)) return pick(selected, {200, 50, 50}, {250, 100, 100});
    if (v.mo == DispensaryMO) return pick(selected, {255, 0, 255}, {255, 128, 192});
    if (selected) return RGBColour{192, 192, 192};
    if (row % 2 == 0) return RGBColour{240, 240, 240};
    return std::nullopt;
}

RowBackground PrescriptionRowColour(TDateTime dateOkon, bool selected) {
    if (!dateOkon.isSet()) return std::nullopt;
    return pick(selected, {200, 50, 50}, {250, 100, 100});
}
