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

    // The record's changes, newest first, each field as the card names and shows it; a change of
    // what the card does not show (the drug lines' summary dates) is left out.
    void history() {
        PatientInfo p = sample();
        p.rec.ID = 5;
        p.rec.MO = 7;
        p.rec.House = QStringLiteral("14");
        TSQLRecs first = p.rec; // as added
        first.House = QStringLiteral("5");
        first.MO = 3;
        first.DSPred = 0;
        TSQLRecs second = first; // after the first change
        second.House = QStringLiteral("14");
        second.MO = 7;
        second.DSPred = 11;
        TSQLRecs third = second; // only a drug line's date
        third.DateLSLastNazn = TDateTime::fromDate(QDate(2018, 4, 1));
        p.history = std::vector<RecordHistoryRow>{
            {"update", "ADMIN", 0, "2024-03-01T10:15:00", first},
            {"update", "MO", 7, "2024-03-02T11:00:00", second},
            {"delete", "ADMIN", 0, "2024-03-03T09:00:00", third},
            {"restore", "ADMIN", 0, "2024-03-03T09:05:00", third},
        };
        p.historyNames.organisations = {{3, QStringLiteral("ЦРБ")}, {7, QStringLiteral("ГКБ №5")}};
        TSQLDiagnose c18;
        c18.ID = 11;
        c18.Code = QStringLiteral("C18.2");
        c18.Desc = QStringLiteral("Рак");
        p.historyNames.diagnoses.insert(11, c18);
        const QString text = plain(PatientInfoHtml(p));
        const qsizetype at = text.indexOf(QStringLiteral("История изменений"));
        QVERIFY(at > 0);
        QCOMPARE(text.mid(at).split(u'\n', Qt::SkipEmptyParts),
                 QStringList({"История изменений", "03.03.2024 09:05, ADMIN: запись восстановлена",
                              "03.03.2024 09:00, ADMIN: запись удалена", "01.03.2024 10:15, ADMIN: изменение",
                              "Дом: 5 → 14", "Медицинская организация: ЦРБ → ГКБ №5",
                              "Предположительный диагноз, МКБ-10: — → C18.2 Рак"}));
    }

    // No history from the server: the section is absent; one that could not be read says so.
    void historyAbsent_data() {
        QTest::addColumn<bool>("offered");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("expected"); // "" no section
        QTest::newRow("not offered") << false << ""
                                     << "";
        QTest::newRow("no changes") << true << ""
                                    << "Изменений не было.";
        QTest::newRow("read failed") << false << "HTTP 500 сбой"
                                     << "История изменений не прочитана: HTTP 500 сбой";
    }
    void historyAbsent() {
        QFETCH(bool, offered);
        QFETCH(QString, failure);
        QFETCH(QString, expected);
        PatientInfo p = sample();
        if (offered) p.history = std::vector<RecordHistoryRow>{};
        p.historyFailure = failure;
        const QString text = plain(PatientInfoHtml(p));
        QCOMPARE(text.contains(QStringLiteral("История изменений")), !expected.isEmpty());
        if (!expected.isEmpty()) QVERIFY2(text.contains(expected), qPrintable(text));
    }
};

QTEST_MAIN(TestPatientInfo)
#include "test_patient_info.moc"
