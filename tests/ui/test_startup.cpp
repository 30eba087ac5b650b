// The window's start and its exports against a real orvista-server with the demo register:
// one copy, a silent server, the version gate, the login rules and dialog, the export page.
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "TestServer.h"
#include "WindowTest.h"
#include "app/WindowStartUp.h"
#include "data/Connection.h"
#include "data/Options.h"
#include "data/Session.h"
#include "model/uClientAppConst.h"
#include "platform/ClientSettings.h"
#include "reports/uExecute.h"
#include "ui/common/InfoBox.h"
#include "ui/common/PageControl.h"
#include "ui/common/fmClientMessage.h"
#include "ui/common/uAnimationModule.h"
#include "ui/main/fOP.h"
#include "ui/main/fmMain.h"
#include "ui/main/uClientApp.h"

namespace {

// The search covers nested children as well and gives null when no widget has both this type and
// this object name.
template <class W> W* child(QWidget& w, const char* name) {
    return w.findChild<W*>(QString::fromLatin1(name));
}

// A file that cannot be opened reads as an empty array, the same as an empty file.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// One register and one server, started in initTestCase, serve all the slots, which run in the
// order they are declared. A slot that stops the server, rewrites config.xml or switches the
// edition has to put things back, because the next slot builds on them. Modal dialogs are answered
// in advance with setNextAnswer or driven by a callback, and their content is read afterwards with
// lastShown. Export results arrive in m_opened through the replaced opener.
class TestStartUp : public QObject {
    Q_OBJECT

    QTemporaryDir m_exports;
    std::unique_ptr<WindowRegister> m_register;
    // Points into m_register, which owns the server, so it must not be used after the register is
    // gone.
    TestServer* m_server = nullptr;
    QStringList m_opened; // files the exports asked to open

    QString config() const { return m_register->configPath(); }

    // A failed check here marks the running slot as failed but returns only from this helper, not
    // from the slot.
    void useEdition(TUserRole role) {
        QString error;
        QVERIFY2(m_register->useEdition(role, &error), qPrintable(error));
    }
    // Needed after a slot has overwritten config.xml or started a second register.
    void useOwnRegister() {
        QString error;
        QVERIFY2(m_register->makeCurrent(urAuditor, &error), qPrintable(error));
    }
    // A connection of its own for each check: the server restarts between slots.
    TSQLHttpClient* serviceConnection() {
        // The old connection is dropped first, so a restart of the server in an earlier slot
        // cannot leave a stale one in use. Callers test the pointer for null and do not delete it.
        m_register->closeService();
        return m_register->service();
    }
    // Logged in through the dialog, the main window open.
    bool openWindow(TfrmMessage& dlg, MainWindow& w, const char* login, const char* password) {
        // The callback types into the dialog while StartWithLogin is still running; the caller
        // keeps both dlg and w, so the window outlives this function.
        const StartOutcome got =
            StartWithLogin(dlg, w, [&](TfrmMessage& d) { TypeLogin(d, login, password); });
        if (got != StartOutcome::Running) return false;
        // Set before an export can be clicked, so the workbooks land in the temporary folder that
        // exportsProduceFiles checks for. The path carries its closing slash.
        w.settings.exportDir = m_exports.path() + u'/';
        return true;
    }

  private slots:
    void initTestCase() {
        QuietOffscreenWarnings();
        QVERIFY(UseOwnRuntimeFolder(QStringLiteral("test_startup")));
        // Boxes are recorded instead of waiting for a user; TakeLastInformationBox reads them
        // back.
        SetInformationBoxesRecorded(true);
        ExportUi ui;
        // The path is noted and success reported, so no spreadsheet program is started by the
        // exports.
        ui.open = [this](const QString& path) -> Result<void> {
            m_opened << path;
            return {};
        };
        SetExportUi(ui);
        QString error;
        m_register = WindowRegister::start(40, urAuditor, &error);
        QVERIFY2(m_register, qPrintable(error));
        m_server = &m_register->server();
    }

