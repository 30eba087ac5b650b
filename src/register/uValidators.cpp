/*
 * Checks what is typed into the patient card, from single keys up to the whole record before it is
 * saved. The key filters take the edit's state and a key and return both adjusted; ApplyKey then
 * carries out the result. Field checks gather in a CheckMarks, and look-ups go through the
 * SQLListQuery callback, where a failed query comes back as an error and never as "not found".
 * ValidateRecord ties these together, walking the card page by page and producing one verdict with
 * the page to show and the message.
 */
#include "uValidators.h"

#include "data/orm/InlineParams.h"
#include "data/orm/SQLTable.h"
#include "platform/uFormats.h"
#include "register/CardControls.h"

namespace {

// Every character up to the blank goes at both ends, pasted tabs and line breaks too.
QString trimControls(const QString& s) {
    qsizetype b = 0, e = s.size();
    // Only codes below 33 go; a no-break space (160) stays and later fails the digit tests. For
    // text of nothing but blanks b reaches e and the result is empty.
    while (b < e && s[b].unicode() < 33)
        ++b;
    while (e > b && s[e - 1].unicode() < 33)
        --e;
    return s.mid(b, e - b);
}

bool isAsciiDigit(QChar c) {
    // QChar::isDigit would also accept digits of other scripts, and subtracting u'0' in the
    // checksum would then give wrong values.
    return c >= u'0' && c <= u'9';
}

bool allAsciiDigits(QStringView s) {
    // Empty counts as no digits, so a SNILS without its check digits is refused.
    if (s.isEmpty()) return false;
    for (QChar c : s)
        if (!isAsciiDigit(c)) return false;
    return true;
}

// The table's answer, or why there is none.
Result<std::unique_ptr<TSQLTableJSON>> ask(const SQLListQuery& query, const QString& sql) {
    if (!query) return Error{QStringLiteral("Нет соединения с сервером.")};
    auto table = query(sql);
    // Turning a null table into an error here is what lets the callers dereference table.value()
    // after testing only the result.
    if (table && !table.value()) return Error{QStringLiteral("Ответ сервера не содержит таблицы.")};
    return table;
}

} // namespace

// ---- SNILS

QString SnilsDigits(const QString& formatted) {
    // Positions 3, 7 and 11 are skipped without being looked at: "112-233-445 95" gives
    // "11223344595". Text without separators would lose digits, so call it only for the formatted
    // form.
    return formatted.mid(0, 3) + formatted.mid(4, 3) + formatted.mid(8, 3) + formatted.mid(12, 2);
}

bool SnilsIsValid(const QString& text) {
    QString s = trimControls(text);
    if (s.isEmpty()) return false;
    if (s.contains(u'-')) s = SnilsDigits(s);
    const QStringView number = QStringView(s).left(9);
    if (number.size() < 9 || !allAsciiDigits(number)) return false;
    // Numbers up to 001-001-998 are refused before any checksum is worked out.
    if (number.toLongLong() <= 1001998) return false;
    int sum = 0;
    // Weights run from 9 for the first digit to 1 for the ninth. For 112-233-445 the sum is
    // 9+8+14+12+15+12+12+8+5 = 95, so the check digits must be 95.
    for (int i = 0; i < 9; ++i)
        sum += (number[i].unicode() - u'0') * (9 - i);
    // The remainder can be 100, which has no two-digit form and counts as 0: a sum of 201 leaves
    // 100 and needs 00. A sum of exactly 101 skips the division and is set to 0 below.
    if (sum > 101) sum %= 101;
    if (sum == 100 || sum == 101) sum = 0;
    const QStringView check = QStringView(s).mid(9, 11);
    return allAsciiDigits(check) && check.toLongLong() == sum;
}

bool CheckSnils(const QString& text) {
    const QString s = trimControls(text);
    // The dash is required here: "11223344595" passes SnilsIsValid but not this check, which
    // accepts the formatted text only.
    return !s.isEmpty() && s.contains(u'-') && SnilsIsValid(SnilsDigits(s));
}

// ---- key filters

