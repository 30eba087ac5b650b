#include "WriteRights.h"

#include "Model.h"

WriterAccount WriterAccountOf(TUserRole role, qint64 mo, bool adminGroup) {
    WriterAccount a;
    a.mo = mo;
    a.adminGroup = adminGroup;
    switch (role) {
    case urMO:
        a.writer = Writer::MO;
        break;
    case urAdmin:
        a.writer = Writer::Admin;
        break;
    case urAuditor:
        a.writer = Writer::Auditor;
        break;
    case urProvizor:
        a.writer = Writer::Provizor;
        break;
    default:
        a.writer = adminGroup ? Writer::Service : Writer::Guest;
    }
    return a;
}

QString WriterName(Writer w) {
    switch (w) {
    case Writer::MO:
        return QStringLiteral("пользователь медицинской организации");
    case Writer::Admin:
        return QStringLiteral("администратор");
    case Writer::Auditor:
        return QStringLiteral("аудитор");
    case Writer::Provizor:
        return QStringLiteral("провизор");
    case Writer::Service:
        return QStringLiteral("служебная учётная запись");
    case Writer::Guest:
        break;
    }
    return QStringLiteral("учётная запись без роли");
}

const TableWriteRights* TableWriteRightsOf(QStringView table) {
    for (const TableWriteRights& t : TableRights)
        if (table.compare(QLatin1StringView(t.table), Qt::CaseInsensitive) == 0) return &t;
    return nullptr;
}

EditScope CardPageScope(CardPage page, Writer w) {
    switch (w) {
    case Writer::Service:
        return EditScope::AnyOrganisation;
    case Writer::Guest:
        return EditScope::None;
    case Writer::MO:
        return CardRights[size_t(page)].byRole[urMO];
    case Writer::Admin:
        return CardRights[size_t(page)].byRole[urAdmin];
    case Writer::Auditor:
        return CardRights[size_t(page)].byRole[urAuditor];
    case Writer::Provizor:
        return CardRights[size_t(page)].byRole[urProvizor];
    }
    return EditScope::None;
}

EditScope TableVerbScope(const WriterAccount& a, const TableWriteRights& t, WriteVerb verb) {
    if (t.adminGroupOnly && !a.adminGroup) return EditScope::None;
    const auto anyPage = [&](std::initializer_list<CardPage> pages) {
        for (CardPage p : pages)
            if (EditScopeAllows(CardPageScope(p, a.writer), a.mo, std::nullopt))
                return EditScope::AnyOrganisation;
        return EditScope::None;
    };
    // Recs and RecsLS: which rows and columns is decided row by row; here only whether any.
    if (t.kind == TableRightsKind::DrugLines) return anyPage({CardPage::Nazn, CardPage::Vipis});
    if (t.kind == TableRightsKind::RecordColumns && verb == WriteVerb::Change)
        return anyPage(
            {CardPage::Pat, CardPage::MO, CardPage::KOD, CardPage::Rez, CardPage::Nazn, CardPage::Vipis});
    const auto& scopes = verb == WriteVerb::Add ? t.add : verb == WriteVerb::Change ? t.change : t.remove;
    return scopes[size_t(a.writer)];
}

namespace {
const CardPage* summaryDatePage(QStringView column) {
    static const CardPage nazn = CardPage::Nazn, vipis = CardPage::Vipis;
    if (column.compare(QLatin1StringView("DateLSLastNazn"), Qt::CaseInsensitive) == 0) return &nazn;
    if (column.compare(QLatin1StringView("DateLSLastVipis"), Qt::CaseInsensitive) == 0) return &vipis;
    return nullptr;
}

bool pageAllows(const WriterAccount& a, CardPage page, CardRecordState record,
                std::optional<qint64> organisation) {
    const CardPageRights& r = CardRights[size_t(page)];
    if (record.newRecord && !r.onNewRecord) return false;
    if (r.whileTreatmentEnded && !record.treatmentEnded) return false;
    return EditScopeAllows(CardPageScope(page, a.writer), a.mo, organisation);
}
} // namespace

bool RecordColumnWritable(const WriterAccount& a, QStringView column, CardRecordState record,
                          std::optional<qint64> organisation) {
    if (a.writer == Writer::Service) return true;
    const TableDesc* recs = ModelTable(u"Recs");
    const int index = recs ? recs->indexOf(column) : -1;
    if (index < 0) return false;
    const FieldKind kind = recs->columns[size_t(index)].kind;
    if (kind == FieldKind::CreateTime || kind == FieldKind::ModTime) return true;
    bool shown = false;
    for (const CardFieldInfo& f : CardFields) {
        if (column.compare(QLatin1StringView(f.column), Qt::CaseInsensitive) != 0) continue;
        shown = true;
        if (pageAllows(a, f.page, record, organisation)) return true;
    }
    if (shown) return false;
    if (const CardPage* page = summaryDatePage(column)) return pageAllows(a, *page, {}, organisation);
    return a.writer == Writer::Admin;
}

bool DrugLineWritable(const WriterAccount& a, bool issue, std::optional<qint64> recordOrganisation) {
    return pageAllows(a, issue ? CardPage::Vipis : CardPage::Nazn, {}, recordOrganisation);
}

bool MayWriteByCondition(const WriterAccount& a) {
    return a.adminGroup;
}

bool MayWriteBySql(const WriterAccount& a) {
    return a.adminGroup && a.writer == Writer::Service;
}

// The rows name the model's tables, in its order.
static_assert([]() consteval {
    const char* const names[] = {"AuthGroup", "User",  "MO",     "Options", "Recs",  "Diagnose",
                                 "Vrach",     "Podtv", "Naprav", "LS",      "LSDoz", "RecsLS"};
    if (TableRights.size() != std::size(names)) return false;
    for (size_t i = 0; i < TableRights.size(); ++i)
        if (std::string_view(TableRights[i].table) != names[i]) return false;
    return true;
}());

bool OwnRowOfOrganisationZero(QStringView table, QStringView name) {
    return table.compare(u"Options", Qt::CaseInsensitive) == 0 &&
           name.compare(u"CurrentYear", Qt::CaseInsensitive) == 0;
}
