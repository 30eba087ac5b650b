// The doctors directory page and the settings page's maintenance commands in the real window,
// logged in through the dialog, against orvista-server's demo register.
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "TestServer.h"
#include "WindowTest.h"
#include "app/WindowStartUp.h"
#include "data/Connection.h"
#include "data/Session.h"
#include "model/uClientAppConst.h"
#include "model/uData.h"
#include "platform/ClientSettings.h"
#include "ui/common/InfoBox.h"
#include "ui/common/PageControl.h"
#include "ui/common/ResultTableModel.h"
#include "ui/common/WidgetKit.h"
#include "ui/common/fmClientMessage.h"
#include "ui/common/uAnimationModule.h"
#include "ui/doctors/DoctorsController.h"
#include "ui/doctors/DoctorsPage.h"
#include "ui/main/fmMain.h"
#include "ui/main/uClientApp.h"

namespace {

// Clicks; every message the click shows is closed with "yes" once it is up, so nothing waits
// for a user and no answer is left over for a later dialog.
void click(TfrmMessage& dlg, QAbstractButton* b) {
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, &dlg, [&dlg] {
        if (dlg.isVisible() && dlg.windowOpacity() == 1.0 && !IsAnimating(&dlg)) dlg.done(1);
    });
    poll.start();
    b->click();
}

// The last message the window showed, as "title: text".
QString lastMessage() {
    const auto shown = TfrmMessage::lastShown();
    return shown ? shown->title + QStringLiteral(": ") + shown->message : QString();
}

} // namespace

class TestDoctorsWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowRegister> m_register;

    void useEdition(TUserRole role) {
        QString error;
        QVERIFY2(m_register->makeCurrent(role, &error), qPrintable(error));
    }
    TSQLHttpClient* service() { return m_register->service(); }
    qint64 count(const QString& sql) { return m_register->scalar(sql); }
    static DoctorsPage& page(MainWindow& w) { return *w.form->findChild<DoctorsPage*>(); }
    static void type(DoctorsPage& p, const char* fam, const char* im, const char* ot, const char* spec) {
        p.RzComboBox6->setCurrentText(QString::fromUtf8(fam));
        p.RzComboBox7->setCurrentText(QString::fromUtf8(im));
        p.RzComboBox8->setCurrentText(QString::fromUtf8(ot));
        p.RzComboBox5->setCurrentText(QString::fromUtf8(spec));
    }
    static void select(MainWindow& w, qint64 id) {
        DoctorsPage& p = page(w);
        const int row = w.app->doctors().model()->rowOfId(id);
        QVERIFY(row >= 0);
        p.dgVrach->setCurrentIndex(p.dgVrach->model()->index(row, 0));
    }
    static qint64 doctorId(TSQLHttpClient& c, qint64 mo, const char* fam, const char* spec) {
        TSQLVrach d;
        c.Retrieve(QStringLiteral("MO = ? and Fam = ? and Spec = ?"),
                   {mo, QString::fromUtf8(fam), QString::fromUtf8(spec)}, d);
        return d.ID;
    }

  private slots:
    void initTestCase() {
        QuietOffscreenWarnings();
        QVERIFY(UseOwnRuntimeFolder(QStringLiteral("test_doctors_window")));
        SetInformationBoxesRecorded(true);
        QString error;
        m_register = WindowRegister::start(30, urMO, &error);
        QVERIFY2(m_register, qPrintable(error));
    }

    // The clinic's directory: its own doctors, added without duplicates, edited, deleted.
    void clinicDirectory() {
        useEdition(urMO);
        TfrmMessage dlg(AppTitle);
        MainWindow w(m_register->settings());
        QCOMPARE(StartLoggedIn(dlg, w, "MO", "MO2024"), StartOutcome::Running);
        DoctorsPage& p = page(w);
        QVERIFY(w.form->btnHelper->isEnabled());
        w.app->ClientControlClick(9);
        QCOMPARE(w.form->pcMain->activePage(), w.form->page("tsHelper"));
        QVERIFY(!w.form->lblCountInfo->isVisibleTo(w.form.get())); // the register's count is not this list's
        const qint64 own = count(QStringLiteral("select count(*) from Vrach where MO = 1"));
        QCOMPARE(p.dgVrach->model()->rowCount(), int(own));
        QCOMPARE(p.dgVrach->model()->columnCount(), 4);
        QVERIFY(!p.pnlVrachMO->isVisibleTo(w.form.get()));
        QVERIFY(!p.btnEditVrach->isEnabled());
        QVERIFY(!p.btnDelVrach->isEnabled());
        QCOMPARE(p.btnAddVrach->property("tag").toInt(), 99);

        // A required field left empty: nothing sent, the field framed red.
        type(p, "ЖУКОВ", "", "ПЕТРОВИЧ", "ТЕРАПЕВТ");
        click(dlg, p.btnAddVrach);
        QCOMPARE(lastMessage(), QStringLiteral("Внимание: Все поля должны быть верно заполнены"));
        QCOMPARE(FrameColour(p.RzComboBox7), QColor(0xFF1515));
        QCOMPARE(count(QStringLiteral("select count(*) from Vrach where Fam = 'ЖУКОВ'")), 0);

        type(p, "ЖУКОВ", "ЮРИЙ", "ПЕТРОВИЧ", "ТЕРАПЕВТ ");
        click(dlg, p.btnAddVrach);
        QCOMPARE(p.dgVrach->model()->rowCount(), int(own + 1));
        auto c = service();
        QVERIFY(c);
        const qint64 added = doctorId(*c, 1, "ЖУКОВ", "ТЕРАПЕВТ"); // the blank typed after it is gone
        QVERIFY(added > 0);
        QCOMPARE(w.app->doctors().currentId(), added);
        QVERIFY(p.btnEditVrach->isEnabled());

        // The same doctor again: said so, nothing added.
        click(dlg, p.btnAddVrach);
        QVERIFY2(lastMessage().contains(QStringLiteral("Такой врач уже есть")), qPrintable(lastMessage()));
        QCOMPARE(count(QStringLiteral("select count(*) from Vrach where Fam = 'ЖУКОВ'")), 1);

        // Edit the speciality; then an edit that would copy another doctor is refused.
        select(w, added);
        QCOMPARE(p.RzComboBox6->currentText(), QStringLiteral("ЖУКОВ"));
        p.RzComboBox5->setCurrentText(QStringLiteral("ХИРУРГ"));
        click(dlg, p.btnEditVrach);
        QCOMPARE(doctorId(*c, 1, "ЖУКОВ", "ХИРУРГ"), added);
        TSQLVrach other;
        QVERIFY(c->Retrieve(QStringLiteral("MO = ? and ID <> ?"), {1, added}, other));
        select(w, added);
        p.RzComboBox6->setCurrentText(other.Fam);
        p.RzComboBox7->setCurrentText(other.Im);
        p.RzComboBox8->setCurrentText(other.Ot);
        p.RzComboBox5->setCurrentText(other.Spec);
        click(dlg, p.btnEditVrach);
        QVERIFY2(lastMessage().contains(QStringLiteral("Изменения не сохранены")), qPrintable(lastMessage()));
        QCOMPARE(doctorId(*c, 1, "ЖУКОВ", "ХИРУРГ"), added);

        // Double-clicking a doctor opens no patient's card.
        select(w, added);
        QTableView* grid = p.dgVrach;
        const QRect cell = grid->visualRect(grid->currentIndex());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(w.app->lastCommand(), 9);
        QCOMPARE(w.form->pcMain->activePage(), w.form->page("tsHelper"));

        // A doctor a register record names cannot go; a free one can, after the question.
        TSQLRecs rec;
        rec.Fam = QStringLiteral("ПАЦИЕНТ");
        rec.MO = 1;
        rec.VrachMO = added;
        QVERIFY(c->Add(rec) > 0);
        select(w, added);
        click(dlg, p.btnDelVrach);
        QVERIFY2(lastMessage().contains(QStringLiteral("Врача нельзя удалить")), qPrintable(lastMessage()));
        QCOMPARE(count(QStringLiteral("select count(*) from Vrach where ID = %1").arg(added)), 1);
        QVERIFY(c->Delete(QStringLiteral("Recs"), rec.ID));
        select(w, added);
        TfrmMessage::setNextAnswer(2); // "no": nothing happens
        QTest::mouseClick(p.btnDelVrach, Qt::LeftButton);
        QCOMPARE(TfrmMessage::lastShown()->type, msgtButton);
        QCOMPARE(count(QStringLiteral("select count(*) from Vrach where ID = %1").arg(added)), 1);
        click(dlg, p.btnDelVrach);
        QCOMPARE(count(QStringLiteral("select count(*) from Vrach where ID = %1").arg(added)), 0);
        QCOMPARE(p.dgVrach->model()->rowCount(), int(own));
        // "Отмена" back to the list, as the window is left before it closes.
        QTest::mouseClick(w.form->btnClose, Qt::LeftButton);
        QCOMPARE(w.form->pcMain->activePage(), w.form->page("tsList"));
    }

    // The Admin edition keeps every organisation's doctors and names the organisation of each.
    void adminChoosesOrganisation() {
        useEdition(urAdmin);
        TfrmMessage dlg(AppTitle);
        MainWindow w(m_register->settings());
        QCOMPARE(StartLoggedIn(dlg, w, "ADMINISTRATOR", "ADMIN2024"), StartOutcome::Running);
        DoctorsPage& p = page(w);
        w.app->ClientControlClick(9);
        QCOMPARE(p.dgVrach->model()->rowCount(), int(count(QStringLiteral("select count(*) from Vrach"))));
        QCOMPARE(p.dgVrach->model()->headerData(4, Qt::Horizontal).toString(), QStringLiteral("Организация"));
        QVERIFY(p.pnlVrachMO->isVisibleTo(w.form.get()));
        type(p, "ЖУКОВА", "АННА", "ПЕТРОВНА", "ОНКОЛОГ");
        click(dlg, p.btnAddVrach); // no organisation chosen
        QCOMPARE(FrameColour(p.cbbHelperMO), QColor(0xFF1515));
        QCOMPARE(count(QStringLiteral("select count(*) from Vrach where Fam = 'ЖУКОВА'")), 0);
        p.cbbHelperMO->setCurrentIndex(p.cbbHelperMO->findData(15));
        click(dlg, p.btnAddVrach);
        QCOMPARE(count(QStringLiteral("select MO from Vrach where Fam = 'ЖУКОВА'")), 15);
        QTest::mouseClick(w.form->btnClose, Qt::LeftButton);
    }

    // The doctors seeding twice: the second run finds every doctor and adds none.
    void seedingTwice() {
        useEdition(urAdmin);
        TfrmMessage dlg(AppTitle);
        MainWindow w(m_register->settings());
        w.settings.dataDir = qEnvironmentVariable("ORVISTA_FIXTURES_DIR") + QStringLiteral("/doctors/");
        QCOMPARE(StartLoggedIn(dlg, w, "ADMINISTRATOR", "ADMIN2024"), StartOutcome::Running);
        auto* button = w.form->findChild<QPushButton*>(QStringLiteral("btnAddUser"));
        QCOMPARE(button->text(), QStringLiteral("Добавить пользователя"));
        const QString session = (*w.session->connection())->SessionUserName();
        const qint64 before = count(QStringLiteral("select count(*) from Vrach"));
        click(dlg, button);
        QVERIFY2(lastMessage().contains(QStringLiteral("добавлено 3, уже были 0")),
                 qPrintable(lastMessage()));
        click(dlg, button);
        QVERIFY2(lastMessage().contains(QStringLiteral("добавлено 0, уже были 3")),
                 qPrintable(lastMessage()));
        QCOMPARE(count(QStringLiteral("select count(*) from Vrach")), before + 3);
        QCOMPARE((*w.session->connection())->SessionUserName(), session); // the user's session is untouched
    }

    // Corrections: a missing file does nothing and says so; a refused line stops the run.
    void corrections() {
        useEdition(urAdmin);
        TfrmMessage dlg(AppTitle);
        MainWindow w(m_register->settings());
        QTemporaryDir data;
        w.settings.dataDir = data.path() + u'/';
        QCOMPARE(StartLoggedIn(dlg, w, "ADMINISTRATOR", "ADMIN2024"), StartOutcome::Running);
        auto* button = w.form->findChild<QPushButton*>(QStringLiteral("Button2"));
        QVERIFY(!button->isVisibleTo(w.form.get()));
        click(dlg, button);
        QVERIFY2(lastMessage().startsWith(QStringLiteral("Готово: Исправлять нечего: файла")),
                 qPrintable(lastMessage()));
        QVERIFY(WriteFile(data.filePath(QStringLiteral("corrections.sql")),
                          "-- test\nupdate Recs set Locality = 'ЛОЖНОЕ' where Locality = 'НЕТ ТАКОГО'\n"
                          "update NoSuchTable set X = 1\n"));
        click(dlg, button);
        QVERIFY2(lastMessage().startsWith(QStringLiteral("Ошибка!: Строка 3 не выполнена")),
                 qPrintable(lastMessage()));
        QVERIFY2(lastMessage().contains(QStringLiteral("Выполнено до неё: 1 из 2")),
                 qPrintable(lastMessage()));
    }

    // Button1Click on the example: position 2 of an organisation whose second doctor has the ID 7
    // becomes 7 and stays 7, though the organisation has a seventh doctor. An empty register
    // holds only the record prepared here.
    void positionsToIds() {
        QString error;
        auto empty = WindowRegister::start(0, urAdmin, &error);
        QVERIFY2(empty, qPrintable(error));
        TSQLHttpClient* c = empty->service();
        QVERIFY(c);
        QVERIFY(c->Delete(QStringLiteral("Vrach"), 7));
        const char* names[] = {"ААА", "ЯА", "ЯБ", "ЯВ", "ЯГ", "ЯД", "ААБ"};
        std::vector<qint64> ids;
        for (const char* fam : names) {
            TSQLVrach d;
            d.MO = 30;
            d.Fam = QString::fromUtf8(fam);
            d.Im = d.Ot = d.Spec = QStringLiteral("А");
            if (ids.size() == 6) d.ID = 7;
            QVERIFY(c->Add(d, true, d.ID == 7) > 0);
            ids.push_back(d.ID);
        }
        QCOMPARE(ids.back(), 7);
        TSQLRecs rec;
        rec.Fam = QStringLiteral("ПАЦИЕНТ");
        rec.MO = 30;
        rec.VrachMO = 2;
        QVERIFY(c->Add(rec) > 0);

        TfrmMessage dlg(AppTitle);
        MainWindow w(empty->settings());
        QCOMPARE(StartLoggedIn(dlg, w, "ADMINISTRATOR", "ADMIN2024"), StartOutcome::Running);
        click(dlg, w.form->findChild<QPushButton*>(QStringLiteral("Button1")));
        QVERIFY2(lastMessage().contains(QStringLiteral("просмотрено 1, изменено 1")),
                 qPrintable(lastMessage()));
        TSQLRecs after;
        QVERIFY(c->Retrieve(rec.ID, after));
        QCOMPARE(after.VrachMO, 7);
        QCOMPARE(after.VrachKOD, 0);
        useEdition(urAdmin);
    }
};

QTEST_MAIN(TestDoctorsWindow)
#include "test_doctors_window.moc"
