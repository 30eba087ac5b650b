#pragma once
// The register's date-time value: days since 1899-12-30, the fraction being the time of day,
// 0 meaning "no date". On the wire it is ISO-8601 text: "" for 0, "YYYY-MM-DD" for a date,
// "YYYY-MM-DDThh:mm:ss" for a moment (no milliseconds, no zone), as the server stores it.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <optional>

class TDateTime {
  public:
    constexpr TDateTime() = default;
    constexpr explicit TDateTime(double days) : m_days(days) {}

    static TDateTime fromDate(QDate d);
    static TDateTime fromDateAndTime(QDate d, QTime t);
    // Takes the wall-clock fields as they are, whatever the time spec.
    static TDateTime fromQDateTime(const QDateTime& dt);
    // Reads every ISO-8601 form the server or a user may give: extended and basic, date only,
    // time only ("T10:30:00"), milliseconds, "Z" or an offset (converted to UTC), hour 24 and
    // second 60 rolled over. "" and "null" give 0. Anything else gives nullopt.
    static std::optional<TDateTime> fromIso(QStringView text);

    constexpr double days() const { return m_days; }
    constexpr bool isSet() const { return m_days != 0; }
    QDate date() const;
    QTime time() const;
    // Local wall clock (Qt::LocalTime) for display and comparisons.
    QDateTime toQDateTime() const;
    QString toIso() const;

    friend constexpr bool operator==(TDateTime a, TDateTime b) { return a.m_days == b.m_days; }
    friend constexpr auto operator<=>(TDateTime a, TDateTime b) { return a.m_days <=> b.m_days; }

  private:
    // Whole milliseconds since 1899-12-30 00:00, Delphi's way: the fraction is the time of day
    // even for negative values.
    void split(qint64& dayNumber, qint64& msOfDay) const;
    double m_days = 0;
};

// Two-digit years: the year ending in those digits within the hundred years ending with
// currentYear (in 2018: 17 → 2017, 18 → 2018, 19 → 1919).
int ExpandTwoDigitYear(int twoDigits, int currentYear);
