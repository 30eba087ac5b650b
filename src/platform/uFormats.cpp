#include "uFormats.h"

#include <QLocale>
#include <QRegularExpression>
#include <cmath>

#include "model/Clock.h"

QString FormatDate(bool withTime, TDateTime value) {
    if (!value.isSet()) return QStringLiteral("отсутствует");
    const QDateTime dt = value.toQDateTime();
    return dt.toString(withTime ? u"dd.MM.yyyy hh:mm" : u"dd.MM.yyyy");
}

QString TodayText(bool withTime) {
    return FormatDate(withTime, TDateTime::fromQDateTime(NowLocal()));
}

namespace {
// The plain forms the server stores ("yyyy-mm-dd", or "yyyy-mm-ddThh:mm:ss" with no zone and a
// time within the day) written without the time, straight from the digits: a list has a quarter
// of a million of them, and the general reader's local-time conversion costs a time-zone lookup
// each. Anything else (hour 24, second 60, an offset) is left to the general reader.
std::optional<QString> plainDateText(const QString& text) {
    const qsizetype n = text.size();
    if (!(n == 10 || (n == 19 && text[10] == u'T' && text[13] == u':' && text[16] == u':')) ||
        text[4] != u'-' || text[7] != u'-')
        return std::nullopt;
    auto number = [&](qsizetype at, qsizetype len, int& v) {
        v = 0;
        for (qsizetype i = at; i < at + len; ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9') return false;
            v = v * 10 + (c - u'0');
        }
        return true;
    };
    int y, m, d;
    if (!number(0, 4, y) || !number(5, 2, m) || !number(8, 2, d) || y < 1000 || !QDate::isValid(y, m, d))
        return std::nullopt;
    if (y == 1899 && m == 12 && d == 30) return std::nullopt; // day 0, which FormatDate may call no date

    if (n == 19) {
        int hh, mi, ss;
        if (!number(11, 2, hh) || !number(14, 2, mi) || !number(17, 2, ss) || hh > 23 || mi > 59 || ss > 59)
            return std::nullopt;
    }
    const char16_t out[10] = {char16_t(u'0' + d / 10), char16_t(u'0' + d % 10), u'.',
                              char16_t(u'0' + m / 10), char16_t(u'0' + m % 10), u'.',
                              text[0].unicode(),       text[1].unicode(),       text[2].unicode(),
                              text[3].unicode()};
    return QString(reinterpret_cast<const QChar*>(out), 10);
}
} // namespace

std::optional<QString> FormatDateText(const QString& text, bool withTime) {
    if (text.isEmpty()) return QString();
    if (!withTime)
        if (auto plain = plainDateText(text)) return plain;
    std::optional<TDateTime> v;
    if (text.contains(u'T'))
        v = TDateTime::fromIso(text);
    else
        v = ParseDateTime(text);
    if (!v) return std::nullopt;
    return FormatDate(withTime, *v);
}

namespace {
std::optional<TDateTime> parseDottedDate(const QString& text) {
    static const QRegularExpression re(QStringLiteral(
        R"(^\s*(\d{1,2})[./](\d{1,2})[./](\d{2}|\d{4})(?:\s+(\d{1,2}):(\d{2})(?::(\d{2}))?)?\s*$)"));
    const auto m = re.match(text);
    if (!m.hasMatch()) return std::nullopt;
    int year = m.captured(3).toInt();
    if (m.capturedLength(3) == 2) year = ExpandTwoDigitYear(year, NowLocal().date().year());
    const QDate d(year, m.captured(2).toInt(), m.captured(1).toInt());
    if (!d.isValid()) return std::nullopt;
    QTime t(0, 0);
    if (m.capturedLength(4)) {
        t = QTime(m.captured(4).toInt(), m.captured(5).toInt(),
                  m.capturedLength(6) ? m.captured(6).toInt() : 0);
        if (!t.isValid()) return std::nullopt;
    }
    return TDateTime::fromDateAndTime(d, t);
}
} // namespace

QString ListDateText(const QString& server) {
    return FormatDateText(server, false).value_or(server);
}

std::optional<TDateTime> ParseDateTime(const QString& text) {
    const QString s = text.trimmed();
    if (s.isEmpty()) return TDateTime();
    if (auto v = parseDottedDate(s)) return v;
    // The server's plain date and ISO-8601 moments.
    if (s.size() >= 8 && s[0].isDigit() && s[4] == u'-')
        if (auto v = TDateTime::fromIso(s)) return v;
    const QLocale loc = QLocale::system();
    for (const QString& fmt :
         {loc.dateTimeFormat(QLocale::ShortFormat), loc.dateFormat(QLocale::ShortFormat)}) {
        const QDateTime dt = loc.toDateTime(s, fmt);
        if (dt.isValid()) return TDateTime::fromQDateTime(dt);
    }
    return std::nullopt;
}

QString FormatFixed(int precision, float value) {
    const double v = double(value);
    if (!std::isfinite(v)) return QString::number(v);
    if (v == 0) return QStringLiteral("0.00");
    if (precision < 1) precision = 1;
    // Round to `precision` significant digits first, as the classic fixed format does.
    const int magnitude = int(std::floor(std::log10(std::fabs(v)))) + 1;
    if (magnitude > precision) {
        // More integer digits than the precision allows: scientific form.
        return QString::number(v, 'E', precision - 1);
    }
    const double scale = std::pow(10.0, precision - magnitude);
    const double rounded = std::round(v * scale) / scale;
    // QString::number is locale-independent: always '.'.
    return QString::number(rounded, 'f', 2);
}

QString VersionText(float value) {
    return QStringLiteral(" v") + FormatFixed(3, value);
}
