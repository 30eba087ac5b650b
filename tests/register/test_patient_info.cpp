// The patient information text: every section, what is missing shown as such, text escaped.
#include <QTextDocument>
#include <QtTest>

#include "register/PatientInfo.h"

class TestPatientInfo : public QObject {
    Q_OBJECT

    static PatientInfo sample() {
        PatientInfo p;
        p.rec.Fam = QStringLiteral("О'БРАЙЕН");
        p.rec.Im = QStringLiteral("ИВАН");
        p.rec.Dr = TDateTime::fromDate(QDate(1950, 5, 17));
        p.rec.SS = QStringLiteral("112-233-445 95");
        p.rec.Region = QStringLiteral("ЛЕНИНСКИЙ");
        p.rec.House = QStringLiteral("5");
        p.rec.Status = 1;
        p.rec.DateMO = TDateTime::fromDate(QDate(2018, 3, 1));
        p.rec.CommentMO = QStringLiteral("<b>не разметка</b>");
        p.organisation = QStringLiteral("ГКБ №5");
        p.diagnoses.pred = TSQLDiagnose{};
        p.diagnoses.pred->Code = QStringLiteral("C18.2");
        p.diagnoses.pred->Desc = QStringLiteral("Злокачественное новообразование");
        DrugLineInfo cancelled;
        cancelled.dateNazn = TDateTime::fromDate(QDate(2018, 4, 1));
        cancelled.dateOkon = TDateTime::fromDate(QDate(2018, 4, 20));
        cancelled.drug = QStringLiteral("МОРФИН");
        cancelled.dosage = QStringLiteral("10 мг");
        cancelled.count = 2;
        DrugLineInfo issued;
        issued.dateVipis = TDateTime::fromDate(QDate(2018, 5, 2));
        issued.drug = QStringLiteral("МОРФИН");
        issued.count = 5;
        p.lines = {cancelled, issued};
        return p;
    }

    static QString plain(const QString& html) {
        QTextDocument d;
        d.setHtml(html);
        return d.toPlainText();
    }

  private slots:
    void sections() {
        const QString text = plain(PatientInfoHtml(sample()));
        for (const char* expected :
             {"О'БРАЙЕН ИВАН", "Дата рождения: 17.05.1950", "СНИЛС: 112-233-445 95", "Адрес: ЛЕНИНСКИЙ, д. 5",
              "Статус: Отказ от лечения", "Медицинская организация: ГКБ №5", "Дата направления: 01.03.2018",
              "Предположительный диагноз: C18.2 Злокачественное новообразование", "Полис: —",
              "Комментарий: <b>не разметка</b>", "Пациент в онкодиспансер не явился.", "Лечение не окончено.",
              "назначено 01.04.2018: МОРФИН, 10 мг, количество 2, отменено 20.04.2018",
              "выписано 02.05.2018: МОРФИН, —, количество 5"})
            QVERIFY2(text.contains(QString::fromUtf8(expected)), expected);
    }

    void dispensaryAndResult() {
        PatientInfo p = sample();
        p.rec.DateKOD = TDateTime::fromDate(QDate(2018, 3, 10));
        p.rec.DateKODOkon = TDateTime::fromDate(QDate(2018, 9, 1));
        p.rec.LechHar = 1;
        p.rec.LechMesto = 2;
        p.vrachKOD = QStringLiteral("Лебедев С. С., онколог");
        p.lines.clear();
        const QString text = plain(PatientInfoHtml(p));
        for (const char* expected :
             {"Дата явки: 10.03.2018", "Принявший врач: Лебедев С. С., онколог", "Окончательный диагноз: —",
              "Дата окончания: 01.09.2018", "Характер лечения: РАДИКАЛЬНОЕ", "Место лечения: СТАЦИОНАРНО",
              "Назначений нет."})
            QVERIFY2(text.contains(QString::fromUtf8(expected)), expected);
        QVERIFY(!text.contains(QStringLiteral("не явился")));
    }
};

QTEST_MAIN(TestPatientInfo)
#include "test_patient_info.moc"
