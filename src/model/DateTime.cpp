#include "DateTime.h"

#include <cmath>

namespace {
const QDate kEpoch(1899, 12, 30);
constexpr qint64 kMsPerDay = 86400000;

int digits(QStringView s, qsizetype pos, int count, bool& ok) {
    if (pos + count > s.size()) {
        ok = false;
        return 0;
    }
    int v = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = s[pos + i];
        if (c < u'0' || c > u'9') {
            ok = false;
            return 0;
        }
        v = v * 10 + (c.unicode() - u'0');
    }
    return v;
}
} // namespace

TDateTime TDateTime::fromDate(QDate d) {
    return d.isValid() ? TDateTime(double(kEpoch.daysTo(d))) : TDateTime();
}

TDateTime TDateTime::fromDateAndTime(QDate d, QTime t) {
    if (!d.isValid()) return TDateTime();
    const double day = double(kEpoch.daysTo(d));
    const double frac = t.isValid() ? double(t.msecsSinceStartOfDay()) / double(kMsPerDay) : 0.0;
    // Delphi keeps the time as a positive fraction even before the epoch.
    return TDateTime(day >= 0 ? day + frac : day - frac);
}

TDateTime TDateTime::fromQDateTime(const QDateTime& dt) {
    return dt.isValid() ? fromDateAndTime(dt.date(), dt.time()) : TDateTime();
}

void TDateTime::split(qint64& dayNumber, qint64& msOfDay) const {
    const double whole = std::trunc(m_days);
    qint64 ms = std::llround(std::fabs(m_days - whole) * double(kMsPerDay));
    qint64 day = qint64(whole);
    if (ms >= kMsPerDay) {
        ms -= kMsPerDay;
        day += m_days >= 0 ? 1 : -1;
    }
    dayNumber = day;
    msOfDay = ms;
}

QDate TDateTime::date() const {
    qint64 d, ms;
    split(d, ms);
    return kEpoch.addDays(d);
}

QTime TDateTime::time() const {
    qint64 d, ms;
    split(d, ms);
    return QTime::fromMSecsSinceStartOfDay(int(ms));
}

QDateTime TDateTime::toQDateTime() const {
    return QDateTime(date(), time());
}

QString TDateTime::toIso() const {
    if (!isSet()) return QString();
    qint64 d, ms;
    split(d, ms);
    const qint64 secs = ms / 1000;
    const QString t = QStringLiteral("T%1:%2:%3")
                          .arg(secs / 3600, 2, 10, QChar(u'0'))
                          .arg((secs / 60) % 60, 2, 10, QChar(u'0'))
                          .arg(secs % 60, 2, 10, QChar(u'0'));
    if (d == 0) return t;
    const QString day = kEpoch.addDays(d).toString(u"yyyy-MM-dd");
    return secs == 0 ? day : day + t;
}

std::optional<TDateTime> TDateTime::fromIso(QStringView text) {
    QStringView s = text.trimmed();
    if (s.isEmpty() || s == u"null") return TDateTime();
    bool ok = true;
    qsizetype pos = 0;
    QDate date;
    const bool timeOnly = s.startsWith(u'T');
    if (!timeOnly) {
        const int y = digits(s, 0, 4, ok);
        if (!ok) return std::nullopt;
        pos = 4;
        const bool extended = pos < s.size() && s[pos] == u'-';
        if (extended) ++pos;
        const int m = digits(s, pos, 2, ok);
        pos += 2;
        if (extended) {
            if (pos >= s.size() || s[pos] != u'-') return std::nullopt;
            ++pos;
        }
        const int d = digits(s, pos, 2, ok);
        pos += 2;
        if (!ok) return std::nullopt;
        date = QDate(y, m, d);
        if (!date.isValid()) return std::nullopt;
        if (pos == s.size()) return fromDate(date);
    }
    if (s[pos] != u'T' && s[pos] != u' ') return std::nullopt;
    ++pos;
    const int hh = digits(s, pos, 2, ok);
    pos += 2;
    const bool extended = pos < s.size() && s[pos] == u':';
    if (extended) ++pos;
    const int mi = digits(s, pos, 2, ok);
    pos += 2;
    int ss = 0, msec = 0;
    if (ok && pos < s.size() && (extended ? s[pos] == u':' : s[pos].isDigit())) {
        if (extended) ++pos;
        ss = digits(s, pos, 2, ok);
        pos += 2;
        if (ok && pos < s.size() && (s[pos] == u'.' || s[pos] == u',')) {
            ++pos;
            int scale = 100;
            while (pos < s.size() && s[pos].isDigit()) {
                msec += (s[pos].unicode() - u'0') * scale;
                scale /= 10;
                ++pos;
            }
        }
    }
    if (!ok || hh > 24 || mi > 59 || ss > 60) return std::nullopt;
    qint64 offsetSecs = 0;
    bool hasOffset = false;
    if (pos < s.size()) {
        if (s[pos] == u'Z' && pos + 1 == s.size()) {
            hasOffset = true;
        } else if (s[pos] == u'+' || s[pos] == u'-') {
            const int sign = s[pos] == u'+' ? 1 : -1;
            ++pos;
            const int oh = digits(s, pos, 2, ok);
            pos += 2;
            if (pos < s.size() && s[pos] == u':') ++pos;
            const int om = pos < s.size() ? digits(s, pos, 2, ok) : 0;
            if (pos < s.size()) pos += 2;
            if (!ok || pos != s.size() || oh > 23 || om > 59) return std::nullopt;
            offsetSecs = sign * (oh * 3600 + om * 60);
            hasOffset = true;
        } else {
            return std::nullopt;
        }
    }
    // Hour 24 and second 60 roll over; an offset moves the moment to UTC.
    qint64 total = qint64(hh) * 3600 + mi * 60 + ss - offsetSecs;
    if (timeOnly) {
        if (hasOffset) total = ((total % 86400) + 86400) % 86400;
        if (total >= 86400) total -= 86400;
        return TDateTime((double(total) * 1000 + msec) / double(kMsPerDay));
    }
    qint64 dayShift = total >= 0 ? total / 86400 : -((-total + 86399) / 86400);
    total -= dayShift * 86400;
    date = date.addDays(dayShift);
    return fromDateAndTime(date, QTime::fromMSecsSinceStartOfDay(int(total * 1000 + msec)));
}

int ExpandTwoDigitYear(int twoDigits, int currentYear) {
    int year = currentYear - currentYear % 100 + twoDigits;
    if (year > currentYear) year -= 100;
    return year;
}
