// The main window without a server: editions, commands and command mode, the menu panel, the
// title, the settings page's save (the register behind it is stubbed).
#include <QCalendarWidget>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextEdit>
#include <QtTest>

#include "WindowTest.h"
#include "data/orm/SQLTable.h"
#include "ui/common/PageControl.h"
#include "ui/common/Translations.h"
#include "ui/common/fmClientMessage.h"
#include "ui/common/uAnimationModule.h"
#include "ui/main/MainRules.h"
#include "ui/main/fOP.h"
#include "ui/main/fmMain.h"
#include "ui/main/uClientApp.h"

namespace {

struct Window {
    TfrmMessage messages{QStringLiteral("Орвиста")};
    TfrmMain form;
    int storedYear = 4; // "2018"
    QList<int> stores;
    int reloads = 0;
    bool storeFails = false;
    TClientApp app;

    explicit Window(TUserRole role)
        : app(form, role, QStringLiteral("Орвиста"), 2.4f, &messages,
              {[this] { return storedYear; },
               [this](int i) -> Result<void> {
                   if (storeFails) return Error{QStringLiteral("Сервер не ответил")};
                   stores << i;
                   return {};
               },
               {},
               [this](const QString& sql) -> Result<std::unique_ptr<TSQLTableJSON>> {
                   if (sql.startsWith(QLatin1String("select r.id"))) ++reloads;
                   return TSQLTableJSON::Parse(
                       QByteArrayLiteral(R"({"fieldCount":1,"values":["id"],"rowCount":0})"));
               },
               {},
               0,
               {},
               {}}) {
        app.FormCreate();
        app.AfterCreate();
        form.show();
        app.OpenRegister();
        reloads = 0;
    }
    QWidget* page(const char* name) { return form.page(name); }
    QString active() { return form.pcMain->activePage()->objectName(); }
    void settle() { QTRY_VERIFY(!IsAnimating(form.pnlMenu) && !IsAnimating(form.pnlTitle)); }
};

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { QuietOffscreenWarnings(); }

    void titles_data() {
        QTest::addColumn<QString>("year");
        QTest::addColumn<QString>("title");
        QTest::newRow("a year") << "2018"
                                << "Орвиста v2.40, 2018 год";
        QTest::newRow("all years") << "Все года"
                                   << "Орвиста v2.40, Все года";
    }
    void titles() {
        QFETCH(QString, year);
        QFETCH(QString, title);
        QCOMPARE(WindowTitleText(QStringLiteral("Орвиста"), 2.4f, year), title);
    }

