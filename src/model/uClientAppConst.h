#pragma once
// Enumerations and constant lists of the register.
#include <QString>
#include <QStringList>

// The application's title (also the single-instance name) and this client's version.
inline const QString AppTitle = QStringLiteral("Орвиста");
constexpr float ProgramVersion = 2.4f;

enum TUserRole { urNone = 0, urMO = 1, urAdmin = 2, urAuditor = 3, urProvizor = 4 };

// Parses "MO", "Admin", "Auditor", "Provizor", "None" (case-insensitive) or the ordinal.
bool ParseUserRole(const QString& text, TUserRole& role);
QString UserRoleName(TUserRole role);

const QStringList& YearList();
const QStringList& ListCaptions();
const QStringList& NaznCaptions();
const QStringList& VipisCaptions();

// Values of the treatment columns of Recs, each 1-based in its list, 0 = not given.
//
// Column binding: LechHar indexes the treatment character list and LechMesto the treatment
// place list, as the names say (ХАРактер, МЕСТО) and as the register export has always decoded
// them. The card, the export and any other writer use these two functions and nothing else.
const QStringList& LechHarList(); // РАДИКАЛЬНОЕ, ПАЛЛИАТИВНОЕ, СИМПТОМАТИЧЕСКОЕ, ОБСЛЕДОВАНИЕ
const QStringList& LechMestoList(); // АМБУЛАТОРНО, СТАЦИОНАРНО
const QStringList& LechMetodList(); // ХИРУРГИЧЕСКОЕ … КОМПЛЕКСНОЕ
// Text of a 1-based list value, empty for 0 or out of range.
QString ListValueText(const QStringList& list, qint64 value);

// Status of a register record: 1 refused treatment, 2 died, anything else under treatment.
enum class RecStatus { UnderTreatment, Refused, Died };
RecStatus StatusOf(qint64 status);
QString StatusText(qint64 status);

constexpr qint64 DispensaryMO = 15; // the regional oncology dispensary
