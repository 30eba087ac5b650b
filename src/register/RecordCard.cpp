#include "RecordCard.h"

#include <QCollator>
#include <algorithm>

IdList IdList::fromTable(const TSQLTableJSON& table,
                         const std::function<QString(const TSQLTableJSON&, int row)>& caption) {
    const int id = table.FieldIndex(u"ID");
    std::vector<IdCaption> rows;
    rows.reserve(size_t(table.RowCount()));
    for (int r = 1; r <= table.RowCount(); ++r) {
        QString c = caption(table, r);
        if (!c.isEmpty()) rows.push_back({table.GetAsInteger(r, id), std::move(c)});
    }
    return IdList(std::move(rows));
}

IdList IdList::sortedByCaption() const {
    QCollator collator{QLocale(QLocale::Russian, QLocale::Russia)};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<IdCaption> rows = m_rows;
    std::stable_sort(rows.begin(), rows.end(), [&](const IdCaption& a, const IdCaption& b) {
        return collator.compare(a.caption, b.caption) < 0;
    });
    return IdList(std::move(rows));
}

int IdList::indexOfId(qint64 id) const {
    if (id == 0) return -1;
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].id == id) return int(i);
    return -1;
}

qint64 IdList::idAt(int index) const {
    return index >= 0 && index < size() ? m_rows[size_t(index)].id : 0;
}

QString IdList::captionAt(int index) const {
    return index >= 0 && index < size() ? m_rows[size_t(index)].caption : QString();
}

QStringList IdList::captions() const {
    QStringList l;
    l.reserve(size());
    for (const IdCaption& r : m_rows)
        l << r.caption;
    return l;
}

namespace {
QDate shownDate(TDateTime v) {
    return v.isSet() ? v.date() : QDate();
}

// The edit shows only the day: an unchanged day keeps the stored value with its time of day.
TDateTime savedDate(QDate shown, TDateTime stored) {
    if (shown == shownDate(stored)) return stored;
    return TDateTime::fromDate(shown);
}

// The Diagnose row only when it is the one the field names, so a row read for another card
// cannot lend its code.
const TSQLDiagnose* diagnosisFor(const std::optional<TSQLDiagnose>& row, qint64 id) {
    return row && id != 0 && row->ID == id ? &*row : nullptr;
}

// -1 is the lookup's "no such code": never a reference to store.
qint64 savedDiagnosis(qint64 remembered) {
    return remembered > 0 ? remembered : 0;
}
} // namespace

CardValues CardFromRecord(const TSQLRecs& rec, const CardDiagnoses& diagnoses) {
    CardValues c;
    c.cbbMO = rec.MO;
    c.cbbFam = rec.Fam;
    c.cbbIm = rec.Im;
    c.cbbOt = rec.Ot;
    c.dedtDr = shownDate(rec.Dr);
    c.sex = rec.Sex == QStringLiteral("Ж")   ? CardSex::W
            : rec.Sex == QStringLiteral("М") ? CardSex::M
                                             : CardSex::None;
    c.edtSS = rec.SS;
    c.cbbRegion = rec.Region;
    c.cbbLocality = rec.Locality;
    c.cbbStreet = rec.Street;
    c.edtHouse = rec.House;
    c.edtFlat = rec.Flat;
    c.edtPolis = rec.Polis;
    switch (StatusOf(rec.Status)) {
    case RecStatus::Refused:
        c.status = CardStatus::Otkaz;
        break;
    case RecStatus::Died:
        c.status = CardStatus::Umer;
        break;
    default:
        c.status = CardStatus::Lech;
    }

    // A stored diagnosis ID whose row is gone shows no code but stays remembered, so an
    // unchanged card writes it back; typing a code replaces it.
    c.edtDSPredId = rec.DSPred;
    if (const TSQLDiagnose* d = diagnosisFor(diagnoses.pred, rec.DSPred)) {
        c.edtDSPred = d->Code;
        c.lblDSPredInfo = d->Desc;
    }
    c.dedtDateMO = shownDate(rec.DateMO);
    c.cbbVrachMO = rec.VrachMO;
    c.cbbPodtv = rec.Podtv - 1;
    c.dedtObslRG = shownDate(rec.ObslRG);
    c.dedtObslUzi = shownDate(rec.ObslUzi);
    c.dedtObslFGDS = shownDate(rec.ObslFGDS);
    c.dedtObslKalon = shownDate(rec.ObslKalon);
    c.dedtObslFLG = shownDate(rec.ObslFLG);
    c.mCommentMO = rec.CommentMO;

    c.edtDSOkonId = rec.DSOkon;
    if (const TSQLDiagnose* d = diagnosisFor(diagnoses.okon, rec.DSOkon)) {
        c.edtDSOkon = d->Code;
        c.lblDSOkonInfo = d->Desc;
    }
    c.dedtDateKOD = shownDate(rec.DateKOD);
    c.cbbVrachKOD = rec.VrachKOD;
    c.cbbNaprav = rec.Naprav - 1;
    c.edtStad = rec.Stad;
    c.mCommentKOD = rec.CommentKOD;
    c.cbLechEnd = rec.DateKODOkon.isSet();

    c.dedtDateKODOkon = shownDate(rec.DateKODOkon);
    c.cbbLechMesto = rec.LechHar - 1;
    c.cbbLechHar = rec.LechMesto - 1;
    c.cbbLechMetod = rec.LechMetod - 1;
    c.mRekomend = rec.Rekomend;
    return c;
}

