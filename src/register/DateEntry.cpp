#include "DateEntry.h"

#include <algorithm>

namespace {

constexpr int DateDigits = 8;

// "15031960" → "15.03.1960". A dot comes with the digit after it, as the SNILS separators do:
// Backspace then never has a lone dot to take.
QString dottedDate(const QString& digits) {
    QString text = digits.left(2);
    if (digits.size() > 2) text += u'.' + digits.mid(2, 2);
    if (digits.size() > 4) text += u'.' + digits.mid(4);
    return text;
}

// Where the caret stands after the first n digits of the dotted text.
int caretAfterDigits(int n) {
    return n + (n > 2 ? 1 : 0) + (n > 4 ? 1 : 0);
}

int digitsBefore(const QString& text, int position) {
    const int end = std::clamp(position, 0, int(text.size()));
    return int(std::count_if(text.cbegin(), text.cbegin() + end, [](QChar c) { return c.isDigit(); }));
}

QString digitsOf(const QString& text) {
    QString digits;
    for (QChar c : text)
        if (c >= u'0' && c <= u'9') digits += c;
    return digits.left(DateDigits);
}

bool isSeparator(QChar c) {
    return c == u'.' || c == u',' || c == u'/' || c == u'-';
}

} // namespace

EditState DateKeyPress(const EditState& edit, QChar key) {
    QString digits = digitsOf(edit.text);
    const int caret = std::clamp(edit.caret, 0, int(edit.text.size()));
    const int selection = std::clamp(edit.selectionLength, 0, int(edit.text.size()) - caret);
    int at = std::min(digitsBefore(edit.text, caret), int(digits.size()));
    const int selected = std::min(digitsBefore(edit.text, caret + selection), int(digits.size())) - at;

    if (key >= u'0' && key <= u'9') {
        if (selected > 0) {
            digits.remove(at, selected);
            digits.insert(at, key);
        } else if (digits.size() < DateDigits) {
            digits.insert(at, key);
        } else if (at < DateDigits) {
            digits[at] = key;
        } else {
            return edit;
        }
        ++at;
    } else if (isSeparator(key)) {
        // Only at the end, on a group of one digit: "1." is the first, "01.3." March.
        if (selection > 0 || at != digits.size() || (digits.size() != 1 && digits.size() != 3)) return edit;
        digits.insert(digits.size() - 1, u'0');
        at = int(digits.size());
    } else if (key == KeyBackspace || key == KeyDelete) {
        if (selection > 0) {
            digits.remove(at, selected); // a selected dot alone takes nothing
        } else if (key == KeyBackspace && at > 0) {
            digits.remove(--at, 1);
        } else if (key == KeyDelete && at < digits.size()) {
            digits.remove(at, 1);
        } else {
            return edit;
        }
    } else {
        return edit;
    }
    return EditState{dottedDate(digits), caretAfterDigits(at), 0};
}

TypedDate ReadTypedDate(const QString& text) {
    const QString digits = digitsOf(text);
    if (digits.isEmpty()) return {};
    const int day = digits.size() >= 2 ? digits.left(2).toInt() : -1;
    const int month = digits.size() >= 4 ? digits.mid(2, 2).toInt() : -1;
    const TypedDate impossible{TypedDateState::Impossible, {}};
    if (day == 0 || day > 31 || month == 0 || month > 12) return impossible;
    // Any year has a 29 February: a day the month never has is wrong before the year comes.
    if (month > 0 && day > QDate(2000, month, 1).daysInMonth()) return impossible;
    if (digits.size() < DateDigits) return {TypedDateState::Unfinished, {}};
    const QDate date(digits.mid(4).toInt(), month, day);
    if (!date.isValid() || date.year() < 1) return impossible;
    return {TypedDateState::Complete, date};
}

DateSpan CalendarSpan(DateFieldKind kind, QDate today) {
    const QDate first(1901, 1, 1);
    if (kind == DateFieldKind::Planned) return {first, today.addYears(50)};
    return {first, today};
}

QDate CalendarOpening(DateFieldKind kind, QDate shown, QDate today) {
    const DateSpan span = CalendarSpan(kind, today);
    QDate open = shown.isValid() ? shown : kind == DateFieldKind::Birth ? today.addYears(-50) : today;
    // A stored date beyond the span is still shown where it is.
    if (shown.isValid()) return open;
    return std::clamp(open, span.first, span.last);
}