    // "Копировать все": an empty view copies an empty text; afterwards the whole text stays selected.
    void copyInformation() {
        Window w(urAdmin);
        QGuiApplication::clipboard()->setText(QStringLiteral("прежнее"));
        w.app.miCopyAllClick();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
        w.form.mInfo->setHtml(QStringLiteral("<h2>ИВАНОВ</h2><div>СНИЛС: 112-233-445 95</div>"));
        w.app.miCopyAllClick();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("ИВАНОВ\nСНИЛС: 112-233-445 95"));
        QCOMPARE(w.form.mInfo->textCursor().selectedText().size(), w.form.mInfo->toPlainText().size());
        QTest::keyClicks(w.form.mInfo, "X"); // read-only
        QCOMPARE(w.form.mInfo->toPlainText(), QStringLiteral("ИВАНОВ\nСНИЛС: 112-233-445 95"));
    }

    // The search box: the first key as typed, later ones only Cyrillic capitals, digits and a few signs.
    void searchKeys_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("kept"); // empty: dropped
        QTest::newRow("first Latin stays") << ""
                                           << "a"
                                           << "a";
        QTest::newRow("later Latin dropped") << "ИВ"
                                             << "a"
                                             << "";
        QTest::newRow("Cyrillic upper-cased") << "ИВ"
                                              << "а"
                                              << "А";
        QTest::newRow("yo") << "ИВ"
                            << "ё"
                            << "Ё";
        QTest::newRow("digit") << "1"
                               << "7"
                               << "7";
        QTest::newRow("blank, plus, minus") << "1"
                                            << " "
                                            << " ";
        QTest::newRow("dot dropped") << "1"
                                     << "."
                                     << "";
        QTest::newRow("backspace") << "1"
                                   << "\b"
                                   << "\b";
    }
    void searchKeys() {
        QFETCH(QString, box);
        QFETCH(QString, key);
        QFETCH(QString, kept);
        const QChar got = SearchKeyFilter(box, key.at(0));
        QCOMPARE(got.isNull() ? QString() : QString(got), kept);
    }

    void menuTargets() {
        QCOMPARE(MenuPanelTarget(1000, 1000), std::optional<int>(670));
        QCOMPARE(MenuPanelTarget(1000, 670), std::optional<int>(1000));
        QCOMPARE(MenuPanelTarget(1000, 800), std::nullopt); // on its way
    }

    void commandTable() {
        QCOMPARE(QString::fromUtf8(CommandFor(9)->title), QStringLiteral("Cправочник врачей"));
        QCOMPARE(QString::fromUtf8(CommandFor(9)->title).at(0).unicode(), u'C'); // Latin, as always written
        QVERIFY(!CommandFor(10));
        QVERIFY(!CommandFor(99));
    }

    // The auditor's window: the export page with the two drug-list buttons only.
    void auditorEdition() {
        Window w(urAuditor);
        QCOMPARE(w.active(), QStringLiteral("tsExport"));
        QVERIFY(w.form.pcMain->visibleTabs().isEmpty());
        QVERIFY(!w.form.frExportOP->isVisible());
        QVERIFY(!w.form.pnlExportReg->isVisible());
        QVERIFY(w.form.btnExportExcelNSPV->isVisible());
        QVERIFY(w.form.btnExportExcelNSPVUnik->isVisible());
        QVERIFY(!w.form.btnExportQuality->isVisible()); // only the two drug lists
        QVERIFY(!w.form.lblCountInfo->isVisible());
        QTest::mouseClick(w.form.btnClose, Qt::LeftButton);
        QTRY_VERIFY(!w.form.isVisible());
    }

    void editionBars_data() {
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("bar");
        QTest::addColumn<bool>("doctors");
        QTest::newRow("MO") << int(urMO) << "tsClient" << true;
        QTest::newRow("Admin") << int(urAdmin) << "tsAdmin" << true;
        QTest::newRow("Provizor") << int(urProvizor) << "tsProvizor" << false;
    }
    void editionBars() {
        QFETCH(int, role);
        QFETCH(QString, bar);
        QFETCH(bool, doctors);
        Window w{TUserRole(role)};
        QCOMPARE(w.active(), QStringLiteral("tsList"));
        QCOMPARE(w.form.pcMain->visibleTabs(), QStringList{QStringLiteral("Список")});
        QCOMPARE(w.form.pcButtons->currentWidget()->objectName(), bar);
        QCOMPARE(w.form.btnHelper->isEnabled(), doctors);
        QCOMPARE(w.form.cbbCurrentYear->currentText(), QStringLiteral("2018"));
        QCOMPARE(w.form.frStatOP->cbbOPSelector->currentText(), QStringLiteral("ПО ДАТЕ ВВОДА ЗАПИСИ"));
        // An empty list until it loads: nothing to edit, delete or show in any bar.
        for (QPushButton* b :
             {w.form.btnEdit, w.form.btnDel, w.form.btnEditAdmin, w.form.btnDelAdmin, w.form.btnInfoAdmin,
              w.form.btnEditProvizor, w.form.btnDelProvizor, w.form.btnInfoProvizor})
            QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
        w.app.EnableByRowCount(3);
        QVERIFY(w.form.btnEdit->isEnabled() && w.form.btnInfoAdmin->isEnabled());
    }

    // A page command enters command mode; "Отмена" returns to the list.
    void commandModeAndCancel() {
        Window w(urMO);
        QTest::mouseClick(w.form.btnAbout, Qt::LeftButton);
        QCOMPARE(w.app.lastCommand(), 4);
        QCOMPARE(w.active(), QStringLiteral("tsAbout"));
        QCOMPARE(w.form.pcMain->visibleTabs(), QStringList{QStringLiteral("О программе")});
        QCOMPARE(w.form.lblInfo->text(), QStringLiteral("О программе"));
        QCOMPARE(w.form.btnClose->text(), QStringLiteral("Отмена"));
        QVERIFY(!w.form.pnlSaveHolder->isVisible());
        w.settle();
        QCOMPARE(w.form.pnlTitle->palette().color(QPalette::Window), QColor(255, 255, 225));
        QTest::mouseClick(w.form.btnClose, Qt::LeftButton);
        QCOMPARE(w.active(), QStringLiteral("tsList"));
        QCOMPARE(w.form.btnClose->text(), QStringLiteral("Закрыть"));
        QVERIFY(w.form.isVisible());
        w.settle();
        QCOMPARE(w.form.pnlTitle->palette().color(QPalette::Window), QColor(240, 240, 240));

        w.app.ClientControlClick(99); // not a command, but the last code
        QCOMPARE(w.app.lastCommand(), 99);
        QCOMPARE(w.active(), QStringLiteral("tsList"));
    }

    // Settings: Save stores the year and reloads; a failed store keeps the page and says why;
    // cancelling stores nothing, and reopening reselects the stored year.
    void settingsSave() {
        Window w(urAdmin);
        w.app.ClientControlClick(3);
        QCOMPARE(w.active(), QStringLiteral("tsSetting"));
        QVERIFY(w.form.btnSave->isEnabled());
        w.form.cbbCurrentYear->setCurrentIndex(0);
        w.storeFails = true;
        TfrmMessage::setNextAnswer(2);
        QTest::mouseClick(w.form.btnSave, Qt::LeftButton);
        QCOMPARE(TfrmMessage::lastShown()->message, QStringLiteral("Сервер не ответил"));
        QCOMPARE(w.active(), QStringLiteral("tsSetting"));
        QCOMPARE(w.reloads, 0);

        w.storeFails = false;
        QTest::mouseClick(w.form.btnSave, Qt::LeftButton);
        QCOMPARE(w.stores, QList<int>{0});
        QCOMPARE(w.reloads, 1);
        QCOMPARE(w.active(), QStringLiteral("tsList"));
        QCOMPARE(w.form.windowTitle(), QStringLiteral("Орвиста v2.40, Все года"));

        w.storedYear = 2;
        w.app.ClientControlClick(3);
        QCOMPARE(w.form.cbbCurrentYear->currentText(), QStringLiteral("2016"));
        w.form.cbbCurrentYear->setCurrentIndex(4);
        w.app.ClientCancelClick();
        QCOMPARE(w.stores, QList<int>{0});
    }

    void statisticsPeriodReset() {
        Window w(urAdmin);
        w.form.frStatOP->setPeriod(QDate(2001, 1, 1), QDate(2001, 1, 2));
        w.app.ClientControlClick(5);
        QCOMPARE(w.active(), QStringLiteral("tsStatistics"));
        QCOMPARE(w.form.frStatOP->begin(), QDate(QDate::currentDate().year(), 1, 1));
        QCOMPARE(w.form.frStatOP->end(), QDate::currentDate());
        w.form.frStatOP->btnWeekClick();
        QCOMPARE(w.form.frStatOP->begin().daysTo(w.form.frStatOP->end()), 7);
    }

    // "Меню" slides the panel in; a click while it moves changes nothing; a command closes it.
    void menuPanel() {
        Window w(urMO);
        const int width = w.form.width();
        QTest::mouseClick(w.form.btnMenu, Qt::LeftButton);
        QVERIFY(IsAnimating(w.form.pnlMenu));
        QTest::qWait(60);
        const int midway = w.form.pnlMenu->x();
        QTest::mouseClick(w.form.btnMenu, Qt::LeftButton); // ignored while moving
        w.settle();
        QVERIFY(midway != width - 330);
        QCOMPARE(w.form.pnlMenu->x(), width - 330);
        QVERIFY(w.app.menuOpen());
        QVERIFY(!w.form.lblCountInfo->isVisibleTo(&w.form)); // no sliver beside the open menu
        QTest::mouseClick(w.form.btnHelp, Qt::LeftButton);
        QCOMPARE(w.active(), QStringLiteral("tsHelp"));
        QVERIFY(!w.form.lblHelp->text().isEmpty());
        w.settle();
        QCOMPARE(w.form.pnlMenu->x(), width);
        QVERIFY(!w.app.menuOpen());
        QVERIFY(w.form.lblCountInfo->isVisibleTo(&w.form));
    }

    // Controls are found by name (the card's frames, the tests): a name given twice in the window
    // sends a frame or a value to the wrong control. A reusable frame placed twice (the drug pages'
    // command frames, the period frames) is a scope of its own, as in the form designer: its
    // controls are named through it (frLSVipis → btnAdd). Qt's own parts ("qt_…") repeat by design.
    void objectNamesUnique() {
        Window w(urAdmin);
        QVERIFY(w.form.doctors);
        QHash<QString, int> seen;
        for (const QWidget* widget : w.form.findChildren<QWidget*>()) {
            if (widget->objectName().isEmpty() || widget->objectName().startsWith(u"qt_")) continue;
            QString name = widget->objectName();
            for (const QWidget* p = widget->parentWidget(); p && p != &w.form; p = p->parentWidget())
                if (p->inherits("TfrControls") || p->inherits("TfrOP")) name = p->objectName() + u'.' + name;
            ++seen[name];
        }
        for (const char* name : {"cbbVrachMO", "cbbHelperMO", "frLSVipis.btnAdd", "btnAdd"})
            QVERIFY2(seen.contains(QLatin1String(name)), name);
        QStringList twice;
        for (auto it = seen.cbegin(); it != seen.cend(); ++it)
            if (it.value() > 1) twice << it.key();
        twice.sort();
        QVERIFY2(twice.isEmpty(), qPrintable(twice.join(u' ')));
    }

    // Qt's own texts read Russian once the window's translations are in: an edit's menu and the
    // calendar (months, Monday first). Last: it changes the process's locale.
    void qtTextsInRussian() {
        QVERIFY2(InstallRussianTranslations(), "Qt's Russian translations (qt6-translations-l10n)");
        QLineEdit edit;
        const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        QStringList texts;
        for (const QAction* a : menu->actions())
            texts << a->text().remove(u'&');
        QVERIFY2(texts.join(u'|').contains(QStringLiteral("Копировать")), qPrintable(texts.join(u'|')));
        QVERIFY2(texts.join(u'|').contains(QStringLiteral("Вставить")), qPrintable(texts.join(u'|')));
        QCalendarWidget calendar;
        QCOMPARE(calendar.firstDayOfWeek(), Qt::Monday);
        QCOMPARE(calendar.locale().standaloneMonthName(1), QStringLiteral("январь"));
    }
};

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
