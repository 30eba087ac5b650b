#include "GridColumns.h"

#include "model/uClientAppConst.h"

namespace {
std::vector<GridColumn> withCaptions(std::vector<GridColumn> columns, const QStringList& captions) {
    for (size_t i = 0; i < columns.size(); ++i)
        columns[i].caption = captions.value(int(i));
    return columns;
}
} // namespace

// The field names are those the list statement (RegisterListBase) gives its columns.
const std::vector<GridColumn>& RegisterListColumns() {
    using K = GridKind;
    static const std::vector<GridColumn> columns = withCaptions(
        {
            {QStringLiteral("id"), {}, K::Integer},
            {QStringLiteral("ss"), {}, K::Text},
            {QStringLiteral("Fam"), {}, K::Text},
            {QStringLiteral("Im"), {}, K::Text},
            {QStringLiteral("Ot"), {}, K::Text},
            {QStringLiteral("Sex"), {}, K::Text, Qt::AlignCenter},
            {QStringLiteral("dr"), {}, K::Date},
            {QStringLiteral("Region"), {}, K::Text},
            {QStringLiteral("Locality"), {}, K::Text},
            {QStringLiteral("DateMO"), {}, K::Date},
            {QStringLiteral("DateKOD"), {}, K::Date},
            {QStringLiteral("DSPredCode"), {}, K::Text},
            {QStringLiteral("MOName"), {}, K::Text},
            {QStringLiteral("mo"), {}, K::Integer},
            {QStringLiteral("MOCreator"), {}, K::Integer},
            {QStringLiteral("DateLSLastNazn"), {}, K::Date},
            {QStringLiteral("DateLSLastVipis"), {}, K::Date},
            {QStringLiteral("status"), {}, K::Integer},
        },
        ListCaptions());
    return columns;
}

// An expression column keeps its text as its name: "Date(r.DateNazn)". The statements select no
// comment, so the caption lists' last entry ("Комментарий") has no column here.
const std::vector<GridColumn>& NaznLineColumns() {
    using K = GridKind;
    static const std::vector<GridColumn> columns = withCaptions(
        {
            {QStringLiteral("ID"), {}, K::Integer},
            {QStringLiteral("Date(r.DateNazn)"), {}, K::Date},
            {QStringLiteral("Date(r.DateOkon)"), {}, K::Date},
            {QStringLiteral("Name"), {}, K::Text},
            {QStringLiteral("Doz"), {}, K::Text},
            {QStringLiteral("Count"), {}, K::Integer},
        },
        NaznCaptions());
    return columns;
}

const std::vector<GridColumn>& VipisLineColumns() {
    using K = GridKind;
    static const std::vector<GridColumn> columns = withCaptions(
        {
            {QStringLiteral("ID"), {}, K::Integer},
            {QStringLiteral("Date(r.DateVipis)"), {}, K::Date},
            {QStringLiteral("Name"), {}, K::Text},
            {QStringLiteral("Doz"), {}, K::Text},
            {QStringLiteral("Count"), {}, K::Integer},
        },
        VipisCaptions());
    return columns;
}