    // Qt Test runs this before each slot and before each data row. It drops the files and the box
    // of the previous check, but not what TfrmMessage::lastShown returns.
    void init() {
        if (m_register) useEdition(urAuditor);
        m_opened.clear();
        TakeLastInformationBox();
    }

    // First, while this process holds no lock: another copy runs, so this one shows the box and
    // ends without touching config.xml.
    void secondCopyRefused() {
        QProcess other;
        other.start(QStringLiteral(PROBE_PATH), {AppTitle});
        // RunWindow may start only after the probe has reported that it is the first copy; without
        // this wait the two would race.
        QVERIFY(other.waitForReadyRead(10000));
        QCOMPARE(other.readAllStandardOutput(), QByteArray("primary\n"));
        const QByteArray before = readFile(config());
        // The time is kept as well as the bytes, since a rewrite with equal content would show
        // only in the time.
        const QDateTime stamp = QFileInfo(config()).lastModified();
        QCOMPARE(RunWindow(), 0);
        QCOMPARE(TakeLastInformationBox(),
                 std::optional<QString>(QStringLiteral("Внимание! Программа уже запущена.")));
        // This holds only while no earlier slot has shown a dialog, which is one more reason for
        // this slot to stay first.
        QVERIFY(!TfrmMessage::lastShown()); // nothing else ran
        QCOMPARE(readFile(config()), before);
        QCOMPARE(QFileInfo(config()).lastModified(), stamp);
        // The end of its input is the probe's signal to finish. It must be gone before the next
        // slot, whose own RunWindow has to pass the check for another copy.
        other.closeWriteChannel();
        QVERIFY(other.waitForFinished(10000));
    }

    // Nothing listens: the two-line text, then config.xml written with the values in use.
    void serverNotAnswering() {
        // The port is written with spaces around it; the file written back must hold the plain
        // number, as checked below.
        QVERIFY(WriteFile(config(), ConfigXml(QStringLiteral(" 1 "))));
        // The answer has to be set before RunWindow, which otherwise would wait in the dialog for
        // a user.
        TfrmMessage::setNextAnswer(2);
        QCOMPARE(RunWindow(), 0);
        const auto shown = TfrmMessage::lastShown();
        QVERIFY(shown);
        QCOMPARE(shown->type, msgtError);
        QCOMPARE(shown->title, QStringLiteral("Ошибка!"));
        QCOMPARE(
            shown->message,
            QStringLiteral("Удаленный сервер не отвечает. \n\rПроверьте поключение к ведомственной сети."));
        const QByteArray written = readFile(config());
        QVERIFY2(written.contains("<port>1</port>"), written.constData());
        QVERIFY(written.contains("127.0.0.1"));
        // config.xml now names a port without a server, so the shared register is made current
        // again for the slots that follow.
        useOwnRegister();
    }

