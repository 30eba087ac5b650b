// The record card's input discipline: SNILS checksum and key filter, the ICD-10 key filter, the
// required-field check before Save, and the look-ups behind it over a stand-in server.
#include <QtTest>

#include "FakeQuery.h"
#include "register/uValidators.h"

// Checks the record card's input rules from single keys up to the whole card. The typing tests run
// keys through a filter and ApplyKey and compare text, caret and selection. The field tests cover
// the SNILS checksum and the allowed dates, and the look-up tests compare statements and feed
// canned answers to the code that reads them. recordCheck joins these: it spoils one control of a
// card that passes, lets ValidateRecord ask the fake server, and compares the marks, the page and
// the message.
Q_DECLARE_METATYPE(EditState)
Q_DECLARE_METATYPE(ControlValue)

// Shown by a failing comparison.
char* toString(const EditState& e) {
    // QCOMPARE finds this overload through the type of its arguments and deletes the returned
    // string itself, so it must come from QTest::toString, which allocates it as QCOMPARE expects.
    return QTest::toString(
        QStringLiteral("\"%1\" caret %2 selection %3").arg(e.text).arg(e.caret).arg(e.selectionLength));
}

namespace {

// Fixed, so that the rows about today and tomorrow do not depend on the clock.
const QDate Today(2018, 3, 14);

TDateTime day(int y, int m, int d) {
    return TDateTime::fromDate(QDate(y, m, d));
}

// Types keys into an edit through a filter, as the edit does: each key filtered, then applied.
EditState type(KeyFilterResult (*filter)(const EditState&, QChar), EditState edit, const QString& keys,
               int maxLength) {
    // The result of each key is the starting point for the next, caret and selection included, so
    // a string of keys behaves as if typed one by one.
    for (QChar k : keys)
        edit = ApplyKey(filter(edit, k), maxLength);
    return edit;
}
// A negative caret means the end of the text, where it stands after ordinary typing.
EditState at(const QString& text, int caret = -1, int selection = 0) {
    return {text, caret < 0 ? int(text.size()) : caret, selection};
}

// A card every check passes.
RecordCheckInput goodCard() {
    // The control names must match those ValidateRecord looks up. There are eleven filled texts,
    // seven dates, the SNILS and the diagnosis, twenty in all, the number of marks recordCheck
    // expects.
    RecordCheckInput in;
    auto& c = in.controls;
    for (const char* name : {"cbbFam", "cbbIm", "cbbOt", "cbbRegion", "cbbLocality", "cbbStreet", "edtHouse",
                             "edtFlat", "cbbVrachMO", "cbbPodtv", "mCommentMO"})
        c[QString::fromLatin1(name)] = ControlValue::Text(QStringLiteral("X"));
    // 1 March 2018 is inside the allowed range for each date: after 1900 and not after Today.
    for (const char* name : {"dedtDr", "dedtDateMO", "dedtObslRG", "dedtObslUzi", "dedtObslFGDS",
                             "dedtObslKalon", "dedtObslFLG"})
        c[QString::fromLatin1(name)] = ControlValue::Date(day(2018, 3, 1));
    // This number has a right checksum: 1*9 + 1*8 + 2*7 + 2*6 + 3*5 + 3*4 + 4*3 + 4*2 + 5*1 = 95.
    c[QStringLiteral("edtSS")] = ControlValue::Text(QStringLiteral("112-233-445 95"));
    c[QStringLiteral("edtDSPred")] = ControlValue::Text(QStringLiteral("C18.2"));
    return in;
}

// The register as the card's look-ups see it: C18.2 exists; SNILS 112-233-445 95 is stored by
// ЦРБ with the referral of 1 March 2018.
FakeQuery registerServer(bool duplicate = false) {
    FakeQuery s;
    // The order matters, because the statement for C18.2 contains both patterns and must get this
    // answer. Any other code falls to the next one, which has the columns but no row.
    s.answers.push_back({QStringLiteral("FROM Diagnose WHERE Code = :('C18.2'):"),
                         {{"ID", "Code", "Desc"}, {{42, "C18.2", "ЗНО поперечной ободочной кишки"}}}});
    s.answers.push_back({QStringLiteral("FROM Diagnose"), {{"ID", "Code", "Desc"}, {}}});
    // Added last, so that a test can change the duplicate's row through answers.back(). Without it
    // the duplicate query finds no row.
    if (duplicate)
        s.answers.push_back(
            {QStringLiteral("from Recs r left join MO"), {{"Name", "DateMO"}, {{"ЦРБ", "2018-03-01"}}}});
    return s;
}

} // namespace

