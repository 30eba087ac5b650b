#include "RegisterStore.h"

#include <QSet>
#include <algorithm>

#include "data/orm/InlineParams.h"
#include "data/orm/RestClient.h"
#include "register/uValidators.h"

Error WriteFailure(TSQLHttpClient& client, const QString& what) {
    if (const QString refusal = client.LastRightsRefusal(); !refusal.isEmpty())
        return Error{QStringLiteral("%1. Не удалось %2.").arg(refusal, what)};
    if (client.LastOutcomeUnknown())
        return Error{QStringLiteral("Сервер не подтвердил, удалось ли %1: %2. Обновите список и проверьте, "
                                    "прежде чем повторять.")
                         .arg(what, client.LastErrorMessage())};
    return Error{QStringLiteral("Не удалось %1: %2").arg(what, client.LastErrorMessage())};
}

Result<IdList> ReadOrganisations(const SQLListQuery& query) {
    auto t = query(QStringLiteral("select ID, Name from MO"));
    if (!t) return t.failure();
    return IdList::fromTable(**t, [](const TSQLTableJSON& table, int row) { return table.GetString(row, 1); })
        .sortedByCaption();
}

Result<IdList> ReadDoctors(const SQLListQuery& query, qint64 mo) {
    const auto doctors = FillDoctorList(query, mo);
    if (!doctors) return doctors.failure();
    std::vector<IdCaption> rows;
    for (const DoctorItem& d : doctors.value())
        rows.push_back({d.id, d.name});
    return IdList(std::move(rows));
}

Result<QString> ReadDoctorName(const SQLListQuery& query, qint64 id) {
    auto t = query(FormatUTF8(QStringLiteral("select Fam, Im, Ot, Spec from Vrach where ID = ?"), {}, {id}));
    if (!t) return t.failure();
    if ((*t)->RowCount() < 1) return QString();
    return FormatDoctorName((*t)->GetString(1, 0), (*t)->GetString(1, 1), (*t)->GetString(1, 2),
                            (*t)->GetString(1, 3));
}

Result<CardDiagnoses> ReadDiagnoses(const SQLListQuery& query, const TSQLRecs& rec) {
    CardDiagnoses d;
    if (rec.DSPred <= 0 && rec.DSOkon <= 0) return d;
    auto t = query(FormatUTF8(QStringLiteral("select ID, Code, Desc from Diagnose where ID = ? or ID = ?"),
                              {}, {rec.DSPred, rec.DSOkon}));
    if (!t) return t.failure();
    for (int row = 1; row <= (*t)->RowCount(); ++row) {
        TSQLDiagnose diagnose;
        diagnose.ID = (*t)->GetAsInteger(row, 0);
        diagnose.Code = (*t)->GetString(row, 1);
        diagnose.Desc = (*t)->GetString(row, 2);
        if (diagnose.ID == rec.DSPred) d.pred = diagnose;
        if (diagnose.ID == rec.DSOkon) d.okon = diagnose;
    }
    return d;
}

Result<DrugLinePresence> ReadDrugLinePresence(const SQLListQuery& query, qint64 recordId) {
    // The same split as the card's two line grids: an issue line carries its issue date.
    auto t = query(
        FormatUTF8(QStringLiteral("select (select count(*) from RecsLS where Source = ? and DateVipis = ?),"
                                  " (select count(*) from RecsLS where Source = ? and DateVipis <> ?)"),
                   {}, {recordId, QString(), recordId, QString()}));
    if (!t) return t.failure();
    DrugLinePresence p;
    p.prescriptions = (*t)->GetAsInteger(1, 0) > 0;
    p.issues = (*t)->GetAsInteger(1, 1) > 0;
    return p;
}

QString RecordWriteFailureText(const QString& heading, const QString& rightsRefusal, const QString& reason,
                               bool outcomeUnknown) {
    if (outcomeUnknown)
        return heading +
               QStringLiteral("\nСервер не подтвердил, сохранена ли запись: обновите список и проверьте, "
                              "прежде чем повторять.\n") +
               reason;
    return heading + u'\n' + (rightsRefusal.isEmpty() ? reason : rightsRefusal);
}

