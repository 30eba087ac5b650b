#include "PatientInfo.h"

#include "model/uClientAppConst.h"

namespace {

QString orDash(const QString& text) {
    const QString t = text.trimmed();
    return t.isEmpty() ? QStringLiteral("—") : t.toHtmlEscaped();
}

QString dateText(TDateTime d) {
    return d.isSet() ? d.date().toString(QStringLiteral("dd.MM.yyyy")) : QStringLiteral("—");
}

struct Html {
    QString text;
    void heading(const QString& h) {
        text += QStringLiteral("<h3>") + h.toHtmlEscaped() + QStringLiteral("</h3>");
    }
    // `value` is HTML already.
    void line(const QString& caption, const QString& value) {
        text += QStringLiteral("<div><span style=\"color:#606060\">") + caption.toHtmlEscaped() +
                QStringLiteral(":</span> ") + value + QStringLiteral("</div>");
    }
};

QString diagnosis(const std::optional<TSQLDiagnose>& d) {
    if (!d) return QStringLiteral("—");
    return QStringLiteral("<b>") + d->Code.toHtmlEscaped() + QStringLiteral("</b> ") +
           d->Desc.toHtmlEscaped();
}

QString statusText(qint64 status) {
    return StatusText(status).toHtmlEscaped();
}

} // namespace

QString PatientInfoHtml(const PatientInfo& info) {
    const TSQLRecs& r = info.rec;
    Html h;
    h.text = QStringLiteral("<h2>") + orDash(QStringList{r.Fam, r.Im, r.Ot}.join(u' ').simplified()) +
             QStringLiteral("</h2>");
    h.line(QStringLiteral("Дата рождения"), dateText(r.Dr));
    h.line(QStringLiteral("Пол"), orDash(r.Sex));
    h.line(QStringLiteral("СНИЛС"), orDash(r.SS));
    h.line(QStringLiteral("Полис"), orDash(r.Polis));
    QStringList address;
    for (const QString& part : {r.Region, r.Locality, r.Street})
        if (!part.trimmed().isEmpty()) address << part.trimmed();
    if (!r.House.trimmed().isEmpty()) address << QStringLiteral("д. ") + r.House.trimmed();
    if (!r.Flat.trimmed().isEmpty()) address << QStringLiteral("кв. ") + r.Flat.trimmed();
    h.line(QStringLiteral("Адрес"), orDash(address.join(QStringLiteral(", "))));
    h.line(QStringLiteral("Статус"), statusText(r.Status));

    h.heading(QStringLiteral("Направление"));
    h.line(QStringLiteral("Медицинская организация"), orDash(info.organisation));
    h.line(QStringLiteral("Дата направления"), dateText(r.DateMO));
    h.line(QStringLiteral("Направивший врач"), orDash(info.vrachMO));
    h.line(QStringLiteral("Предположительный диагноз"), diagnosis(info.diagnoses.pred));
    h.line(QStringLiteral("Как подтвержден диагноз"), orDash(info.podtv));
    h.line(QStringLiteral("Обследования"),
           QStringLiteral("рентгенография %1, УЗИ %2, ФГДС %3, колоноскопия %4, флюорография %5")
               .arg(dateText(r.ObslRG), dateText(r.ObslUzi), dateText(r.ObslFGDS), dateText(r.ObslKalon),
                    dateText(r.ObslFLG)));
    h.line(QStringLiteral("Комментарий"), orDash(r.CommentMO));

    h.heading(QStringLiteral("Онкодиспансер"));
    if (!r.DateKOD.isSet()) {
        h.text += QStringLiteral("<div>Пациент в онкодиспансер не явился.</div>");
    } else {
        h.line(QStringLiteral("Дата явки"), dateText(r.DateKOD));
        h.line(QStringLiteral("Принявший врач"), orDash(info.vrachKOD));
        h.line(QStringLiteral("Окончательный диагноз"), diagnosis(info.diagnoses.okon));
        h.line(QStringLiteral("Стадия"), orDash(r.Stad));
        h.line(QStringLiteral("Направлен на лечение"), orDash(info.naprav));
        h.line(QStringLiteral("Комментарий"), orDash(r.CommentKOD));
    }

    h.heading(QStringLiteral("Результат лечения"));
    if (!r.DateKODOkon.isSet()) {
        h.text += QStringLiteral("<div>Лечение не окончено.</div>");
    } else {
        h.line(QStringLiteral("Дата окончания"), dateText(r.DateKODOkon));
        h.line(QStringLiteral("Характер лечения"), orDash(ListValueText(LechHarList(), r.LechHar)));
        h.line(QStringLiteral("Место лечения"), orDash(ListValueText(LechMestoList(), r.LechMesto)));
        h.line(QStringLiteral("Методы лечения"), orDash(ListValueText(LechMetodList(), r.LechMetod)));
        h.line(QStringLiteral("Рекомендации"), orDash(r.Rekomend));
    }

    h.heading(QStringLiteral("Наркотические и психотропные средства"));
    if (info.lines.empty()) h.text += QStringLiteral("<div>Назначений нет.</div>");
    for (const DrugLineInfo& l : info.lines) {
        QString text = l.dateVipis.isSet() ? QStringLiteral("выписано %1").arg(dateText(l.dateVipis))
                                           : QStringLiteral("назначено %1").arg(dateText(l.dateNazn));
        text += QStringLiteral(": ") + orDash(l.drug) + QStringLiteral(", ") + orDash(l.dosage) +
                QStringLiteral(", количество ") + QString::number(l.count);
        if (l.dateOkon.isSet())
            text += QStringLiteral(", <span style=\"color:#C00000\">отменено %1</span>")
                        .arg(dateText(l.dateOkon));
        if (!l.comment.trimmed().isEmpty())
            text += QStringLiteral(" (") + l.comment.trimmed().toHtmlEscaped() + u')';
        h.text += QStringLiteral("<div>") + text + QStringLiteral("</div>");
    }
    return h.text;
}
