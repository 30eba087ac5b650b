#pragma once
// Who may write what in the register. The register server checks every write (REST, batch rows,
// updates by where, client SQL) against these rows; the record card's own page table
// (CardRights, CardFields.h) is the part of them that covers the register records and their drug
// lines, so the window's pages and the server's checks read the same rows.
//
// An account writes as its role; an account of the Admin group without a role is the service
// account, which the client's maintenance and imports use and which writes every table. Reads are
// not limited here: the register is read region-wide.
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

#include "CardFields.h"
#include "uClientAppConst.h"

enum class Writer { Guest, MO, Admin, Auditor, Provizor, Service };
inline constexpr int WriterCount = 6;

struct WriterAccount {
    Writer writer = Writer::Guest;
    qint64 mo = 0;           // User.MO
    bool adminGroup = false; // a member of the Admin group
};
// A role outside the five (or none) writes as a guest; the Admin group's account without a role
// is the service account.
WriterAccount WriterAccountOf(TUserRole role, qint64 mo, bool adminGroup);
// "администратор", "аудитор" …, for refusals.
QString WriterName(Writer w);

enum class WriteVerb { Add, Change, Delete };

enum class TableRightsKind {
    Plain,         // the rows below decide
    RecordColumns, // Recs: a change is decided per column by the card's pages
    DrugLines,     // RecsLS: by the card's drug page of the line's kind, for its record's organisation
};

struct TableWriteRights {
    const char* table;
    const char* what; // what the table holds, for refusals: "справочник врачей"
    TableRightsKind kind;
    bool adminGroupOnly; // nobody outside the Admin group writes it, whatever the role
    // The column naming the organisation a row belongs to, for a change and for a delete; nullptr:
    // the rows belong to nobody. A row of organisation 0 there is global: the Admin group's.
    const char* changeOwner;
    const char* deleteOwner;
    std::array<EditScope, WriterCount> add, change, remove; // indexed by Writer
};

namespace write_rows {
using S = EditScope;
inline constexpr S N = S::None, A = S::AnyOrganisation, O = S::OwnOrganisation;
//                                 Guest MO Admin Auditor Provizor Service
inline constexpr std::array<EditScope, WriterCount> adminsOnly{N, N, A, N, N, A};
inline constexpr std::array<EditScope, WriterCount> ownOrganisation{N, O, A, N, N, A};
// Every edition's settings page stores its reporting year for its organisation (0 for the
// region-wide accounts).
inline constexpr std::array<EditScope, WriterCount> settingsOfEveryRole{N, O, A, O, O, A};
// Not read: the card's pages decide.
inline constexpr std::array<EditScope, WriterCount> byCard{N, N, N, N, N, N};

// Accounts, groups, organisations and the reference tables are the administrators'. An
// organisation keeps its own doctors and settings (the global ones, organisation 0, such as the
// version every window demands, are the Admin group's). A record is added by an organisation for
// itself and deleted only by the organisation that created it; what of it may be changed is the
// card's rule per column. Drug lines follow the card's drug pages.
inline constexpr auto all = std::to_array<TableWriteRights>({
    {"AuthGroup", "группы доступа", TableRightsKind::Plain, true, nullptr, nullptr, adminsOnly, adminsOnly,
     adminsOnly},
    {"User", "учётные записи", TableRightsKind::Plain, true, nullptr, nullptr, adminsOnly, adminsOnly,
     adminsOnly},
    {"MO", "медицинские организации", TableRightsKind::Plain, true, nullptr, nullptr, adminsOnly, adminsOnly,
     adminsOnly},
    {"Options", "настройки", TableRightsKind::Plain, false, "MO", "MO", settingsOfEveryRole,
     settingsOfEveryRole, ownOrganisation},
    {"Recs", "записи регистра", TableRightsKind::RecordColumns, false, "MO", "MOCreator", ownOrganisation,
     byCard, ownOrganisation},
    {"Diagnose", "справочник диагнозов", TableRightsKind::Plain, true, nullptr, nullptr, adminsOnly,
     adminsOnly, adminsOnly},
    {"Vrach", "справочник врачей", TableRightsKind::Plain, false, "MO", "MO", ownOrganisation,
     ownOrganisation, ownOrganisation},
    {"Podtv", "справочник подтверждений диагноза", TableRightsKind::Plain, true, nullptr, nullptr, adminsOnly,
     adminsOnly, adminsOnly},
    {"Naprav", "справочник направлений на лечение", TableRightsKind::Plain, true, nullptr, nullptr,
     adminsOnly, adminsOnly, adminsOnly},
    {"LS", "справочник препаратов", TableRightsKind::Plain, true, nullptr, nullptr, adminsOnly, adminsOnly,
     adminsOnly},
    {"LSDoz", "справочник дозировок", TableRightsKind::Plain, true, nullptr, nullptr, adminsOnly, adminsOnly,
     adminsOnly},
    {"RecsLS", "строки назначения и выписки ЛС", TableRightsKind::DrugLines, false, nullptr, nullptr, byCard,
     byCard, byCard},
});
} // namespace write_rows

inline constexpr const auto& TableRights = write_rows::all;

// The row of a table (any case); nullptr for a table the register does not have.
const TableWriteRights* TableWriteRightsOf(QStringView table);

// The scope of a plain table's verb for this account: None where the Admin group is needed and
// the account is not in it.
EditScope TableVerbScope(const WriterAccount& a, const TableWriteRights& t, WriteVerb verb);

// A card page's scope for a writer: the card's row for a role, everything for the service account.
EditScope CardPageScope(CardPage page, Writer w);

// Whether the account may set the Recs column of a record in this state, of this organisation
// (Recs.MO; unknown: whoever's), to another value. Columns no card field shows: the drug-line summary dates
// follow their drug page, the time stamps are the server's, the rest (MOCreator) are the
// administrators'.
bool RecordColumnWritable(const WriterAccount& a, QStringView column, CardRecordState record,
                          std::optional<qint64> organisation);

// Whether the account may add, change or delete a drug line of this kind (issue: DateVipis set)
// of a record of this organisation.
bool DrugLineWritable(const WriterAccount& a, bool issue, std::optional<qint64> recordOrganisation);

// Whether a row of organisation 0 of this table and Name is still an organisation's own: the
// settings' reporting year, which the region-wide editions keep under 0. Every other row of 0
// ("version") is global.
bool OwnRowOfOrganisationZero(QStringView table, QStringView name);

// Whether the account may write many rows by one condition (UPDATE/DELETE by where).
bool MayWriteByCondition(const WriterAccount& a);
// Whether the account may run statements that write (client SQL): they cannot be checked row by
// row, so only the account that may write everything.
bool MayWriteBySql(const WriterAccount& a);