Result<TSQLRecs> ReadRecord(TSQLHttpClient& client, qint64 id) {
    TSQLRecs rec;
    if (client.Retrieve(id, rec)) return rec;
    if (client.LastErrorCode() == 404)
        return Error{QStringLiteral("Запись № %1 больше нет в регистре: её удалили с другого рабочего места.")
                         .arg(id)};
    return Error{
        QStringLiteral("Не удалось прочитать запись № %1: %2").arg(id).arg(client.LastErrorMessage())};
}

Result<VersionedRecord> ReadRecordVersioned(TSQLHttpClient& client, qint64 id) {
    auto rec = ReadRecord(client, id);
    if (!rec) return rec.failure();
    return VersionedRecord{rec.value(), client.LastRowVersion()};
}

Result<qint64> AddRecord(TSQLHttpClient& client, TSQLRecs rec) {
    const qint64 id = client.Add(rec, true);
    if (id > 0) return id;
    return Error{RecordWriteFailureText(QStringLiteral("Ошибка при добавления записи"),
                                        client.LastRightsRefusal(), client.LastErrorMessage(),
                                        client.LastOutcomeUnknown())};
}

Result<void> UpdateRecord(TSQLHttpClient& client, TSQLRecs rec, const QByteArray& ifVersion) {
    if (client.Update(rec, {}, ifVersion)) return {};
    if (!ifVersion.isEmpty() && client.LastErrorCode() == RecordChangedMeanwhile)
        return Error{
            QStringLiteral("Запись № %1 изменили на другом рабочем месте: ничего не записано.").arg(rec.ID),
            RecordChangedMeanwhile};
    return Error{RecordWriteFailureText(QStringLiteral("Ошибка при изменении записи"),
                                        client.LastRightsRefusal(), client.LastErrorMessage(),
                                        client.LastOutcomeUnknown())};
}

Result<void> DeleteRecord(TSQLHttpClient& client, qint64 id) {
    QByteArray answer;
    client.CallBack(QByteArrayLiteral("DELETE"), QStringLiteral("blob"), {}, answer, QStringLiteral("Recs"),
                    id);
    if (client.Delete(QStringLiteral("Recs"), id)) return {};
    return WriteFailure(client, QStringLiteral("удалить запись"));
}

