#include "PatientInfo.h"

#include <QDateTime>
#include <algorithm>

#include "model/uClientAppConst.h"
#include "register/EditConflict.h"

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

QString historyTime(const QString& changedAt) {
    const QDateTime t = QDateTime::fromString(changedAt, Qt::ISODate);
    return t.isValid() ? t.toString(QStringLiteral("dd.MM.yyyy HH:mm")) : changedAt;
}

QString historyAction(const QString& action) {
    if (action == QLatin1String("update")) return QStringLiteral("изменение");
    if (action == QLatin1String("delete")) return QStringLiteral("запись удалена");
    if (action == QLatin1String("restore")) return QStringLiteral("запись восстановлена");
    return action;
}

CardValues historyShown(const TSQLRecs& rec, const HistoryNames& names) {
    CardDiagnoses d;
    if (auto it = names.diagnoses.find(rec.DSPred); it != names.diagnoses.end()) d.pred = *it;
    if (auto it = names.diagnoses.find(rec.DSOkon); it != names.diagnoses.end()) d.okon = *it;
    return CardFromRecord(rec, d);
}

} // namespace

std::vector<HistoryEntry> HistoryEntries(const std::vector<RecordHistoryRow>& rows, const TSQLRecs& current,
                                         const HistoryNames& names) {
    const CardItemCaption caption = [&](const CardFieldInfo& f, qint64 number) -> QString {
        const QLatin1String name(f.objectName);
        if (name == QLatin1String("cbbMO")) return names.organisations.value(number);
        if (f.kind == CardFieldKind::IdPick) return names.doctors.value(number);
        if (name == QLatin1String("cbbPodtv")) return names.podtv.value(number + 1);
        if (name == QLatin1String("cbbNaprav")) return names.naprav.value(number + 1);
        return {};
    };
    std::vector<HistoryEntry> out;
    for (size_t i = 0; i < rows.size(); ++i) {
        const RecordHistoryRow& row = rows[i];
        HistoryEntry e;
        e.when = historyTime(row.changedAt);
        e.who = row.login;
        if (const QString org = names.organisations.value(row.organisation);
            row.organisation && !org.isEmpty())
            e.who += QStringLiteral(" (") + org + u')';
        e.action = historyAction(row.action);
        if (row.action == QLatin1String("update")) {
            const std::optional<TSQLRecs>& next = i + 1 < rows.size() ? rows[i + 1].previous : current;
            if (!row.previous || !next) continue;
            const CardValues before = historyShown(*row.previous, names);
            const CardValues after = historyShown(*next, names);
            for (const CardFieldInfo& f : CardFields) {
                // The end date speaks for "Лечение окончено", which shows the same column.
                if (f.kind == CardFieldKind::IsSet || SameCardColumn(f, *row.previous, *next)) continue;
                const QString b = CardValueText(f, before[f], caption);
                const QString a = CardValueText(f, after[f], caption);
                if (a != b) e.changes.push_back({QString::fromUtf8(f.caption), b, a});
            }
            if (e.changes.empty()) continue;
        }
        out.push_back(std::move(e));
    }
    std::reverse(out.begin(), out.end());
    return out;
}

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

    if (info.history || !info.historyFailure.isEmpty()) h.heading(QStringLiteral("История изменений"));
    if (!info.historyFailure.isEmpty())
        h.text += QStringLiteral("<div style=\"color:#C00000\">История изменений не прочитана: ") +
                  info.historyFailure.toHtmlEscaped() + QStringLiteral("</div>");
    if (info.history) {
        const auto entries = HistoryEntries(*info.history, info.rec, info.historyNames);
        if (entries.empty()) h.text += QStringLiteral("<div>Изменений не было.</div>");
        for (const HistoryEntry& e : entries) {
            QString text = QStringLiteral("<b>") + e.when.toHtmlEscaped() + QStringLiteral("</b>, ") +
                           orDash(e.who) + QStringLiteral(": ") + e.action.toHtmlEscaped();
            h.text += QStringLiteral("<div>") + text + QStringLiteral("</div>");
            for (const HistoryFieldChange& c : e.changes)
                h.text += QStringLiteral("<div style=\"margin-left:20px\">") + c.caption.toHtmlEscaped() +
                          QStringLiteral(": ") + c.before.toHtmlEscaped() + QStringLiteral(" → ") +
                          c.after.toHtmlEscaped() + QStringLiteral("</div>");
        }
    }
    return h.text;
}
