// The record's history on the patient information page and the restore of a deleted record in
// the administrator's edition, against a demo server that keeps a history; the pharmacist's
// edition, which the server does not show the history, sees neither and hears no complaint.
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>

#include "WindowTest.h"
#include "app/WindowStartUp.h"
#include "data/orm/RestClient.h"
#include "model/uClientAppConst.h"
#include "model/uData.h"
#include "ui/common/PageControl.h"
#include "ui/common/ResultTableModel.h"
#include "ui/common/fmClientMessage.h"
#include "ui/main/RegisterList.h"
#include "ui/main/fmMain.h"
#include "ui/main/uClientApp.h"

class TestRecordHistory : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowRegister> m_register;

    TSQLHttpClient* service() { return m_register->service(); }
    qint64 scalar(const QString& sql) { return m_register->scalar(sql); }

    // The window of an edition, logged in, with the record current and its information shown.
    bool showInfo(TfrmMessage& dlg, MainWindow& w, TUserRole role, const char* login, const char* password,
                  qint64 id) {
        if (!m_register->useEdition(role)) return false;
        w.settings = m_register->settings();
        if (StartLoggedIn(dlg, w, login, password) != StartOutcome::Running) return false;
        RegisterList& list = w.app->list();
        const int row = list.model()->rowOfId(id);
        if (row < 0) return false;
        list.setCurrentRow(row);
        TfrmMessage::setNextAnswer(2);
        dlg.ShowModalForm(msgtPreview, QStringLiteral("mark"));
        w.app->ClientControlClick(7);
        return TfrmMessage::lastShown()->title == QLatin1String("mark") &&
               w.form->pcMain->activePage() == w.form->page("tsInfo");
    }

    qint64 recordOf(int nth) {
        return scalar(QStringLiteral("select ID from Recs order by ID limit 1 offset %1").arg(nth));
    }

  private slots:
    void initTestCase() {
        QuietOffscreenWarnings();
        QString error;
        m_register = WindowRegister::start(12, urAdmin, &error);
        QVERIFY2(m_register, qPrintable(error));
    }

    // A change through REST shows on the administrator's page: when, who, the card's caption,
    // before → after.
    void historyShown() {
        const qint64 id = recordOf(0);
        TSQLRecs rec;
        QVERIFY(service()->Retrieve(id, rec));
        const QString before = rec.House;
        rec.House = QStringLiteral("77Г");
        QVERIFY(service()->Update(rec));
        TfrmMessage dlg(AppTitle);
        MainWindow w(m_register->settings());
        QVERIFY(showInfo(dlg, w, urAdmin, "ADMINISTRATOR", "ADMIN2024", id));
        const QString text = w.form->mInfo->toPlainText();
        const qsizetype at = text.indexOf(QStringLiteral("История изменений"));
        QVERIFY2(at > 0, qPrintable(text.right(300)));
        const QStringList lines = text.mid(at).split(u'\n');
        QVERIFY2(lines.size() >= 3, qPrintable(text.mid(at)));
        QVERIFY2(lines[1].contains(service()->SessionUserName() + QStringLiteral(": изменение")),
                 qPrintable(lines[1]));
        QCOMPARE(lines[2], QStringLiteral("Дом: %1 → 77Г").arg(before));
    }

    // The pharmacist's edition: no history section, no deleted records, no error.
    void historyAbsentWhereRefused() {
        const qint64 id = recordOf(0);
        TfrmMessage dlg(AppTitle);
        MainWindow w(m_register->settings());
        QVERIFY(showInfo(dlg, w, urProvizor, "PROVIZOR", "PROVIZOR2024", id));
        const QString text = w.form->mInfo->toPlainText();
        QVERIFY(!text.isEmpty());
        QVERIFY(!text.contains(QStringLiteral("История изменений")));
        QVERIFY(w.form->pnlDeleted->isHidden());
    }

    // A record deleted elsewhere is listed on the administrator's page; "Восстановить" puts it
    // back with its drug line, the same IDs, and shows it.
    void restoreDeleted() {
        const qint64 id = recordOf(2);
        TSQLRecsLS line;
        line.Source = id;
        line.Dest = scalar(QStringLiteral("select ID from LS order by ID limit 1"));
        line.DateNazn = TDateTime::fromDate(QDate(2026, 1, 10));
        line.Count = 2;
        const qint64 lineId = service()->Add(line, true);
        QVERIFY(lineId > 0);
        const QString fam = m_register->text(QStringLiteral("select Fam from Recs where ID=%1").arg(id));
        QVERIFY(service()->Delete(QStringLiteral("RecsLS"), lineId));
        QVERIFY(service()->Delete(QStringLiteral("Recs"), id));
        QCOMPARE(scalar(QStringLiteral("select count(*) from Recs where ID=%1").arg(id)), 0);

        TfrmMessage dlg(AppTitle);
        MainWindow w(m_register->settings());
        QVERIFY(showInfo(dlg, w, urAdmin, "ADMINISTRATOR", "ADMIN2024", recordOf(0)));
        TfrmMain& f = *w.form;
        QVERIFY(!f.pnlDeleted->isHidden());
        QVERIFY(!f.btnRestore->isEnabled());
        int row = -1;
        for (int i = 0; i < f.lbDeleted->count(); ++i)
            if (f.lbDeleted->item(i)->data(Qt::UserRole).toLongLong() == id) row = i;
        QVERIFY(row >= 0);
        QVERIFY2(f.lbDeleted->item(row)->text().contains(fam), qPrintable(f.lbDeleted->item(row)->text()));
        f.lbDeleted->setCurrentRow(row);
        QVERIFY(f.btnRestore->isEnabled());
        TfrmMessage::setNextAnswer(2);
        dlg.ShowModalForm(msgtPreview, QStringLiteral("mark"));
        QTest::mouseClick(f.btnRestore, Qt::LeftButton);
        QCOMPARE(TfrmMessage::lastShown()->title, QStringLiteral("mark"));
        QCOMPARE(scalar(QStringLiteral("select count(*) from Recs where ID=%1").arg(id)), 1);
        QCOMPARE(
            scalar(
                QStringLiteral("select count(*) from RecsLS where ID=%1 and Source=%2").arg(lineId).arg(id)),
            1);
        QCOMPARE(w.app->list().currentId(), id);
        QVERIFY(f.mInfo->toPlainText().startsWith(fam));
        for (int i = 0; i < f.lbDeleted->count(); ++i)
            QVERIFY(f.lbDeleted->item(i)->data(Qt::UserRole).toLongLong() != id);
    }

    // Put back by another desk while the page listed it: the server's refusal is shown, not a
    // success, and the list no longer offers the record.
    void restoreRefused() {
        const qint64 id = recordOf(4);
        QVERIFY(service()->Delete(QStringLiteral("Recs"), id));
        TfrmMessage dlg(AppTitle);
        MainWindow w(m_register->settings());
        QVERIFY(showInfo(dlg, w, urAdmin, "ADMINISTRATOR", "ADMIN2024", recordOf(0)));
        TfrmMain& f = *w.form;
        int row = -1;
        for (int i = 0; i < f.lbDeleted->count(); ++i)
            if (f.lbDeleted->item(i)->data(Qt::UserRole).toLongLong() == id) row = i;
        QVERIFY(row >= 0);
        f.lbDeleted->setCurrentRow(row);
        QByteArray answer;
        QCOMPARE(service()->CallBack("POST", QStringLiteral("RestoreRecord"), {}, answer,
                                     QStringLiteral("Recs"), id),
                 200);
        TfrmMessage::setNextAnswer(1);
        QTest::mouseClick(f.btnRestore, Qt::LeftButton);
        const auto shown = TfrmMessage::lastShown();
        QVERIFY(shown);
        QCOMPARE(shown->type, msgtError);
        QVERIFY2(shown->message.contains(QStringLiteral("восстановить запись № %1").arg(id)),
                 qPrintable(shown->message));
        QCOMPARE(scalar(QStringLiteral("select count(*) from Recs where ID=%1").arg(id)), 1);
        for (int i = 0; i < f.lbDeleted->count(); ++i)
            QVERIFY(f.lbDeleted->item(i)->data(Qt::UserRole).toLongLong() != id);
    }
};

QTEST_MAIN(TestRecordHistory)
#include "test_record_history.moc"
