#pragma once
// The model: root "root" and the twelve tables in their fixed order (1-based indexes are
// what access rights refer to).
#include <vector>

#include "Record.h"
#include "uClientAppData.h"
#include "uData.h"

constexpr const char* ModelRoot = "root";

const std::vector<TableDesc>& ModelTables();
// 0-based position in the model, -1 for an unknown table; the name is matched without case.
int ModelTableIndex(QStringView tableName);
const TableDesc* ModelTable(QStringView tableName);

// Calls f.template operator()<T>() for every record class in model order.
template <class F> void ForEachRecordClass(F&& f) {
    f.template operator()<TSQLAuthGroup>();
    f.template operator()<TSQLUser>();
    f.template operator()<TSQLMO>();
    f.template operator()<TSQLOptions>();
    f.template operator()<TSQLRecs>();
    f.template operator()<TSQLDiagnose>();
    f.template operator()<TSQLVrach>();
    f.template operator()<TSQLPodtv>();
    f.template operator()<TSQLNaprav>();
    f.template operator()<TSQLLS>();
    f.template operator()<TSQLLSDoz>();
    f.template operator()<TSQLRecsLS>();
}
