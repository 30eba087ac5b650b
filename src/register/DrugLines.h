#pragma once
// The card's controlled-drug lines: the two grids' statements, the field check, the issue check
// against what was prescribed, and their storage. A prescription line has no issue date; an issue
// line has one. A line is stored whole, and the record's summary date moves only after it is.
#include <QString>
#include <vector>

#include "model/DateTime.h"
#include "model/Result.h"
#include "model/uData.h"
#include "register/uClientAppSQL.h"
#include "register/uValidators.h"

class TSQLHttpClient;

enum class LineKind { Prescription, Issue };

// The grid statements, the record's ID and the empty text bound inline.
QString NaznLinesSQL(qint64 recordId);
QString VipisLinesSQL(qint64 recordId);
QString DrugLinesSQL(LineKind kind, qint64 recordId);

// The field check: the drug, the dosage and the comment on both pages, the issue date on the issue
// page (set, after 1900, not after today). Marks in CheckMarks as the card's check does.
struct DrugLineFields {
    TDateTime dateNazn, dateOkon, dateVipis;
    QString drug, dosage, comment;
    qint64 count = 1;
};
CheckMarks ValidateDrugLine(LineKind kind, const DrugLineFields& f, QDate today);

// Whether an issue is covered by what was prescribed: the count still prescribed and not issued
// for that drug and patient, counting prescriptions not cancelled before the issue date.
struct IssueCheck {
    bool covered = true;
    QString warning; // why not, for the confirmation the user must give
};
// lines: the record's drug lines (both kinds); editedLine: the issue line being changed (0 for a
// new one), which is not counted as issued already.
IssueCheck CheckIssueAgainstPrescriptions(const std::vector<TSQLRecsLS>& lines, qint64 drugId,
                                          TDateTime issueDate, qint64 count, qint64 editedLine);

// The drug of a name: its ID (-1 for none) and form.
struct DrugLookup {
    qint64 id = -1;
    QString form;
};
Result<DrugLookup> LookupDrug(const SQLListQuery& query, const QString& name);
// The dosages of a drug's form, in the server's order.
Result<QStringList> DosageList(const SQLListQuery& query, const QString& form);
// The LSDoz row of a dosage text; -1 for none.
Result<qint64> LookupDosage(const SQLListQuery& query, const QString& dosage);

// Every drug line of the record.
Result<std::vector<TSQLRecsLS>> ReadDrugLines(const SQLListQuery& query, qint64 recordId);