    // The stored version is compared with the program's own 2.40, the one in the window title.
    // Equal and older values go on to the login, and 2.41 is refused. 2.5 counts as 2.50, which is
    // above 2.40, and the message shows it with two decimals; a comma works like a point. Text
    // that is no number has an outcome of its own.
    void versionGate_data() {
        QTest::addColumn<QString>("stored"); // empty: no option at all
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("tail");
        const int login = int(StartOutcome::LoginCancelled), refused = int(StartOutcome::VersionRefused);
        QTest::newRow("no option") << QString() << login << QString();
        QTest::newRow("2.4 equal") << "2.4" << login << QString();
        QTest::newRow("2.2 older") << "2.2" << login << QString();
        QTest::newRow("2.41") << "2.41" << refused << "2.41";
        QTest::newRow("2.5") << "2.5" << refused << "2.50";
        QTest::newRow("2,5") << "2,5" << refused << "2.50";
        QTest::newRow("unreadable") << "два" << int(StartOutcome::VersionUnreadable) << QString();
    }
    void versionGate() {
        QFETCH(QString, stored);
        QFETCH(int, outcome);
        QFETCH(QString, tail);
        auto c = serviceConnection();
        QVERIFY(c);
        // Deleting first makes the row without an option true whatever the register held before.
        QVERIFY(c->Execute(QStringLiteral("DELETE FROM Options WHERE Name='version'")));
        if (!stored.isEmpty()) QVERIFY(WriteOption(*c, QStringLiteral("version"), stored, 0));

        TfrmMessage dlg(AppTitle);
        MainWindow w(m_register->settings());
        TfrmMessage::setNextAnswer(2); // the login is closed, the refusal acknowledged
        QCOMPARE(int(StartWindow(dlg, w)), outcome);
        const auto shown = TfrmMessage::lastShown();
        QVERIFY(shown);
        // The last dialog shown tells how far the start got: only an accepted version leads to the
        // login, while the other two outcomes end with an error.
        if (outcome == int(StartOutcome::LoginCancelled)) {
            QCOMPARE(shown->type, msgtLogin);
            QCOMPARE(shown->title, QStringLiteral("Авторизация"));
        } else if (outcome == int(StartOutcome::VersionRefused)) {
            QCOMPARE(shown->type, msgtError);
            QCOMPARE(shown->title, QStringLiteral("Внимание"));
            QCOMPARE(shown->message, QStringLiteral("Вы используйте устаревшую версию программы, скачайте с "
                                                    "сайта ТАРИСОН обновление до версии: ") +
                                         tail);
        } else {
            QCOMPARE(shown->type, msgtError);
            QVERIFY2(shown->message.contains(stored), qPrintable(shown->message));
        }
        // The form exists only after a successful login, so none of the rows may leave one behind.
        QVERIFY(!w.form);
        // A version left here, such as the unreadable one, would stop the logins of all later
        // slots.
        QVERIFY(c->Execute(QStringLiteral("DELETE FROM Options WHERE Name='version'")));
    }

    // Who may log in: only an active account of the edition's role, with its password; every
    // refusal looks the same.
    void loginRules_data() {
        // Each refused row on the auditor's edition has a single thing wrong. The row for the
        // other role uses the same login and password that the clinic row accepts under urMO, so
        // only the role can refuse it. The last column is the organisation expected in the
        // session: 1 for the clinic, 0 for the others.
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<qint64>("mo");
        QTest::newRow("auditor") << int(urAuditor) << "AUDITOR"
                                 << "AUDITOR2024" << true << qint64(0);
        QTest::newRow("wrong password") << int(urAuditor) << "AUDITOR"
                                        << "AUDITOR2023" << false << qint64(0);
        QTest::newRow("unknown login") << int(urAuditor) << "NOBODY"
                                       << "AUDITOR2024" << false << qint64(0);
        QTest::newRow("other role") << int(urAuditor) << "MO"
                                    << "MO2024" << false << qint64(0);
        QTest::newRow("ended account") << int(urMO) << "OLDMO"
                                       << "OLDMO2024" << false << qint64(0);
        QTest::newRow("clinic") << int(urMO) << "MO"
                                << "MO2024" << true << qint64(1);
        QTest::newRow("pharmacist") << int(urProvizor) << "PROVIZOR"
                                    << "PROVIZOR2024" << true << qint64(0);
    }
    void loginRules() {
        QFETCH(int, role);
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(bool, accepted);
        QFETCH(qint64, mo);
        // The edition is switched before the settings are read, because the connection and the
        // deployment given to CheckLogin come from them.
        useEdition(TUserRole(role));
        const ClientSettings& settings = m_register->settings();
        ServerSession session(settings.serverAddress, settings.serverPort, ConnectionTimeouts::Default());
        QVERIFY(ConnectWindow(session, settings.serviceAccount()));
        const auto r = CheckLogin(session, settings.deployment, login, password);
        // There are two levels: an error in r means the question could not be put, while a refusal
        // is a good result with no value in it.
        QVERIFY2(r, qPrintable(r.error()));
        QCOMPARE(r->has_value(), accepted);
        // A refused login counts as 0 here, matching the 0 in the refused rows.
        QCOMPARE(r->has_value() ? r.value()->mo : 0, mo);
        useEdition(urAuditor);
    }

