#include "DrugLines.h"

#include "data/orm/InlineParams.h"
#include "data/orm/SQLTable.h"

QString NaznLinesSQL(qint64 recordId) {
    return FormatUTF8(
        QStringLiteral("select r.ID, Date(r.DateNazn), Date(r.DateOkon), ls.Name, Doz, Count from RecsLS r "
                       "inner join ls on r.Dest = ls.ID  where r.Source = ? and DateVipis = ?"),
        {}, {recordId, QString()});
}

QString VipisLinesSQL(qint64 recordId) {
    return FormatUTF8(
        QStringLiteral("select r.ID, Date(r.DateVipis), ls.Name, Doz, Count from RecsLS r inner join "
                       "ls on r.Dest = ls.ID where r.Source = ? and DateVipis <> ?"),
        {}, {recordId, QString()});
}

QString DrugLinesSQL(LineKind kind, qint64 recordId) {
    return kind == LineKind::Prescription ? NaznLinesSQL(recordId) : VipisLinesSQL(recordId);
}

CheckMarks ValidateDrugLine(LineKind kind, const DrugLineFields& f, QDate today) {
    CheckMarks marks;
    const bool nazn = kind == LineKind::Prescription;
    QHash<QString, ControlValue> values;
    const QString drug = nazn ? QStringLiteral("cbbLSNaznachLS") : QStringLiteral("cbbLSVipisLS");
    const QString dosage = drug + QStringLiteral("Doz");
    const QString comment = nazn ? QStringLiteral("mLSNaznachComm") : QStringLiteral("mLSVipisComm");
    values.insert(drug, ControlValue::Text(f.drug));
    values.insert(dosage, ControlValue::Text(f.dosage));
    values.insert(comment, ControlValue::Text(f.comment));
    QStringList first{drug, dosage};
    if (!nazn) {
        values.insert(QStringLiteral("dedtLSVipisDate"), ControlValue::Date(f.dateVipis));
        first.prepend(QStringLiteral("dedtLSVipisDate"));
    }
    CheckControls(marks, first, values, today);
    CheckControls(marks, {comment}, values, today);
    return marks;
}

IssueCheck CheckIssueAgainstPrescriptions(const std::vector<TSQLRecsLS>& lines, qint64 drugId,
                                          TDateTime issueDate, qint64 count, qint64 editedLine) {
    qint64 prescribed = 0, issued = 0;
    bool anyPrescription = false;
    TDateTime lastCancel;
    for (const TSQLRecsLS& l : lines) {
        if (l.Dest != drugId) continue;
        if (l.isIssue()) {
            if (l.ID != editedLine) issued += l.Count;
            continue;
        }
        anyPrescription = true;
        const bool cancelledBefore =
            l.DateOkon.isSet() && issueDate.isSet() && l.DateOkon.date() < issueDate.date();
        if (cancelledBefore) {
            if (!lastCancel.isSet() || l.DateOkon.days() > lastCancel.days()) lastCancel = l.DateOkon;
            continue;
        }
        prescribed += l.Count;
    }
    IssueCheck c;
    if (!anyPrescription) {
        c.covered = false;
        c.warning = QStringLiteral("Этот препарат пациенту не назначен.");
    } else if (prescribed == 0 && lastCancel.isSet()) {
        c.covered = false;
        c.warning = QStringLiteral("Назначение этого препарата отменено %1, до даты выписки.")
                        .arg(lastCancel.date().toString(QStringLiteral("dd.MM.yyyy")));
    } else if (count > prescribed - issued) {
        c.covered = false;
        c.warning = QStringLiteral("Выписывается %1, а назначено и ещё не выписано %2.")
                        .arg(count)
                        .arg(qMax<qint64>(0, prescribed - issued));
    }
    return c;
}

Result<DrugLookup> LookupDrug(const SQLListQuery& query, const QString& name) {
    auto t = query(FormatUTF8(QStringLiteral("select ID, Form from LS where Name = ? limit 1"), {}, {name}));
    if (!t) return t.failure();
    DrugLookup d;
    if ((*t)->RowCount() >= 1) {
        d.id = (*t)->GetAsInteger(1, 0);
        d.form = (*t)->GetString(1, 1);
    }
    return d;
}

Result<QStringList> DosageList(const SQLListQuery& query, const QString& form) {
    return FillDistinctList(query, QStringLiteral("LSDoz"), QStringLiteral("Doz"),
                            FormatUTF8(QStringLiteral("Form = ?"), {}, {form}), false);
}

Result<qint64> LookupDosage(const SQLListQuery& query, const QString& dosage) {
    auto t = query(FormatUTF8(QStringLiteral("select ID from LSDoz where Doz = ? limit 1"), {}, {dosage}));
    if (!t) return t.failure();
    return (*t)->RowCount() >= 1 ? (*t)->GetAsInteger(1, 0) : qint64(-1);
}

Result<std::vector<TSQLRecsLS>> ReadDrugLines(const SQLListQuery& query, qint64 recordId) {
    auto t = query(FormatUTF8(
        QStringLiteral("select ID, Source, Dest, DateNazn, DateOkon, Count, Doz, DateVipis, Comment "
                       "from RecsLS where Source = ? order by ID"),
        {}, {recordId}));
    if (!t) return t.failure();
    std::vector<TSQLRecsLS> lines;
    for (int row = 1; row <= (*t)->RowCount(); ++row) {
        const TSQLTableJSON& r = **t;
        TSQLRecsLS l;
        l.ID = r.GetAsInteger(row, 0);
        l.Source = r.GetAsInteger(row, 1);
        l.Dest = r.GetAsInteger(row, 2);
        l.DateNazn = r.GetDateTime(row, 3);
        l.DateOkon = r.GetDateTime(row, 4);
        l.Count = r.GetAsInteger(row, 5);
        l.Doz = r.GetString(row, 6);
        l.DateVipis = r.GetDateTime(row, 7);
        l.Comment = r.GetString(row, 8);
        lines.push_back(l);
    }
    return lines;
}
