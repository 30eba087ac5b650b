#pragma once
// Column tables of the result-table grids: which field of the table each grid column shows,
// under which caption, how its values read and how they are aligned.
#include <QString>
#include <Qt>
#include <vector>

enum class GridKind {
    Text,    // as the server sent it
    Integer, // the number; empty for NULL
    Date,    // "dd.mm.yyyy"; empty for an empty date
};

struct GridColumn {
    QString field; // the table's field name, matched without regard to case
    QString caption;
    GridKind kind = GridKind::Text;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
};

// The register list (dgList): the list statement's columns in its order.
const std::vector<GridColumn>& RegisterListColumns();
// The card's drug-line grids (dgLSNaznach, dgLSVipis) over the prescription and issue statements.
const std::vector<GridColumn>& NaznLineColumns();
const std::vector<GridColumn>& VipisLineColumns();
