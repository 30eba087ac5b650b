#pragma once
// A date typed into a date field: digits only, the dots put in by themselves (dd.mm.yyyy), the
// year always in four digits (a two-digit year is left unfinished, never guessed); and where the
// field's calendar opens and what it offers.
#include <QDate>
#include <QString>

#include "register/uValidators.h"

// What a key does to the field's text: a digit goes in at the caret (replacing the selection;
// with all eight digits there it overwrites the digit after the caret); "." (or "," "/" "-")
// after a day or month's single digit gives it its leading zero; Backspace and Delete erase the
// selection or the digit before / after the caret, the dots following the digits. Any other key
// leaves the edit as it was. The text that comes out is always the digits so far with their dots,
// a dot coming with the first digit after it.
EditState DateKeyPress(const EditState& edit, QChar key);
constexpr QChar KeyDelete(127);

// What the text holds: nothing, a start that can still become a date, something no day is
// (a day 32, a month 13, 31.02.2023), or a whole date.
enum class TypedDateState { Empty, Unfinished, Impossible, Complete };
struct TypedDate {
    TypedDateState state = TypedDateState::Empty;
    QDate date; // Complete only
};
TypedDate ReadTypedDate(const QString& text);

// Which dates a field takes: a birth date, a past event (an examination, a referral), or a
// date that may lie ahead (the end of a prescription).
enum class DateFieldKind { Birth, Event, Planned };
// The calendar's range: from 1901 (the register refuses 1900 and earlier) to today, or open ahead.
struct DateSpan {
    QDate first, last;
};
DateSpan CalendarSpan(DateFieldKind kind, QDate today);
// The month the calendar shows first: the field's date, or when empty today (an event) or the
// same month fifty years back (a birth date); kept within the span.
QDate CalendarOpening(DateFieldKind kind, QDate shown, QDate today);