KeyFilterResult SnilsKeyPress(const EditState& edit, QChar key) {
    KeyFilterResult r{edit, key};
    if (key == KeyBackspace || key == KeyTab || key == KeyEnter) {
        const int c = edit.caret;
        // Backspace just after the first digit of a group takes the separator too: "123-4" with
        // the caret at 5 becomes "123". The key is then cleared, or ApplyKey would delete one more
        // character.
        if (c >= 2 && c <= edit.text.size() && (edit.text[c - 2] == u'-' || edit.text[c - 2] == u' ')) {
            r.edit.text = edit.text.left(c - 2);
            r.edit.caret = int(r.edit.text.size());
            r.edit.selectionLength = 0;
            r.key = QChar();
        }
        return r;
    }
    if (edit.text.size() >= SnilsMaxLength || !isAsciiDigit(key)) {
        r.key = QChar();
        return r;
    }
    // Separators are put in when the next group's first digit arrives: "123" and key 4 become
    // "123-" with the caret at 4, and ApplyKey then adds the 4.
    if (edit.caret == 3 || edit.caret == 7 || edit.caret == 11) {
        r.edit.text += edit.caret == 11 ? u' ' : u'-';
        r.edit.caret = int(r.edit.text.size());
        r.edit.selectionLength = 0;
    }
    return r;
}

KeyFilterResult DiagnosisKeyPress(const EditState& edit, QChar key) {
    // Cyrillic capitals and small letters with a Latin twin in ICD-10 codes.
    static const QString cyrillic = QStringLiteral("СЕТОАВНКМРХсетоавнкмрх");
    // Paired with the string above by position, so both must keep the same length and order; the
    // second half maps small letters to capitals too.
    static const QString latin = QStringLiteral("CETOABHKMPXCETOABHKMPX");
    KeyFilterResult r{edit, key};
    if (key == KeyBackspace || key == KeyTab || key == KeyEnter) return r;
    const QString& t = edit.text;
    const bool letter = key.isLetter();
    // An empty or fully selected text is about to be started anew, so only a letter may come
    // first.
    if (t.isEmpty() || t.size() == edit.selectionLength) {
        if (!letter) r.key = QChar();
    } else {
        const bool startsWithLetter = t[0].isLetter();
        // A code has one letter, at its start: no second letter is taken, nor anything in front of
        // the first.
        if (startsWithLetter && (letter || edit.caret == 0)) {
            r.key = QChar();
        } else if (!startsWithLetter && isAsciiDigit(key)) {
            r.key = QChar();
        } else if (!letter) {
            // After three characters any key that is not a letter turns into the dot: "C50" and
            // key 1 give "C50.", and the 1 has to be typed again.
            if (t.size() == 3 && edit.caret == 3)
                r.key = u'.';
            else if (!isAsciiDigit(key))
                r.key = QChar();
        }
    }
    if (!r.key.isNull() && letter && edit.caret == 0) {
        const qsizetype i = cyrillic.indexOf(key);
        if (i >= 0) r.key = latin[i];
    }
    return r;
}

EditState ApplyKey(const KeyFilterResult& filtered, int maxLength) {
    EditState e = filtered.edit;
    const QChar key = filtered.key;
    // Caret and selection are clipped to the text first, so a stale position from the caller
    // cannot reach past its end.
    const int caret = qBound(0, e.caret, int(e.text.size()));
    const int selection = qBound(0, e.selectionLength, int(e.text.size()) - caret);
    if (key == KeyBackspace) {
        if (selection > 0) {
            e.text.remove(caret, selection);
            e.caret = caret;
        } else if (caret > 0) {
            e.text.remove(caret - 1, 1);
            e.caret = caret - 1;
        }
    } else if (!key.isNull() && key.unicode() >= 32) {
        // Selected characters are about to be replaced and do not count: 14 characters with 2
        // selected still take a key at a limit of 14. A maxLength of 0 means no limit.
        if (maxLength > 0 && e.text.size() - selection >= maxLength) return e;
        e.text.replace(caret, selection, key);
        e.caret = caret + 1;
    } else {
        // A cleared key still returns the filter's own edit, such as the group SnilsKeyPress cut
        // off.
        return e;
    }
    e.selectionLength = 0;
    return e;
}

// ---- the required-field check