namespace {

// Record history rows fetched at most: the newest, enough for the page and bounded for the server.
constexpr int HistoryRowsShown = 200;

QString numberList(const QSet<qint64>& ids) {
    QStringList out;
    for (qint64 id : ids)
        if (id > 0) out << QString::number(id);
    return out.isEmpty() ? QStringLiteral("0") : out.join(u',');
}

// The server's history of the record, when it keeps one and lets this account read it. A
// refusal or an unknown table (a server without history) leaves it absent; any other failure
// is said on the page.
void readRecordHistory(TSQLHttpClient& client, const SQLListQuery& query, PatientInfo& info) {
    auto rows =
        client.Select(QStringLiteral("SELECT ID,Action,Login,OrgID,ChangedAt,Path,Previous FROM History "
                                     "WHERE TableName='Recs' AND RowID=%1 ORDER BY ID DESC LIMIT %2")
                          .arg(info.rec.ID)
                          .arg(HistoryRowsShown));
    if (!rows) {
        const int status = client.LastErrorCode();
        if (status < 400 || status >= 500) info.historyFailure = rows.error();
        return;
    }
    const TSQLTableJSON& t = **rows;
    const int action = t.FieldIndex(u"Action"), login = t.FieldIndex(u"Login"), org = t.FieldIndex(u"OrgID"),
              at = t.FieldIndex(u"ChangedAt"), previous = t.FieldIndex(u"Previous");
    std::vector<RecordHistoryRow> history;
    QSet<qint64> organisations{info.rec.MO}, doctors{info.rec.VrachMO, info.rec.VrachKOD},
        diagnoses{info.rec.DSPred, info.rec.DSOkon};
    for (int r = t.RowCount(); r >= 1; --r) { // oldest first
        RecordHistoryRow row;
        row.action = t.GetString(r, action);
        row.login = t.GetString(r, login);
        row.organisation = t.GetAsInteger(r, org);
        row.changedAt = t.GetString(r, at);
        if (auto p = TSQLTableJSON::Parse(t.GetString(r, previous).toUtf8()); p && p->RowCount() >= 1) {
            TSQLRecs before;
            if (RecordJson::Read(*p, 1, before)) {
                row.previous = before;
                organisations << before.MO;
                doctors << before.VrachMO << before.VrachKOD;
                diagnoses << before.DSPred << before.DSOkon;
            }
        }
        organisations << row.organisation;
        history.push_back(std::move(row));
    }
    // The names are for reading only: one that cannot be read shows as its number.
    HistoryNames& n = info.historyNames;
    if (auto m =
            query(QStringLiteral("select ID, Name from MO where ID in (%1)").arg(numberList(organisations))))
        for (int r = 1; r <= (*m)->RowCount(); ++r)
            n.organisations.insert((*m)->GetAsInteger(r, 0), (*m)->GetString(r, 1));
    if (auto v = query(QStringLiteral("select ID, Fam, Im, Ot, Spec from Vrach where ID in (%1)")
                           .arg(numberList(doctors))))
        for (int r = 1; r <= (*v)->RowCount(); ++r)
            n.doctors.insert((*v)->GetAsInteger(r, 0),
                             FormatDoctorName((*v)->GetString(r, 1), (*v)->GetString(r, 2),
                                              (*v)->GetString(r, 3), (*v)->GetString(r, 4)));
    if (auto d = query(QStringLiteral("select ID, Code, Desc from Diagnose where ID in (%1)")
                           .arg(numberList(diagnoses))))
        for (int r = 1; r <= (*d)->RowCount(); ++r) {
            TSQLDiagnose diagnose;
            diagnose.ID = (*d)->GetAsInteger(r, 0);
            diagnose.Code = (*d)->GetString(r, 1);
            diagnose.Desc = (*d)->GetString(r, 2);
            n.diagnoses.insert(diagnose.ID, diagnose);
        }
    for (auto [table, names] : {std::pair{"Podtv", &n.podtv}, std::pair{"Naprav", &n.naprav}})
        if (auto l = query(QStringLiteral("select ID, Name from %1").arg(QLatin1String(table))))
            for (int r = 1; r <= (*l)->RowCount(); ++r)
                names->insert((*l)->GetAsInteger(r, 0), (*l)->GetString(r, 1));
    info.history = std::move(history);
}

} // namespace