class TestValidators : public QObject {
    Q_OBJECT
  private slots:
    void snilsChecksum_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("sum 95") << "112-233-445 95" << true;
        QTest::newRow("digits only") << "11223344595" << true;
        QTest::newRow("blanks around") << " \t112-233-445 95 " << true;
        QTest::newRow("wrong check") << "112-233-445 94" << false;
        // The nine digits are weighted 9 down to 1: 7 + 18 + 10 + 24 + 18 + 14 + 9 = 100. A sum of
        // 100 is written as 00, and the next row shows that three check digits are refused.
        QTest::newRow("sum 100 with 00") << "001-326-679 00" << true;
        QTest::newRow("sum 100 with 100") << "001326679100" << false;
        // 101 also gives 00, not the remainder written some other way.
        QTest::newRow("sum 101 with 00") << "001-508-816 00" << true;
        QTest::newRow("sum 101 with 01") << "001-508-816 01" << false;
        // 202 is twice 101, so the remainder is 0 and the check is 00.
        QTest::newRow("sum 202 with 00") << "006-996-683 00" << true;
        // 102 leaves 1 after division by 101, written with a leading zero as 01.
        QTest::newRow("sum 102 is 1") << "001-437-545 01" << true;
        // Numbers are accepted from 001-001-999 on. The two rows after it are one lower and fail
        // with the right sum, 64, as well as with 00.
        QTest::newRow("001-001-999: lowest") << "001-001-999 65" << true;
        QTest::newRow("001-001-998: below") << "001-001-998 64" << false;
        QTest::newRow("001-001-998 00") << "001-001-998 00" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blanks only") << "   " << false;
        QTest::newRow("no check digits") << "112-233-445" << false;
        // The letter is a Cyrillic З, which looks like the digit 3. With a real 3 the number would
        // be valid.
        QTest::newRow("letter in the number") << "112-2З3-445 95" << false;
        QTest::newRow("letter in the check") << "112-233-445 9O" << false;
        QTest::newRow("short") << "12-3" << false;
    }
    void snilsChecksum() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(SnilsIsValid(text), valid);
    }

    void snilsField() {
        QCOMPARE(SnilsDigits(QStringLiteral("112-233-445 95")), QStringLiteral("11223344595"));
        // Blanks around the number are ignored, but unlike SnilsIsValid this check also wants the
        // separators in place.
        QVERIFY(CheckSnils(QStringLiteral(" 112-233-445 95 ")));
        QVERIFY(!CheckSnils(QStringLiteral("11223344595"))); // pasted without separators
        QVERIFY(!CheckSnils(QStringLiteral("112-233-445 94")));
        QVERIFY(!CheckSnils(QStringLiteral(" ")));
    }

    void snilsTyping_data() {
        QTest::addColumn<EditState>("before");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<EditState>("after");
        // A string of one backspace character, so that it can be passed as keys like any other
        // text.
        const QString bs(KeyBackspace);
        // Only digits are typed; the filter puts in the two hyphens and the blank.
        QTest::newRow("eleven digits") << at("") << "11223344595" << at("112-233-445 95");
        QTest::newRow("a twelfth digit") << at("112-233-445 95") << "7" << at("112-233-445 95");
        // Hyphens and blanks are refused as well when typed by hand, since the filter places them
        // itself.
        QTest::newRow("letters and signs") << at("12") << "a-. З" << at("12");
        // Deleting the first digit of a group takes the separator before it too, so the text does
        // not end in a separator.
        QTest::newRow("backspace after 123-4") << at("123-4") << bs << at("123");
        QTest::newRow("backspace after 123-") << at("123-") << bs << at("123");
        QTest::newRow("backspace after the first check digit")
            << at("123-456-789 0") << bs << at("123-456-789");
        QTest::newRow("backspace within a group") << at("123-45") << bs << at("123-4");
        QTest::newRow("backspace at 1") << at("1") << bs << at("");
        // The caret is at 1 with two characters selected: 23 is replaced by 9, and the caret ends
        // after it.
        QTest::newRow("digit over a selection") << at("123", 1, 2) << "9" << at("19");
    }
    void snilsTyping() {
        QFETCH(EditState, before);
        QFETCH(QString, keys);
        QFETCH(EditState, after);
        // A maximum length of 0 sets no limit in ApplyKey; the filter itself stops after the
        // eleventh digit.
        QCOMPARE(type(SnilsKeyPress, before, keys, 0), after);
    }

    void diagnosisTyping_data() {
        QTest::addColumn<EditState>("before");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<EditState>("after");
        // Whatever the fourth key is, a point is entered in its place, so C185 followed by 2 also
        // becomes C18.2 and the 5 is lost.
        for (const char* fourth : {"5", ".", ",", " ", "-"})
            QTest::newRow(qPrintable(QStringLiteral("C18 %1 2").arg(QLatin1String(fourth))))
                << at("") << QStringLiteral("C18") + QLatin1String(fourth) + u'2' << at("C18.2");
        QTest::newRow("a sixth key") << at("C18.2") << "5" << at("C18.2");
        // The first place takes only a letter, so the 1 is dropped and the C is still accepted.
        QTest::newRow("a digit first") << at("") << "1C" << at("C");
        // After the first place only digits are taken: the D is dropped and the 1 goes in.
        QTest::newRow("a second letter") << at("C") << "D1" << at("C1");
        // The key is a Cyrillic С and the result a Latin C. Codes are stored with the Latin
        // letter, and lookups shows that the Cyrillic one is not found.
        QTest::newRow("Cyrillic С first") << at("") << "С18" << at("C18");
        QTest::newRow("Cyrillic small с first") << at("") << "с1" << at("C1");
        // The two strings are paired by index, so they must keep the same length and order. The
        // letters look alike on screen but are different characters.
        const QString cyrillic = QStringLiteral("ЕТОАВНКМРХ"), latin = QStringLiteral("ETOABHKMPX");
        for (int i = 0; i < cyrillic.size(); ++i)
            QTest::newRow(qPrintable(QStringLiteral("Cyrillic ") + cyrillic[i]))
                << at("") << QString(cyrillic[i]) << at(QString(latin[i]));
        // Д has no Latin look-alike and is entered unchanged; whether such a code exists is left
        // to the look-up.
        QTest::newRow("Cyrillic without a twin stays") << at("") << "Д" << at("Д");
        QTest::newRow("Cyrillic after the first") << at("C") << "С" << at("C");
        // A digit may not go in front of the letter, because it would become the first character.
        QTest::newRow("a key before the letter") << at("C18", 0) << "5" << at("C18", 0);
        // The caret is at the start and the letter is still missing, so it is inserted there as
        // its Latin twin and the caret moves to 1.
        QTest::newRow("letter before the digits") << at("18.2", 0) << "с" << at("C18.2", 1);
        QTest::newRow("digit before the digits") << at("18.2", 0) << "5" << at("18.2", 0);
        // A refused key leaves the selection alone. If it replaced the text, one wrong key would
        // erase the whole code.
        QTest::newRow("all selected, a digit") << at("C18.2", 0, 5) << "5" << at("C18.2", 0, 5);
        QTest::newRow("all selected, a letter") << at("C18.2", 0, 5) << "Т" << at("T");
        QTest::newRow("backspace") << at("C18.") << QString(KeyBackspace) << at("C18");
    }
    void diagnosisTyping() {
        QFETCH(EditState, before);
        QFETCH(QString, keys);
        QFETCH(EditState, after);
        QCOMPARE(type(DiagnosisKeyPress, before, keys, DiagnosisMaxLength), after);
    }

    void controls_data() {
        QTest::addColumn<ControlValue>("value");
        QTest::addColumn<bool>("valid");
        QTest::newRow("empty text") << ControlValue::Text("") << false;
        // Only an empty text counts as unfilled; a blank is not trimmed away.
        QTest::newRow("a blank") << ControlValue::Text(" ") << true;
        QTest::newRow("text") << ControlValue::Text("ИВАНОВ") << true;
        QTest::newRow("no date") << ControlValue::Date(TDateTime()) << false;
        // The earliest accepted date is 1 January 1901.
        QTest::newRow("31.12.1900") << ControlValue::Date(day(1900, 12, 31)) << false;
        QTest::newRow("01.01.1901") << ControlValue::Date(day(1901, 1, 1)) << true;
        // Only the day is compared, so a time late in the current day is not in the future.
        QTest::newRow("today") << ControlValue::Date(TDateTime::fromDateAndTime(Today, QTime(23, 0))) << true;
        QTest::newRow("tomorrow") << ControlValue::Date(day(2018, 3, 15)) << false;
    }
    void controls() {
        QFETCH(ControlValue, value);
        QFETCH(bool, valid);
        QCOMPARE(ControlIsValid(value, Today), valid);
        CheckMarks marks;
        // CheckControls returns whether the whole card is still good so far. With a failure
        // already recorded it gives false even for a valid value, yet the control's own mark shows
        // its own result.
        marks.firstInvalid = QStringLiteral("cbbFam"); // an earlier failure stays the first
        QCOMPARE(CheckControls(marks, {QStringLiteral("x")}, {{QStringLiteral("x"), value}}, Today), false);
        QCOMPARE(marks.valid.value(QStringLiteral("x")), valid);
        QCOMPARE(marks.firstInvalid, QStringLiteral("cbbFam"));
    }

    void doctorName() {
        QCOMPARE(FormatDoctorName("Иванов", "Пётр", "Сергеевич", "онколог"),
                 QStringLiteral("Иванов П. С., онколог"));
        // Empty names leave their points behind, as the text is put together without checking for
        // them.
        QCOMPARE(FormatDoctorName("Иванов", "", "", "онколог"), QStringLiteral("Иванов . ., онколог"));
    }

    void lookupStatements() {
        QCOMPARE(DiagnosisLookupSQL(QStringLiteral("C18'")),
                 QStringLiteral("SELECT ID,Code,Desc FROM Diagnose WHERE Code = :('C18'''): LIMIT 1"));
        // The apostrophe is doubled inside the quoted value, so the text remains a single value.
        QCOMPARE(
            SnilsDuplicateSQL(QStringLiteral("1'2")),
            QStringLiteral("select m.Name, r.DateMO from Recs r left join MO m on r.MO = m.ID where r.SS = "
                           ":('1''2'): limit 1"));
        // The alias keeps the column name Fam, which an expression such as trim(Fam) would
        // otherwise not have.
        QCOMPARE(DistinctListSQL("Recs", "Fam", {}, true),
                 QStringLiteral("SELECT distinct trim(Fam) as Fam FROM Recs"));
        QCOMPARE(DistinctListSQL("MO", "Name", "ID > 1", false),
                 QStringLiteral("SELECT Name FROM MO WHERE ID > 1"));
        // A number goes between the markers without quotes.
        QCOMPARE(DoctorListSQL(15),
                 QStringLiteral("SELECT ID,MO,Fam,Im,Ot,Spec FROM Vrach WHERE MO = :(15):"));
    }

    void lookups() {
        FakeQuery s = registerServer(true);
        auto d = LookupDiagnosis(s.query(), QStringLiteral("C18.2"));
        QVERIFY(d.ok());
        QCOMPARE(d->id, qint64(42));
        QCOMPARE(d->label, QStringLiteral("ЗНО поперечной ободочной кишки"));
        // The code looks the same but does not match the first answer, so it falls to the one
        // without rows. That gives ID -1 and a text for the user, not an error.
        d = LookupDiagnosis(s.query(), QStringLiteral("С18.2")); // Cyrillic С
        QVERIFY(d.ok());
        QCOMPARE(d->id, qint64(-1));
        QCOMPARE(d->label, QStringLiteral("Данного диагноза не существует"));
        QVERIFY(StagePanelVisible(QStringLiteral("C18.2")));
        // The panel is shown for a code that begins with a Latin C and hidden for the Cyrillic
        // letter, an empty code and D01.
        QVERIFY(!StagePanelVisible(QStringLiteral("С18.2")) && !StagePanelVisible(QString()) &&
                !StagePanelVisible(QStringLiteral("D01")));

        auto dup = FindSnilsDuplicate(s.query(), QStringLiteral("112-233-445 95"));
        QVERIFY(dup.ok());
        QCOMPARE(*dup, QStringLiteral(
                           "Пациент с таким СНИЛС уже присутствует в ЦРБ\n\rДата ввода записи: 01.03.2018"));
        // Changes the duplicate's row, the last answer added by registerServer: the organisation
        // name is null and the date empty. The patient must still be reported, with the name left
        // out and the date given as absent.
        s.answers.back().second.rows = {{QJsonValue::Null, ""}};
        QCOMPARE(
            *FindSnilsDuplicate(s.query(), QStringLiteral("x")),
            QStringLiteral("Пациент с таким СНИЛС уже присутствует в \n\rДата ввода записи: отсутствует"));
        // An empty text means no duplicate.
        QCOMPARE(*FindSnilsDuplicate(registerServer(false).query(), QStringLiteral("x")), QString());

        s.answers = {
            {"FROM Recs", {{"Fam"}, {{"ИВАНОВ"}, {""}, {QJsonValue::Null}, {"ПЕТРОВ"}}}},
            {"FROM Vrach",
             {{"ID", "MO", "Fam", "Im", "Ot", "Spec"}, {{4, 15, "Сидоров", "Олег", "Ильич", "хирург"}}}}};
        // Empty and null values are left out, and the rest keep the order of the answer.
        auto items = FillDistinctList(s.query(), "Recs", "Fam", {}, true);
        QVERIFY(items.ok());
        QCOMPARE(*items, QStringList({"ИВАНОВ", "ПЕТРОВ"}));
        auto doctors = FillDoctorList(s.query(), 15);
        QVERIFY(doctors.ok());
        QCOMPARE(doctors->size(), size_t(1));
        QCOMPARE(doctors->front().id, qint64(4));
        QCOMPARE(doctors->front().name, QStringLiteral("Сидоров О. И., хирург"));
    }

    // A look-up the server did not answer is an error, never "not found" or "no duplicate".
    void failedLookups() {
        FakeQuery s = registerServer(true);
        // Each statement now fails although matching answers are still there, so a result taken
        // from them would show up here.
        s.fail = true;
        QVERIFY(!LookupDiagnosis(s.query(), "C18.2").ok());
        QVERIFY(!FindSnilsDuplicate(s.query(), "112-233-445 95").ok());
        QVERIFY(!FillDistinctList(s.query(), "MO", "Name", {}, false).ok());
        QVERIFY(!FillDoctorList(s.query(), 15).ok());
        auto v = ValidateRecord(goodCard(), s.query(), Today);
        QVERIFY(!v.ok());
        // The server's own error text has to come through ValidateRecord, rather than turn into a
        // message about badly filled fields.
        QVERIFY(v.error().contains(QLatin1String("locked")));
        // An empty query function must give an error too; calling it directly would throw
        // std::bad_function_call.
        QVERIFY(!ValidateRecord(goodCard(), SQLListQuery(), Today).ok());
    }

    void recordCheck_data() {
        QTest::addColumn<QString>("field"); // emptied, or given the value below
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isNew");
        QTest::addColumn<bool>("duplicate");
        QTest::addColumn<QString>("firstInvalid");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("message");
        const QString all = QStringLiteral("Все поля должны быть верно заполнены");
        const QString dup =
            QStringLiteral("Пациент с таким СНИЛС уже присутствует в ЦРБ\n\rДата ввода записи: 01.03.2018");
        QTest::newRow("all good") << ""
                                  << "" << true << false << ""
                                  << ""
                                  << "";
        // The same SNILS is in the register, but the record is not new, so the query is not sent
        // and nothing is reported.
        QTest::newRow("stored elsewhere, not new") << ""
                                                   << "" << false << true << ""
                                                   << ""
                                                   << "";
        // A duplicate marks the SNILS field as invalid even though the number itself is correct.
        QTest::newRow("stored elsewhere, new") << ""
                                               << "" << true << true << "edtSS"
                                               << "tsDataPat" << dup;
        QTest::newRow("no patronymic") << "cbbOt"
                                       << "" << false << false << "cbbOt"
                                       << "tsDataPat" << all;
        QTest::newRow("SNILS without check") << "edtSS"
                                             << "112-233-445" << false << false << "edtSS"
                                             << "tsDataPat" << all;
        // With two failures the card points to the flat, recorded first, while the message is the
        // one about the duplicate.
        QTest::newRow("no flat and a duplicate") << "edtFlat"
                                                 << "" << true << true << "edtFlat"
                                                 << "tsDataPat" << dup;
        // The text is filled in, so only the look-up can find the fault: C99.9 gets the answer
        // without rows.
        QTest::newRow("unknown diagnosis") << "edtDSPred"
                                           << "C99.9" << false << false << "edtDSPred"
                                           << "tsDataMO" << all;
        QTest::newRow("no comment") << "mCommentMO"
                                    << "" << false << false << "mCommentMO"
                                    << "tsDataMO" << all;
        QTest::newRow("no doctor") << "cbbVrachMO"
                                   << "" << false << false << "cbbVrachMO"
                                   << "tsDataMO" << all;
        QTest::newRow("X-ray tomorrow") << "dedtObslRG"
                                        << "2018-03-15" << false << false << "dedtObslRG"
                                        << "tsDataMO" << all;
        QTest::newRow("born in 1900") << "dedtDr"
                                      << "1900-06-01" << false << false << "dedtDr"
                                      << "tsDataPat" << all;
    }
    void recordCheck() {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(bool, isNew);
        QFETCH(bool, duplicate);
        QFETCH(QString, firstInvalid);
        QFETCH(QString, page);
        QFETCH(QString, message);
        // Starting from a passing card means that the changed control is the only possible cause
        // of a failure, apart from the duplicate.
        RecordCheckInput in = goodCard();
        in.isNew = isNew;
        // The dedt prefix tells a date from a text, so the value gets the kind the control holds.
        // The date text must be valid ISO, because the result is used without a check.
        if (field.startsWith(QLatin1String("dedt")))
            in.controls[field] = ControlValue::Date(*TDateTime::fromIso(text));
        else if (!field.isEmpty())
            in.controls[field] = ControlValue::Text(text);
        FakeQuery server = registerServer(duplicate);
        auto v = ValidateRecord(in, server.query(), Today);
        QVERIFY2(v.ok(), qPrintable(v.error()));
        QCOMPARE(v->passed, firstInvalid.isEmpty());
        QCOMPARE(v->marks.firstInvalid, firstInvalid);
        QCOMPARE(v->page, page);
        QCOMPARE(v->message, message);
        QCOMPARE(v->title, message.isEmpty() ? QString() : QStringLiteral("Внимание"));
        // The look-up result is handed back whatever the outcome: 42 for C18.2 and -1 for C99.9.
        QCOMPARE(v->lookups.value("edtDSPred").id, in.controls.value("edtDSPred").text == "C18.2" ? 42 : -1);
        // The duplicate query is sent exactly once for a new record, even when another field has
        // failed, and not at all for an existing one.
        QCOMPARE(server.asked.filter("from Recs r left join MO").size(), isNew ? 1 : 0);
        // The default of true makes a missing mark fail the comparison instead of passing as
        // false. The diagnosis is left out, so its mark is not checked here.
        if (!firstInvalid.isEmpty() && firstInvalid != "edtDSPred")
            QCOMPARE(v->marks.valid.value(firstInvalid, true), false);
        QCOMPARE(v->marks.valid.size(), 20); // every checked control carries a mark
    }
};

QTEST_GUILESS_MAIN(TestValidators)
#include "test_validators.moc"
