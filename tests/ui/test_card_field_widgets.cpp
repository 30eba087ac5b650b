// The card's controls shown and read by the field table, on the window's own card pages.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QtTest>

#include "WindowTest.h"
#include "register/CardControls.h"
#include "ui/card/CardFieldWidgets.h"
#include "ui/common/uAnimationModule.h"
#include "ui/main/fmMain.h"

Q_DECLARE_METATYPE(CardValues)

namespace {

// Names of the fields in which two cards differ.
QStringList differences(const CardValues& a, const CardValues& b) {
    QStringList names;
    for (const CardFieldInfo& f : CardFields)
        if (!(a[f] == b[f])) names << QLatin1String(f.objectName);
    return names;
}

// Every field given a value its controls can show.
CardValues fullCard() {
    CardValues c;
    for (const CardFieldInfo& f : CardFields) {
        CardValue& v = c[f];
        switch (f.kind) {
        case CardFieldKind::Text:
        case CardFieldKind::SuggestedText:
        case CardFieldKind::Memo:
            v.text = QStringLiteral("Т%1").arg(f.maxLength > 0 ? 1 : 12345);
            break;
        case CardFieldKind::Date:
            v.date = QDate(2018, 3, 1).addDays(CardFieldRef(f).index());
            break;
        case CardFieldKind::IdPick:
            v.number = 32;
            break;
        case CardFieldKind::IndexPick:
            v.number = 1;
            break;
        case CardFieldKind::Toggles:
            v.text = QLatin1String(f.toggles[1].objectName);
            break;
        case CardFieldKind::IsSet:
            v.checked = true;
            break;
        case CardFieldKind::Diagnosis:
            v.text = QStringLiteral("C18.2");
            v.number = 501;
            v.label = QStringLiteral("Злокачественное новообразование");
            break;
        }
    }
    c["edtSS"].text = QStringLiteral("112-233-445 95");
    return c;
}

} // namespace

class TestCardFieldWidgets : public QObject {
    Q_OBJECT

    std::unique_ptr<TfrmMain> m_form;
    // Two rows of one caption: the list's position, not its text, tells them apart.
    const IdList m_rows{
        {{31, QStringLiteral("ПЕТРОВ П. П., ХИРУРГ")}, {32, QStringLiteral("ПЕТРОВ П. П., ХИРУРГ")}}};

    CardPageWidgets pages() const {
        CardPageWidgets p{};
        for (const CardPageInfo& info : CardPageInfos)
            p[size_t(info.page)] = m_form->page(info.objectName);
        return p;
    }
    template <class W> W* control(const char* name) const {
        return qobject_cast<W*>(FindCardControl(*pages()[size_t(CardFieldNamed(name)->page)], name));
    }
    CardIdLists ids() const {
        return [this](const CardFieldInfo&) -> const IdList& { return m_rows; };
    }
    CardValues shownAndRead(const CardValues& values) {
        ShowCard(pages(), values, ids());
        return ReadCard(pages(), values, ids());
    }

  private slots:
    void initTestCase() {
        QuietOffscreenWarnings();
        m_form = std::make_unique<TfrmMain>();
        for (const CardFieldInfo& f : CardFields)
            if (f.kind == CardFieldKind::IdPick || f.itemsTable) {
                auto* list = control<QComboBox>(f.objectName);
                QVERIFY2(list, f.objectName);
                list->addItems(m_rows.captions());
            }
    }

    // The widget code finds each control by name on its field's page: a name missing there, or
    // given twice on the card, would show a value in the wrong control or in none.
    void everyControlOnItsPageOnce() {
        const CardPageWidgets p = pages();
        for (const CardFieldInfo& f : CardFields) {
            QVERIFY2(p[size_t(f.page)], f.objectName);
            std::vector<std::pair<const char*, const char*>> controls; // name, class
            switch (f.kind) {
            case CardFieldKind::Text:
            case CardFieldKind::Diagnosis:
                controls.push_back({f.objectName, "QLineEdit"});
                break;
            case CardFieldKind::SuggestedText:
            case CardFieldKind::IdPick:
            case CardFieldKind::IndexPick:
                controls.push_back({f.objectName, "QComboBox"});
                break;
            case CardFieldKind::Memo:
                controls.push_back({f.objectName, "QPlainTextEdit"});
                break;
            case CardFieldKind::Date:
                controls.push_back({f.objectName, "QDateEdit"});
                break;
            case CardFieldKind::IsSet:
                controls.push_back({f.objectName, "QCheckBox"});
                break;
            case CardFieldKind::Toggles:
                for (const CardToggle& t : f.toggles)
                    if (t.objectName) controls.push_back({t.objectName, "QAbstractButton"});
                break;
            }
            if (f.label) controls.push_back({f.label, "QLabel"});
            for (const auto& [name, type] : controls) {
                int onCard = 0;
                for (const QWidget* page : p)
                    if (page) onCard += int(page->findChildren<QWidget*>(QLatin1String(name)).size());
                QVERIFY2(onCard == 1, name);
                const QWidget* w = FindCardControl(*p[size_t(f.page)], name);
                QVERIFY2(w && w->inherits(type), name);
            }
        }
    }