Result<PatientInfo> ReadPatientInfo(TSQLHttpClient& client, const SQLListQuery& query, qint64 id) {
    PatientInfo info;
    auto rec = ReadRecord(client, id);
    if (!rec) return rec.failure();
    info.rec = rec.value();
    auto diagnoses = ReadDiagnoses(query, info.rec);
    if (!diagnoses) return diagnoses.failure();
    info.diagnoses = diagnoses.value();
    auto names = query(FormatUTF8(QStringLiteral("select (select Name from MO where ID = ?),"
                                                 " (select Name from Podtv where ID = ?),"
                                                 " (select Name from Naprav where ID = ?)"),
                                  {}, {info.rec.MO, info.rec.Podtv, info.rec.Naprav}));
    if (!names) return names.failure();
    info.organisation = (*names)->GetString(1, 0);
    info.podtv = (*names)->GetString(1, 1);
    info.naprav = (*names)->GetString(1, 2);
    auto doctors =
        query(FormatUTF8(QStringLiteral("select ID, Fam, Im, Ot, Spec from Vrach where ID = ? or ID = ?"), {},
                         {info.rec.VrachMO, info.rec.VrachKOD}));
    if (!doctors) return doctors.failure();
    for (int row = 1; row <= (*doctors)->RowCount(); ++row) {
        const TSQLTableJSON& t = **doctors;
        const QString name = FormatDoctorName(t.GetString(row, 1), t.GetString(row, 2), t.GetString(row, 3),
                                              t.GetString(row, 4));
        if (t.GetAsInteger(row, 0) == info.rec.VrachMO) info.vrachMO = name;
        if (t.GetAsInteger(row, 0) == info.rec.VrachKOD) info.vrachKOD = name;
    }
    auto lines =
        query(FormatUTF8(QStringLiteral("select r.DateNazn, r.DateOkon, r.DateVipis, ls.Name, r.Doz, r.Count,"
                                        " r.Comment from RecsLS r left join LS ls on r.Dest = ls.ID"
                                        " where r.Source = ? order by r.ID"),
                         {}, {id}));
    if (!lines) return lines.failure();
    for (int row = 1; row <= (*lines)->RowCount(); ++row) {
        const TSQLTableJSON& t = **lines;
        DrugLineInfo l;
        l.dateNazn = t.GetDateTime(row, 0);
        l.dateOkon = t.GetDateTime(row, 1);
        l.dateVipis = t.GetDateTime(row, 2);
        l.drug = t.GetString(row, 3);
        l.dosage = t.GetString(row, 4);
        l.count = t.GetAsInteger(row, 5);
        l.comment = t.GetString(row, 6);
        info.lines.push_back(l);
    }
    readRecordHistory(client, query, info);
    return info;
}

// ---- deleted records

Result<std::optional<std::vector<DeletedRecord>>> ReadDeletedRecords(TSQLHttpClient& client, int limit) {
    // Deletions are few; a record deleted, restored and deleted again counts once.
    auto rows = client.Select(QStringLiteral("SELECT RowID,ChangedAt,Login,Previous FROM History WHERE "
                                             "TableName='Recs' AND Action='delete' ORDER BY ID DESC LIMIT %1")
                                  .arg(limit * 4));
    if (!rows) {
        const int status = client.LastErrorCode();
        if (status >= 400 && status < 500) return std::optional<std::vector<DeletedRecord>>();
        return rows.failure();
    }
    const TSQLTableJSON& t = **rows;
    std::vector<DeletedRecord> found;
    QSet<qint64> seen;
    for (int r = 1; r <= t.RowCount(); ++r) {
        DeletedRecord d;
        d.id = t.GetAsInteger(r, 0);
        if (d.id <= 0 || seen.contains(d.id)) continue;
        seen << d.id;
        d.deletedAt = t.GetString(r, 1);
        d.login = t.GetString(r, 2);
        if (auto p = TSQLTableJSON::Parse(t.GetString(r, 3).toUtf8()); p && p->RowCount() >= 1) {
            TSQLRecs rec;
            RecordJson::Read(*p, 1, rec);
            d.name = QStringList{rec.Fam, rec.Im, rec.Ot}.join(u' ').simplified();
            d.snils = rec.SS;
        }
        found.push_back(d);
    }
    auto existing =
        client.Select(QStringLiteral("select ID from Recs where ID in (%1)").arg(numberList(seen)));
    if (!existing) return existing.failure();
    const std::vector<qint64> back = (*existing)->GetColumnIntegers(0);
    std::vector<DeletedRecord> out;
    for (const DeletedRecord& d : found)
        if (std::find(back.begin(), back.end(), d.id) == back.end() && int(out.size()) < limit)
            out.push_back(d);
    return std::optional(std::move(out));
}

// ---- drug lines

Result<TSQLRecsLS> ReadDrugLine(TSQLHttpClient& client, qint64 id) {
    TSQLRecsLS line;
    if (client.Retrieve(id, line)) return line;
    if (client.LastErrorCode() == 404)
        return Error{QStringLiteral("Строки № %1 больше нет: её удалили с другого рабочего места.").arg(id)};
    return Error{
        QStringLiteral("Не удалось прочитать строку № %1: %2").arg(id).arg(client.LastErrorMessage())};
}

