#pragma once
// The record card's input discipline without the window: the SNILS checksum and key filter, the
// ICD-10 key filter, the required-field check before Save and the look-ups behind it. The window
// shows what these return; the look-ups take the server through an SQLListQuery, and a failed
// query comes back as its error, never as "not found".
#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

#include "model/DateTime.h"
#include "model/Result.h"
#include "register/uClientAppSQL.h"

// ---- SNILS

// The digits of a formatted SNILS (characters 1-3, 5-7, 9-11, 13-14): "112-233-445 95" → "11223344595".
QString SnilsDigits(const QString& formatted);
// True when the SNILS (digits, or the XXX-XXX-XXX YY form) carries its right check number and
// lies above 001-001-998. Malformed text is false, never an error.
bool SnilsIsValid(const QString& text);
// The verdict on edtSS as shown: trimmed, it must hold "-" and pass SnilsIsValid.
bool CheckSnils(const QString& text);

// ---- key filters
// An edit as a key filter sees it: its text, the caret, and the selection that runs from the
// caret over selectionLength characters.
struct EditState {
    QString text;
    int caret = 0;
    int selectionLength = 0;
    friend bool operator==(const EditState&, const EditState&) = default;
};
// What a filter made of a key: the edit (changed by the filter or not) and the key the edit
// still has to apply, QChar() when the key is dropped. The key may differ from the one typed.
struct KeyFilterResult {
    EditState edit;
    QChar key;
};
constexpr QChar KeyBackspace(8), KeyTab(9), KeyEnter(13);

// Shapes XXX-XXX-XXX YY while digits are typed: separators come by themselves, Backspace right
// after a group's first digit takes the separator along; anything else but digits is dropped.
KeyFilterResult SnilsKeyPress(const EditState& edit, QChar key);
// One letter, two digits, the point, one digit: the fourth key always becomes ".". A Cyrillic
// look-alike (С Е Т О А В Н К М Р Х, either case) typed as the first character becomes the Latin
// capital.
KeyFilterResult DiagnosisKeyPress(const EditState& edit, QChar key);
constexpr int SnilsMaxLength = 14;
constexpr int DiagnosisMaxLength = 5;

// The edit's own handling of a key that passed a filter: a character replaces the selection or
// goes in at the caret (not past maxLength, 0 = no limit); Backspace erases the selection or the
// character before the caret; other control characters change nothing.
EditState ApplyKey(const KeyFilterResult& filtered, int maxLength = 0);

// ---- the required-field check

// What a checked control holds: text for lists, text edits and memos, a date for date edits.
struct ControlValue {
    bool isDate = false;
    QString text;
    TDateTime date;
    static ControlValue Text(const QString& t) { return {false, t, {}}; }
    static ControlValue Date(TDateTime d) { return {true, {}, d}; }
};
// A control passes when its text is not empty, or its date is set, after 1900 and not after today.
bool ControlIsValid(const ControlValue& value, QDate today);

// The frame marks and FirstInvalidControl of one check.
struct CheckMarks {
    // Control name → its frame: true the valid colour RGB(128,255,0), false the invalid RGB(255,21,21).
    QHash<QString, bool> valid;
    QString firstInvalid; // name of the first control that failed, empty while all passed
    void mark(const QString& name, bool ok);
    bool passed() const { return firstInvalid.isEmpty(); }
};
constexpr int ValidFrameRGB = 0x80FF00, InvalidFrameRGB = 0xFF1515;

// CheckControls: marks each named control (a name missing from values counts as empty) and
// answers whether nothing has failed so far in marks.
bool CheckControls(CheckMarks& marks, const QStringList& names, const QHash<QString, ControlValue>& values,
                   QDate today);

// ---- look-ups

// The Diagnose row of a code: its ID and description, or ID -1 and "Данного диагноза не существует".
struct DiagnosisLookup {
    qint64 id = -1;
    QString label;
    bool found() const { return id != -1; }
};
QString DiagnosisLookupSQL(const QString& code);
Result<DiagnosisLookup> LookupDiagnosis(const SQLListQuery& query, const QString& code);
// CheckDiagnosis: the look-up, the edit's frame marked by whether the code exists (the first
// failure recorded), and the look-up for the edit and its label.
Result<DiagnosisLookup> CheckDiagnosis(CheckMarks& marks, const QString& editName, const SQLListQuery& query,
                                       const QString& code);
// pnlNapravStad is shown for a final diagnosis starting with the Latin "C".
bool StagePanelVisible(const QString& finalDiagnosisCode);

// "Пациент с таким СНИЛС уже присутствует в <organisation>\n\rДата ввода записи: dd.mm.yyyy" for
// the first register record with this SNILS, empty when there is none.
QString SnilsDuplicateSQL(const QString& snils);
Result<QString> FindSnilsDuplicate(const SQLListQuery& query, const QString& snils);

// Texts of one column of a table, empty ones left out, in the server's order; with distinct,
// trimmed and each once ("distinct trim(col) as col"). condition is SQL of the program's own.
QString DistinctListSQL(const QString& table, const QString& column, const QString& condition, bool distinct);
Result<QStringList> FillDistinctList(const SQLListQuery& query, const QString& table, const QString& column,
                                     const QString& condition, bool distinct);

// "Иванов И. П., терапевт": the display name of a doctor in every doctor list.
QString FormatDoctorName(const QString& fam, const QString& im, const QString& ot, const QString& spec);
struct DoctorItem {
    qint64 id = 0;
    QString name; // FormatDoctorName
};
QString DoctorListSQL(qint64 mo);
// The doctors of an organisation in the server's order.
Result<std::vector<DoctorItem>> FillDoctorList(const SQLListQuery& query, qint64 mo);

// ---- the record check before Save

// What the card's checked controls show, by the field's name (the rows of model/CardFields.h
// with a check: cbbFam … mCommentMO, edtSS, edtDSPred); see ValidateRecord.
struct RecordCheckInput {
    QHash<QString, ControlValue> controls;
    bool isNew = false; // last command code 0: the duplicate SNILS is looked up
};
struct RecordVerdict {
    bool passed = true;
    CheckMarks marks; // each checked control's last mark, FirstInvalidControl
    QString page;     // the page of the first failure ("tsDataPat", "tsDataMO"), empty on pass
    QString title;    // "Внимание" on failure
    QString message; // the duplicate text, else "Все поля должны быть верно заполнены"; empty on pass
    // Each code edit's look-up (edtDSPred): the ID it remembers, its label's text.
    QHash<QString, DiagnosisLookup> lookups;
};
// The checked fields page by page in the field table's order: on each page first the codes'
// look-ups, then every field's check, the SNILS followed by the duplicate (new records). A failed
// look-up abandons the check with its error.
Result<RecordVerdict> ValidateRecord(const RecordCheckInput& input, const SQLListQuery& query, QDate today);