bool ControlIsValid(const ControlValue& value, QDate today) {
    if (!value.isDate) return !value.text.isEmpty();
    if (!value.date.isSet()) return false;
    const QDate d = value.date.date();
    // Dates run from 1 January 1901 up to and including today.
    return d.year() > 1900 && d <= today;
}

void CheckMarks::mark(const QString& name, bool ok) {
    valid.insert(name, ok);
    // Only the first failure is kept and a later good mark does not clear it, so the order of mark
    // calls decides which field is named.
    if (!ok && firstInvalid.isEmpty()) firstInvalid = name;
}

bool CheckControls(CheckMarks& marks, const QStringList& names, const QHash<QString, ControlValue>& values,
                   QDate today) {
    // Every name is marked even after a failure, so that all the fields get their state.
    for (const QString& name : names)
        marks.mark(name, ControlIsValid(values.value(name), today));
    return marks.passed();
}

// ---- look-ups

QString DiagnosisLookupSQL(const QString& code) {
    // What the ORM's Retrieve("Code = ?") sends.
    return SQLFromSelectWhere(QStringLiteral("Diagnose"), QStringLiteral("ID,Code,Desc"),
                              FormatUTF8(QStringLiteral("Code = ?"), {}, {code}) +
                                  QStringLiteral(" LIMIT 1"));
}

Result<DiagnosisLookup> LookupDiagnosis(const SQLListQuery& query, const QString& code) {
    auto table = ask(query, DiagnosisLookupSQL(code));
    if (!table) return table.failure();
    const TSQLTableJSON& t = *table.value();
    DiagnosisLookup r;
    const qint64 id = t.RowCount() > 0 ? t.GetAsInteger(1, u"ID") : 0;
    // An unknown code is a normal answer with its own label, not an error; an ID of 0 counts as
    // unknown too.
    if (id == 0) {
        r.label = QStringLiteral("Данного диагноза не существует");
        return r;
    }
    r.id = id;
    r.label = t.GetString(1, u"Desc");
    return r;
}

Result<DiagnosisLookup> CheckDiagnosis(CheckMarks& marks, const QString& editName, const SQLListQuery& query,
                                       const QString& code) {
    auto found = LookupDiagnosis(query, code);
    // When the look-up itself failed nothing is marked, so a lost connection does not show the
    // code as wrong.
    if (found) marks.mark(editName, found->found());
    return found;
}

bool StagePanelVisible(const QString& finalDiagnosisCode) {
    // This is the Latin C; a Cyrillic one would not match, which is why DiagnosisKeyPress converts
    // the first letter.
    return finalDiagnosisCode.startsWith(u'C');
}

QString SnilsDuplicateSQL(const QString& snils) {
    return FormatUTF8(QStringLiteral("select m.Name, r.DateMO from Recs r left join MO m on r.MO = m.ID "
                                     "where r.SS = ? limit 1"),
                      {}, {snils});
}

Result<QString> FindSnilsDuplicate(const SQLListQuery& query, const QString& snils) {
    auto table = ask(query, SnilsDuplicateSQL(snils));
    if (!table) return table.failure();
    const TSQLTableJSON& t = *table.value();
    // Empty means no duplicate. The message below starts with fixed text, so it is never empty and
    // callers can test for that.
    if (t.RowCount() < 1) return QString();
    return QStringLiteral("Пациент с таким СНИЛС уже присутствует в ") + t.GetString(1, 0) +
           QStringLiteral("\n\rДата ввода записи: ") + FormatDate(false, t.GetDateTime(1, 1));
}

QString DistinctListSQL(const QString& table, const QString& column, const QString& condition,
                        bool distinct) {
    // The alias keeps the plain column name, as in "distinct trim(Fam) as Fam", so
    // FillDistinctList can find the column by it. Table, column and condition go in as raw SQL, so
    // any value in the condition must already be quoted.
    const QString select =
        distinct ? QStringLiteral("distinct trim(") + column + QStringLiteral(") as ") + column : column;
    return SQLFromSelectWhere(table, select, condition);
}