TSQLRecs RecordFromCard(const CardValues& c, TSQLRecs r, const CardPagesState& pages) {
    if (pages[CardPage::Pat].written()) {
        r.MO = c.cbbMO;
        r.Fam = c.cbbFam;
        r.Im = c.cbbIm;
        r.Ot = c.cbbOt;
        r.Dr = savedDate(c.dedtDr, r.Dr);
        // With neither button down the card says nothing about sex: the stored text stays.
        if (c.sex == CardSex::W) r.Sex = QStringLiteral("Ж");
        if (c.sex == CardSex::M) r.Sex = QStringLiteral("М");
        r.SS = c.edtSS;
        r.Polis = c.edtPolis;
        r.Region = c.cbbRegion;
        r.Locality = c.cbbLocality;
        r.Street = c.cbbStreet;
        r.House = c.edtHouse;
        r.Flat = c.edtFlat;
        r.Status = c.status == CardStatus::Otkaz ? 1 : c.status == CardStatus::Umer ? 2 : 0;
    }
    if (pages[CardPage::MO].written()) {
        r.DSPred = savedDiagnosis(c.edtDSPredId);
        r.DateMO = savedDate(c.dedtDateMO, r.DateMO);
        r.VrachMO = c.cbbVrachMO;
        r.Podtv = c.cbbPodtv + 1;
        r.ObslRG = savedDate(c.dedtObslRG, r.ObslRG);
        r.ObslUzi = savedDate(c.dedtObslUzi, r.ObslUzi);
        r.ObslFGDS = savedDate(c.dedtObslFGDS, r.ObslFGDS);
        r.ObslKalon = savedDate(c.dedtObslKalon, r.ObslKalon);
        r.ObslFLG = savedDate(c.dedtObslFLG, r.ObslFLG);
        r.CommentMO = c.mCommentMO;
    }
    if (pages[CardPage::KOD].written()) {
        r.DSOkon = savedDiagnosis(c.edtDSOkonId);
        r.DateKOD = savedDate(c.dedtDateKOD, r.DateKOD);
        r.VrachKOD = c.cbbVrachKOD;
        r.Naprav = c.cbbNaprav + 1;
        r.Stad = c.edtStad;
        r.CommentKOD = c.mCommentKOD;
        if (!c.cbLechEnd) r.DateKODOkon = TDateTime();
    }
    if (pages[CardPage::Rez].written()) {
        if (c.cbLechEnd) r.DateKODOkon = savedDate(c.dedtDateKODOkon, r.DateKODOkon);
        r.LechHar = c.cbbLechMesto + 1;
        r.LechMesto = c.cbbLechHar + 1;
        r.LechMetod = c.cbbLechMetod + 1;
        r.Rekomend = c.mRekomend;
    }
    return r;
}

CardValues PrepareNewRecord(qint64 currentMO, const IdList& vrachMO) {
    CardValues c;
    c.cbbMO = currentMO;
    if (vrachMO.size() == 1) c.cbbVrachMO = vrachMO.idAt(0);
    return c;
}

// Who edits what. "Общие сведения" and "Сведения МО" are the referring organisation's and open
// editable in every register edition. "Результат лечения" is shown, editable, exactly while
// "Лечение окончено" is checked. The rest is decided here, once:
//   - "Сведения ОД" (arrival, final diagnosis, stage, referral, end of treatment) is the
//     dispensary's record: editable for the administrator and for users of the dispensary
//     organisation in the MO edition; read-only for every other organisation and the pharmacist.
//   - "Назначение ЛС" (prescriptions) is the treating doctors': editable in the MO and
//     administrator editions.
//   - "Выписка ЛС" (issues) is the pharmacist's alone: editable in the pharmacist edition.
// A read-only page is shown only when it has something to show (an arrival date, lines of its
// kind); an editable one is always shown, or its first entry could never be made. A new record
// shows only its first two pages: drug lines need a stored record, and the dispensary works on
// records the organisations have sent.
CardPagesState CardPageStates(const CardSituation& s) {
    CardPagesState p;
    const bool register_ = s.edition == urMO || s.edition == urAdmin || s.edition == urProvizor;
    if (!register_) return p;
    p[CardPage::Pat] = {true, true};
    p[CardPage::MO] = {true, true};
    p[CardPage::Rez] = {s.lechEnd, s.lechEnd};
    if (s.newRecord) {
        p[CardPage::Rez] = {};
        return p;
    }
    const bool admin = s.edition == urAdmin;
    const bool kod = admin || (s.edition == urMO && s.currentMO == DispensaryMO);
    const bool nazn = admin || s.edition == urMO;
    const bool vipis = s.edition == urProvizor;
    p[CardPage::KOD] = {s.arrived || kod, kod};
    p[CardPage::Nazn] = {s.hasPrescriptions || nazn, nazn};
    p[CardPage::Vipis] = {s.hasIssues || vipis, vipis};
    return p;
}
