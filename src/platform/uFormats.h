#pragma once
// Dates and numbers as the user sees them and the reports write them.
#include <QString>
#include <optional>

#include "model/DateTime.h"

// "отсутствует" for 0; "dd.mm.yyyy hh:mm" with the time, "dd.mm.yyyy" without.
QString FormatDate(bool withTime, TDateTime value);
QString TodayText(bool withTime);
// Server date text → FormatDate. Empty in, empty out; nullopt when the text is not a date.
std::optional<QString> FormatDateText(const QString& text, bool withTime);
// A server date as the lists write it: FormatDateText without time ("dd.mm.yyyy", empty for
// empty); text that is no date is written as it came rather than lost.
QString ListDateText(const QString& server);
// A date typed by a person: dd.mm.yyyy or dd.mm.yy (two-digit-year window), optionally with
// " hh:mm[:ss]", the system's short format, or ISO-8601. 0 for an empty text; nullopt when unreadable.
std::optional<TDateTime> ParseDateTime(const QString& text);
// Fixed point with exactly 2 decimals after rounding to `precision` significant digits,
// "." as separator whatever the locale: FormatFixed(3, 2.5f) == "2.50".
QString FormatFixed(int precision, float value);
// " v2.40"
QString VersionText(float value);