    // The dialog as the user meets it: a refusal shakes and keeps the texts, the right password
    // opens the auditor's export page.
    void loginDialog() {
        TfrmMessage dlg(AppTitle);
        MainWindow w(m_register->settings());
        const StartOutcome got = StartWithLogin(dlg, w, [](TfrmMessage& d) {
            auto* l = child<QLineEdit>(d, "edtLogin");
            auto* p = child<QLineEdit>(d, "edtPassword");
            // Typed in lower case on purpose: the fields must show capitals, and the right
            // password below is accepted when typed the same way.
            QTest::keyClicks(l, "auditor");
            QTest::keyClicks(p, "auditor2023");
            // Taken before the shake moves the dialog, so the later comparison proves that it
            // returns exactly to its place.
            const QPoint origin = d.pos();
            QTest::keyClick(p, Qt::Key_Return);
            // Checked straight after the key, so the server's refusal must already have been
            // handled within the key press.
            QVERIFY(IsAnimating(&d)); // the shake
            QTRY_VERIFY(!IsAnimating(&d));
            QCOMPARE(d.pos(), origin);
            QVERIFY(d.isVisible());
            QVERIFY(!child<QLabel>(d, "lblLoginError")->isVisible()); // no reason is told
            QCOMPARE(l->text(), QStringLiteral("AUDITOR"));
            QCOMPARE(p->text(), QStringLiteral("AUDITOR2023"));
            // Only the password is typed again; the login kept from the first attempt is used for
            // the second.
            p->clear();
            QTest::keyClicks(p, "auditor2024");
            QTest::keyClick(p, Qt::Key_Return);
        });
        QCOMPARE(int(got), int(StartOutcome::Running));
        QVERIFY(w.form->isVisible());
        QCOMPARE(w.form->pcMain->activePage(), w.form->page("tsExport"));
        QVERIFY(w.form->btnExportExcelNSPV->isVisible());
        QVERIFY(w.form->btnExportExcelNSPVUnik->isVisible());
        // The clinic's export controls and the count stay hidden for an auditor.
        QVERIFY(!w.form->pnlExportReg->isVisible());
        QVERIFY(!w.form->frExportOP->isVisible());
        QVERIFY(!w.form->lblCountInfo->isVisible());
        QCOMPARE(w.form->windowTitle(), QStringLiteral("Орвиста v2.40, Все года"));
    }

    // The server goes away while the dialog is open: the reason, no shake; Esc then ends the start.
    void serverStopsDuringLogin() {
        TfrmMessage dlg(AppTitle);
        MainWindow w(m_register->settings());
        const StartOutcome got = StartWithLogin(dlg, w, [this](TfrmMessage& d) {
            // Stopped only once the dialog is open, so the start's own connection and version
            // check have succeeded and just the login check fails.
            QVERIFY(m_server->stop());
            TypeLogin(d, "AUDITOR", "AUDITOR2024");
            QVERIFY(!IsAnimating(&d));
            auto* why = child<QLabel>(d, "lblLoginError");
            QVERIFY(why->isVisible());
            // The text must name the address and port, so that the user can tell which server is
            // missing.
            QVERIFY2(why->text().contains(QStringLiteral("127.0.0.1:%1").arg(m_server->port())),
                     qPrintable(why->text()));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        });
        QCOMPARE(int(got), int(StartOutcome::LoginCancelled));
        // 2 is the result of Esc, the same value other slots give to setNextAnswer to close the
        // login.
        QCOMPARE(dlg.result(), 2);
        QVERIFY(!w.form);
        // The server is shared, so the next slot needs it running again.
        QVERIFY(m_server->restart());
    }