namespace {

Result<void> storeSummaryDate(TSQLHttpClient& client, qint64 recordId, LineKind kind, TDateTime date) {
    TSQLRecs rec;
    rec.ID = recordId;
    const bool nazn = kind == LineKind::Prescription;
    (nazn ? rec.DateLSLastNazn : rec.DateLSLastVipis) = date;
    if (client.Update(rec, nazn ? QStringLiteral("DateLSLastNazn") : QStringLiteral("DateLSLastVipis")))
        return {};
    return WriteFailure(client, QStringLiteral("записать дату последней строки в запись регистра"));
}

TDateTime lineDate(const TSQLRecsLS& line, LineKind kind) {
    return kind == LineKind::Prescription ? line.DateNazn : line.DateVipis;
}

} // namespace

Result<qint64> AddDrugLine(TSQLHttpClient& client, TSQLRecsLS line, LineKind kind) {
    const qint64 id = client.Add(line, true);
    if (id <= 0) return WriteFailure(client, QStringLiteral("добавить строку"));
    if (auto r = storeSummaryDate(client, line.Source, kind, lineDate(line, kind)); !r) return r.failure();
    return id;
}

Result<void> UpdateDrugLine(TSQLHttpClient& client, const TSQLRecsLS& line, LineKind kind) {
    TSQLRecsLS copy = line;
    if (!client.Update(copy)) return WriteFailure(client, QStringLiteral("сохранить строку"));
    return storeSummaryDate(client, line.Source, kind, lineDate(line, kind));
}

Result<void> DeleteDrugLine(TSQLHttpClient& client, const SQLListQuery& query, const TSQLRecsLS& line,
                            LineKind kind) {
    if (!client.Delete(QStringLiteral("RecsLS"), line.ID))
        return WriteFailure(client, QStringLiteral("удалить строку"));
    auto rest = query(DrugLinesSQL(kind, line.Source));
    if (!rest) return rest.failure();
    if ((*rest)->RowCount() == 0) return storeSummaryDate(client, line.Source, kind, TDateTime());
    return {};
}

// ---- the doctors directory

namespace {
QString nameOf(const DoctorFields& d) {
    return FormatDoctorName(d.fam, d.im, d.ot, d.spec);
}
} // namespace

Result<bool> AddDoctorIfAbsent(TSQLHttpClient& client, qint64 mo, const QString& fam, const QString& im,
                               const QString& ot, const QString& spec) {
    TSQLVrach found;
    if (client.Retrieve(QStringLiteral("mo = ? and fam = ? and im = ? and ot = ? and spec = ?"),
                        {mo, fam, im, ot, spec}, found))
        return false;
    // Retrieve answers false for "no such row" and for a failed request alike; only a failure
    // leaves its reason behind.
    if (!client.LastErrorMessage().isEmpty())
        return Error{
            QStringLiteral("Не удалось проверить справочник врачей: %1").arg(client.LastErrorMessage())};
    TSQLVrach doctor;
    doctor.MO = mo;
    doctor.Fam = fam;
    doctor.Im = im;
    doctor.Ot = ot;
    doctor.Spec = spec;
    if (client.Add(doctor, true) > 0) return true;
    const QString name = nameOf({fam, im, ot, spec});
    return WriteFailure(client, QStringLiteral("добавить врача %1").arg(name));
}

Result<void> UpdateDoctor(TSQLHttpClient& client, qint64 id, qint64 mo, const DoctorFields& d) {
    TSQLVrach doctor;
    doctor.ID = id;
    doctor.MO = mo;
    doctor.Fam = d.fam;
    doctor.Im = d.im;
    doctor.Ot = d.ot;
    doctor.Spec = d.spec;
    if (client.Update(doctor)) return {};
    const QString name = nameOf(d);
    return WriteFailure(client, QStringLiteral("изменить врача %1").arg(name));
}

Result<void> DeleteDoctor(TSQLHttpClient& client, qint64 id) {
    if (client.Delete(QStringLiteral("Vrach"), id)) return {};
    return WriteFailure(client, QStringLiteral("удалить врача"));
}