Result<QStringList> FillDistinctList(const SQLListQuery& query, const QString& table, const QString& column,
                                     const QString& condition, bool distinct) {
    auto answer = ask(query, DistinctListSQL(table, column, condition, distinct));
    if (!answer) return answer.failure();
    const TSQLTableJSON& t = *answer.value();
    int col = t.FieldIndex(column);
    if (col < 0) col = 0;
    QStringList items;
    for (int row = 1; row <= t.RowCount(); ++row) {
        const QString text = t.GetString(row, col);
        if (!text.isEmpty()) items << text;
    }
    return items;
}

QString FormatDoctorName(const QString& fam, const QString& im, const QString& ot, const QString& spec) {
    // Gives "Fam I. O., Spec"; with an empty first name or patronymic the dots stay.
    return fam + u' ' + im.left(1) + QStringLiteral(". ") + ot.left(1) + QStringLiteral("., ") + spec;
}

QString DoctorListSQL(qint64 mo) {
    // What the ORM's FillPrepare("MO = ?") sends.
    return SQLFromSelectWhere(QStringLiteral("Vrach"), QStringLiteral("ID,MO,Fam,Im,Ot,Spec"),
                              FormatUTF8(QStringLiteral("MO = ?"), {}, {mo}));
}

Result<std::vector<DoctorItem>> FillDoctorList(const SQLListQuery& query, qint64 mo) {
    auto answer = ask(query, DoctorListSQL(mo));
    if (!answer) return answer.failure();
    const TSQLTableJSON& t = *answer.value();
    std::vector<DoctorItem> doctors;
    for (int row = 1; row <= t.RowCount(); ++row) {
        DoctorItem d{t.GetAsInteger(row, u"ID"),
                     FormatDoctorName(t.GetString(row, u"Fam"), t.GetString(row, u"Im"),
                                      t.GetString(row, u"Ot"), t.GetString(row, u"Spec"))};
        if (!d.name.isEmpty()) doctors.push_back(d);
    }
    return doctors;
}

// ---- the record check before Save

Result<RecordVerdict> ValidateRecord(const RecordCheckInput& input, const SQLListQuery& query, QDate today) {
    RecordVerdict v;
    CheckMarks& m = v.marks;
    QString duplicate;
    for (const CardPageInfo& page : CardPageInfos) {
        // The page's diagnosis codes are looked up before its other fields are checked, so an
        // unknown code is marked ahead of an empty field that stands before it on the page.
        for (const CardFieldInfo& f : CardFields) {
            if (f.page != page.page || f.check != CardCheck::KnownCode) continue;
            const QString name = QLatin1String(f.objectName);
            auto found = CheckDiagnosis(m, name, query, input.controls.value(name).text);
            // A failed query ends the check with an error instead of a verdict, so the record
            // counts neither as passed nor as wrongly filled.
            if (!found) return found.failure();
            v.lookups.insert(name, *found);
        }
        for (const CardFieldInfo& f : CardFields) {
            if (f.page != page.page) continue;
            const QString name = QLatin1String(f.objectName);
            const ControlValue value = input.controls.value(name);
            switch (f.check) {
            case CardCheck::None:
                break;
            case CardCheck::Required:
            case CardCheck::KnownCode:
                m.mark(name, ControlIsValid(value, today));
                break;
            case CardCheck::Snils:
                m.mark(name, CheckSnils(value.text));
                // A stored record would find itself by its own SNILS, so only a new one is
                // searched for.
                if (input.isNew) {
                    auto found = FindSnilsDuplicate(query, value.text);
                    if (!found) return found.failure();
                    if (!found->isEmpty()) {
                        duplicate = *found;
                        m.mark(name, false);
                    }
                }
                break;
            }
        }
        // The marks add up over the pages, so a failure still shows on later ones; the isEmpty
        // test keeps the first page that had one.
        if (!m.passed() && v.page.isEmpty()) v.page = QLatin1String(page.objectName);
    }
    v.passed = m.passed();
    if (v.passed) return v;
    v.title = QStringLiteral("Внимание");
    // A duplicate SNILS takes precedence over the general text, even when other fields are wrong
    // as well.
    v.message = duplicate.isEmpty() ? QStringLiteral("Все поля должны быть верно заполнены") : duplicate;
    return v;
}