    // The auditor's keys do nothing: no command has the focus after the start, and Space or
    // Enter neither closes the window nor runs an export again after one was clicked.
    void auditorKeysDoNothing() {
        TfrmMessage dlg(AppTitle);
        MainWindow w(m_register->settings());
        QVERIFY(openWindow(dlg, w, "AUDITOR", "AUDITOR2024"));
        // With no focused widget the keys go to the form itself, so that a handler on the window
        // would be caught too.
        const auto focused = [&]() -> QWidget* {
            return QApplication::focusWidget() ? QApplication::focusWidget() : w.form.get();
        };
        const auto press = [&] {
            for (Qt::Key k : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
                QTest::keyClick(focused(), k);
                QTest::qWait(20);
            }
            // Closing is animated, so a look at isVisible right after the key could miss a close
            // that had just begun.
            QTest::qWait(AnimationDuration + 100); // a close would have faded out by now
        };
        // The focus is meaningful only once the window is active.
        QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
        QVERIFY2(!qobject_cast<QAbstractButton*>(focused()), qPrintable(focused()->objectName()));
        const qsizetype opened = m_opened.size();
        press();
        QVERIFY(w.form->isVisible());
        QCOMPARE(m_opened.size(), opened);
        // The click may leave the focus on the button, where Space would press it again; the
        // second round of keys covers that case.
        QTest::mouseClick(w.form->btnExportExcelNSPV, Qt::LeftButton);
        QCOMPARE(m_opened.size(), opened + 1);
        press();
        QVERIFY(w.form->isVisible());
        QCOMPARE(m_opened.size(), opened + 1);
    }

    // Every export of the window writes its workbook and hands it to the opener.
    void exportsProduceFiles() {
        {
            TfrmMessage dlg(AppTitle);
            MainWindow w(m_register->settings());
            QVERIFY(openWindow(dlg, w, "AUDITOR", "AUDITOR2024"));
            // After openWindow this is the login dialog. An error display during the exports would
            // replace it, and the type compared below would differ.
            const auto before = TfrmMessage::lastShown();
            QTest::mouseClick(w.form->btnExportExcelNSPV, Qt::LeftButton);
            QTest::mouseClick(w.form->btnExportExcelNSPVUnik, Qt::LeftButton);
            w.app->ClientControlClick(5); // the statistics page, from the menu
            QTest::mouseClick(w.form->btnStatRep, Qt::LeftButton);
            QCOMPARE(w.app->lastCommand(), 99);
            // No box may be waiting either, since an export that finds no rows ends with one
            // instead of a file.
            QCOMPARE(TakeLastInformationBox().value_or(QString()), QString());
            QCOMPARE(TfrmMessage::lastShown()->type, before->type); // no error shown
            QCOMPARE(m_opened.size(), 3);
        }
        {
            // The auditor's window and dialog are destroyed with the block above, before the
            // edition changes. m_opened is not cleared in between, so the clinic's file is the
            // fourth.
            useEdition(urMO);
            TfrmMessage dlg(AppTitle);
            MainWindow w(m_register->settings());
            QVERIFY(openWindow(dlg, w, "MO", "MO2024"));
            w.app->ClientControlClick(8);
            QCOMPARE(w.form->cbbExportReg->count(), 7);
            QCOMPARE(w.form->cbbExportReg->currentIndex(), 0);
            // The period has to cover the demo prescriptions; with no rows in it the export would
            // give a box and no file.
            w.form->frExportOP->setPeriod(QDate(2015, 1, 1), QDate::currentDate()); // the demo's years
            QTest::mouseClick(w.form->btnExportReg, Qt::LeftButton);
            QCOMPARE(TakeLastInformationBox().value_or(QString()), QString());
            QCOMPARE(m_opened.size(), 4);
            useEdition(urAuditor);
        }
        QStringList names;
        for (const QString& path : m_opened) {
            QVERIFY2(path.startsWith(m_exports.path()), qPrintable(path));
            QVERIFY2(QFileInfo(path).size() > 0, qPrintable(path));
            // Removes the extension and then the last word of the name, which is not compared:
            // "список НС и ПВ X.ext" gives "список НС и ПВ". The list keeps the order of the
            // clicks.
            names << QFileInfo(path).completeBaseName().section(u' ', 0, -2);
        }
        QCOMPARE(names, (QStringList{"список НС и ПВ", "список НС и ПВ уник", "отчет", "список"}));
    }

