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

std::optional<QString> FormatDateText(const QString& text, bool withTime) {
    if (text.isEmpty()) return QString();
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
    static const QRegularExpression re(
        QStringLiteral(R"(^\s*(\d{1,2})[./](\d{1,2})[./](\d{2}|\d{4})(?:\s+(\d{1,2}):(\d{2})(?::(\d{2}))?)?\s*$)"));
    const auto m = re.match(text);
    if (!m.hasMatch()) return std::nullopt;
    int year = m.captured(3).toInt();
    if (m.capturedLength(3) == 2) year = ExpandTwoDigitYear(year, NowLocal().date().year());
    const QDate d(year, m.captured(2).toInt(), m.captured(1).toInt());
    if (!d.isValid()) return std::nullopt;
    QTime t(0, 0);
    if (m.capturedLength(4)) {
        t = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.capturedLength(6) ? m.captured(6).toInt() : 0);
        if (!t.isValid()) return std::nullopt;
    }
    return TDateTime::fromDateAndTime(d, t);
}
} // namespace

std::optional<TDateTime> ParseDateTime(const QString& text) {
    const QString s = text.trimmed();
    if (s.isEmpty()) return TDateTime();
    if (auto v = parseDottedDate(s)) return v;
    // The server's plain date and ISO-8601 moments.
    if (s.size() >= 8 && s[0].isDigit() && s[4] == u'-')
        if (auto v = TDateTime::fromIso(s)) return v;
    const QLocale loc = QLocale::system();
    for (const QString& fmt : {loc.dateTimeFormat(QLocale::ShortFormat), loc.dateFormat(QLocale::ShortFormat)}) {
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
