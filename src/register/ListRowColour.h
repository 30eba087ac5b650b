#pragma once
// Background colours of the register list and the prescription grid: the rules read a few
// cells of a row and the moment of drawing, nothing else. No widget types: a colour is RGB.
#include <QDate>
#include <optional>

#include "model/DateTime.h"

class TSQLTableJSON;

struct RGBColour {
    int r = 0, g = 0, b = 0;
    friend bool operator==(RGBColour, RGBColour) = default;
};
// nullopt: the grid's own background.
using RowBackground = std::optional<RGBColour>;

// The cells of a list row the colour rules read.
struct ListRowValues {
    TDateTime dateMO;         // column 9, referral
    TDateTime dateKOD;        // column 10, arrival at the dispensary
    qint64 mo = 0;            // column 13
    qint64 moCreator = 0;     // column 14
    TDateTime dateLSLastNazn; // column 15, last prescription
    qint64 status = 0;        // column 17
};

// The row's cells by the list's column positions; a missing table, row or cell reads as 0.
ListRowValues ListRowValuesAt(const TSQLTableJSON* table, int row);

// The list row's background by the eight rules in order: refused, died, prescribed, arrived via
// the dispensary (amber), arrived, overdue (over 30 whole days since the referral), the
// dispensary's own record, none. row is the table's data row (1-based): with no rule holding,
// even rows are RGB(240,240,240) and odd rows keep the default, unless selected.
RowBackground ListRowColour(const ListRowValues& values, int row, bool selected, QDate today);

// The prescription grid's background: red for a cancelled line (cancellation date set), the
// default otherwise.
RowBackground PrescriptionRowColour(TDateTime dateOkon, bool selected);