    // The reporting year belongs to the clinic's own organisation; cancel shows the stored one again.
    void settingsYear() {
        useEdition(urMO);
        TfrmMessage dlg(AppTitle);
        MainWindow w(m_register->settings());
        QVERIFY(openWindow(dlg, w, "MO", "MO2024"));
        w.app->ClientControlClick(3);
        // The box works by index: entry 4 is the year 2018 in the title, and the option stores the
        // index 4, not the year.
        w.form->cbbCurrentYear->setCurrentIndex(4);
        QTest::mouseClick(w.form->btnSave, Qt::LeftButton);
        QCOMPARE(w.form->windowTitle(), QStringLiteral("Орвиста v2.40, 2018 год"));
        w.app->ClientControlClick(3);
        // A different entry is chosen and then cancelled, so finding 4 again proves that the
        // stored value was reloaded.
        w.form->cbbCurrentYear->setCurrentIndex(2);
        QTest::mouseClick(w.form->btnClose, Qt::LeftButton); // "Отмена"
        QCOMPARE(w.form->cbbCurrentYear->currentIndex(), 4);
        auto c = serviceConnection();
        QVERIFY(c);
        // The last argument is the organisation: 1 is the clinic of this login, as in loginRules,
        // and it has the new value. Organisation 0 must still hold its own 0.
        QCOMPARE(ReadOption(*c, QStringLiteral("CurrentYear"), 0, 1).valueOr({}), QStringLiteral("4"));
        QCOMPARE(ReadOption(*c, QStringLiteral("CurrentYear"), 0, 0).valueOr({}), QStringLiteral("0"));
    }

    // The server stops between the click and the answer: the error display with its reason.
    void serverStopsDuringExport() {
        TfrmMessage dlg(AppTitle);
        MainWindow w(m_register->settings());
        QVERIFY(openWindow(dlg, w, "AUDITOR", "AUDITOR2024"));
        // The login is already done, so the export's request is the first to meet the stopped
        // server.
        QVERIFY(m_server->stop());
        TfrmMessage::setNextAnswer(1);
        QTest::mouseClick(w.form->btnExportExcelNSPV, Qt::LeftButton);
        const auto shown = TfrmMessage::lastShown();
        QCOMPARE(shown->type, msgtError);
        QVERIFY2(shown->message.contains(QStringLiteral("127.0.0.1:%1").arg(m_server->port())),
                 qPrintable(shown->message));
        // A lost connection must not pass for an empty result, which emptyRegister shows to be a
        // plain box.
        QCOMPARE(TakeLastInformationBox(), std::nullopt); // never "Данные отсутствуют"
        QVERIFY(m_opened.isEmpty());
        // Restarted here because emptyRegister goes back to the shared register at its end.
        QVERIFY(m_server->restart());
    }

    // A register without prescriptions answers with no rows: the plain box, no file.
    void emptyRegister() {
        QString error;
        // A second register runs beside the shared one; 0 takes the place of the 40 in
        // initTestCase and leaves it without prescriptions.
        auto empty = WindowRegister::start(0, urAuditor, &error);
        QVERIFY2(empty, qPrintable(error));
        {
            // The inner block destroys the window and its dialog before the current register is
            // switched back.
            TfrmMessage dlg(AppTitle);
            // The window gets the settings of the empty register, not those of m_register, so the
            // login and the export go to its server.
            MainWindow w(empty->settings());
            QVERIFY(openWindow(dlg, w, "AUDITOR", "AUDITOR2024"));
            QTest::mouseClick(w.form->btnExportExcelNSPV, Qt::LeftButton);
            QCOMPARE(TakeLastInformationBox(), std::optional<QString>(QStringLiteral("Данные отсутствуют")));
            QVERIFY(m_opened.isEmpty());
        }
        useOwnRegister();
    }
};

QTEST_MAIN(TestStartUp)
#include "test_startup.moc"