    // What the card was loaded with comes back when the user changes nothing, what the controls
    // cannot show included.
    void unchangedCardReadsBack_data() {
        QTest::addColumn<CardValues>("values");
        QTest::newRow("every field given") << fullCard();
        QTest::newRow("empty card") << CardValues();
        CardValues hidden = fullCard();
        hidden["cbbMO"].number = 9999; // no row
        hidden["cbbVrachKOD"].number = 0;
        hidden["cbbPodtv"].number = 12; // beyond the list
        hidden["cbbLechHar"].number = -1;
        hidden["edtDSOkon"].text.clear(); // its Diagnose row is gone
        hidden["edtDSOkon"].label.clear();
        hidden["edtDSPred"].number = -1;
        hidden["grpSex"].text.clear();
        hidden["dedtDr"].date = QDate();
        hidden["cbLechEnd"].checked = false;
        QTest::newRow("what the controls cannot show") << hidden;
    }
    void unchangedCardReadsBack() {
        QFETCH(CardValues, values);
        QCOMPARE(differences(shownAndRead(values), values), QStringList());
    }

    void userChanges() {
        const CardValues loaded = fullCard();
        ShowCard(pages(), loaded, ids());
        control<QComboBox>("cbbPodtv")->setCurrentIndex(-1);
        control<QComboBox>("cbbVrachMO")->setCurrentIndex(0);
        control<QComboBox>("cbbMO")->setCurrentIndex(-1); // an ID no longer shown stays
        control<QAbstractButton>("btnSexM")->setChecked(true);
        control<QAbstractButton>("btnStatusOtkaz")->setChecked(true);
        control<QCheckBox>("cbLechEnd")->setChecked(false);
        SetDateOrClear(control<QDateEdit>("dedtObslFLG"), TDateTime());
        control<QPlainTextEdit>("mRekomend")->setPlainText(QStringLiteral("ИНОЕ"));
        // A new code: the ID its look-up found. A code typed back: the ID the card loaded.
        auto* pred = control<QLineEdit>("edtDSPred");
        pred->setText(QStringLiteral("C50.1"));
        RememberDiagnosis(pred, -1);
        control<QLabel>("lblDSPredInfo")->setText(QStringLiteral("Данного диагноза не существует"));
        auto* okon = control<QLineEdit>("edtDSOkon");
        okon->setText(QStringLiteral("C50"));
        RememberDiagnosis(okon, -1);
        okon->setText(QStringLiteral("C18.2"));

        const CardValues read = ReadCard(pages(), loaded, ids());
        QCOMPARE(differences(read, loaded),
                 QStringList({"grpSex", "grpStatus", "cbbVrachMO", "edtDSPred", "cbbPodtv", "dedtObslFLG",
                              "cbLechEnd", "mRekomend"}));
        QCOMPARE(read["cbbPodtv"].number, -1);
        QCOMPARE(read["cbbVrachMO"].number, 31);
        QCOMPARE(read["grpSex"].text, QStringLiteral("btnSexM"));
        QCOMPARE(read["grpStatus"].text, QStringLiteral("btnStatusOtkaz"));
        QVERIFY(read["dedtObslFLG"].date.isNull());
        QCOMPARE(read["edtDSPred"].number, -1);
        QCOMPARE(read["edtDSPred"].label, QStringLiteral("Данного диагноза не существует"));
        QCOMPARE(read["edtDSOkon"].number, 501);

        // No button of either group down: no sex, and the status its fallback.
        for (const char* b : {"btnSexM", "btnStatusOtkaz"}) {
            QButtonGroup* group = control<QAbstractButton>(b)->group();
            group->setExclusive(false);
            control<QAbstractButton>(b)->setChecked(false);
            group->setExclusive(true);
        }
        const CardValues none = ReadCard(pages(), loaded, ids());
        QCOMPARE(none["grpSex"].text, QString());
        QCOMPARE(none["grpStatus"].text, QStringLiteral("btnStatusLech"));
    }

    // What the check before Save looks at: the text a list shows, a date edit's date.
    void checkedValues() {
        CardValues values = fullCard();
        values["cbbVrachMO"].number = 9999; // shows no row
        values["dedtDr"].date = QDate();
        ShowCard(pages(), values, ids());
        const QHash<QString, ControlValue> checked = CheckedCardValues(pages());
        QStringList names = checked.keys();
        names.sort();
        QCOMPARE(names,
                 QStringList({"cbbFam",       "cbbIm",       "cbbLocality",   "cbbOt",      "cbbPodtv",
                              "cbbRegion",    "cbbStreet",   "cbbVrachMO",    "dedtDateMO", "dedtDr",
                              "dedtObslFGDS", "dedtObslFLG", "dedtObslKalon", "dedtObslRG", "dedtObslUzi",
                              "edtDSPred",    "edtFlat",     "edtHouse",      "edtSS",      "mCommentMO"}));
        QCOMPARE(checked["cbbVrachMO"].text, QString());
        QCOMPARE(checked["cbbPodtv"].text, m_rows.captionAt(1));
        QVERIFY(checked["dedtDr"].isDate);
        QVERIFY(!checked["dedtDr"].date.isSet());
        QCOMPARE(checked["dedtDateMO"].date, TDateTime::fromDate(values["dedtDateMO"].date));
        QCOMPARE(checked["mCommentMO"].text, values["mCommentMO"].text);
    }
};

QTEST_MAIN(TestCardFieldWidgets)
#include "test_card_field_widgets.moc"
