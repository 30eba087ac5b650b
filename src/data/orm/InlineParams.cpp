/*
 * Turns C++ values into the SQL text that the REST client sends. A value becomes an SQLValue,
 * whose kind decides its plain text (rawText) and its quoted form (inlineText). FormatUTF8 merges
 * those texts into a statement pattern, and SQLFromSelectWhere puts a SELECT around the finished
 * condition. The functions share no mutable state, so the order of calls is free, except that a
 * condition must be formatted before it is wrapped.
 */
#include "InlineParams.h"

#include <QDateTime>
#include <cmath>
#include <cstdio>

namespace {
const QChar kDateMarker(0xFFF1); // the server binds '<U+FFF1>iso' as the date text

QString isoText(TDateTime v, bool withMS) {
    QString s = v.toIso();
    // Midnight gets no fraction, while any other time of day gets three digits, even when they are
    // zero: 7 ms gives ".007" and a whole second gives ".000".
    if (withMS && v.isSet() && v.time().isValid() && v.time().msecsSinceStartOfDay() != 0)
        s += QStringLiteral(".%1").arg(v.time().msec(), 3, 10, QChar(u'0'));
    return s;
}
} // namespace

// Lets snprintf round to 14 digits first, then only moves the decimal point in that digit string,
// so a rounding carry is already settled when the layout is chosen. NaN and infinity have no SQL
// number form and become 0.
QString FloatToSQLText(double v) {
    if (std::isnan(v) || std::isinf(v)) return QStringLiteral("0");
    // Also catches negative zero, which would otherwise come out as "-0".
    if (v == 0) return QStringLiteral("0");
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.13e", v); // 14 significant digits: d.ddddddddddddde±x
    QString s = QString::fromLatin1(buf);
    const qsizetype e = s.indexOf(u'e');
    const int exponent = s.mid(e + 1).toInt();
    QString mantissa = s.left(e);
    const bool negative = mantissa.startsWith(u'-');
    if (negative) mantissa.remove(0, 1);
    // Drops the separator by position, not by character, so a locale that prints a comma gives the
    // same digits.
    QString digits = mantissa.left(1) + mantissa.mid(2);
    while (digits.size() > 1 && digits.endsWith(u'0'))
        digits.chop(1);
    QString out;
    // 1.5e20 has digits "15" and exponent 20 and gives "1.5E20"; 1e-19 gives "1E-19".
    if (exponent >= 15 || exponent < -18) {
        out = digits.left(1);
        if (digits.size() > 1) out += u'.' + digits.mid(1);
        out += u'E' + QString::number(exponent);
    } else if (exponent < 0) {
        // 0.05 has digits "5" and exponent -2, so one zero goes in between: "0.05".
        out = QStringLiteral("0.") + QString(-exponent - 1, u'0') + digits;
    } else if (digits.size() <= exponent + 1) {
        // 1200 has digits "12" and exponent 3, so two zeros are added.
        out = digits + QString(exponent + 1 - digits.size(), u'0');
    } else {
        // 12.5 has digits "125" and exponent 1, so the point goes after the second digit.
        out = digits.left(exponent + 1) + u'.' + digits.mid(exponent + 1);
    }
    return negative ? u'-' + out : out;
}

QString QuotedStr(const QString& text) {
    QString s = text;
    s.replace(u'\'', QLatin1String("''"));
    return u'\'' + s + u'\'';
}

SQLValue SQLValue::FromVariant(const QVariant& v) {
    if (!v.isValid() || v.isNull()) return SQLValue();
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        return SQLValue(v.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return SQLValue(v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return SQLValue(v.toDouble());
    case QMetaType::QDate:
        return DateToSQL(TDateTime::fromDate(v.toDate()));
    case QMetaType::QDateTime:
        return DateTimeToSQL(TDateTime::fromQDateTime(v.toDateTime()));
    // Types not listed above go through toString(); one without a text conversion binds as empty
    // text, not as NULL.
    default:
        return SQLValue(v.toString());
    }
}

QString SQLValue::rawText() const {
    switch (m_kind) {
    case Kind::Null:
        return QString();
    case Kind::Integer:
        return QString::number(m_int);
    case Kind::Float:
        return FloatToSQLText(m_float);
    case Kind::Text:
        return m_text;
    case Kind::Date:
        return m_date.isSet() ? m_date.date().toString(Qt::ISODate) : QString();
    case Kind::DateTime:
        return isoText(m_date, false);
    case Kind::DateTimeMS:
        return isoText(m_date, true);
    }
    return QString();
}

QString SQLValue::inlineText() const {
    switch (m_kind) {
    case Kind::Null:
        return QStringLiteral("null");
    case Kind::Integer:
    case Kind::Float:
        return rawText();
    case Kind::Text:
        return QuotedStr(m_text);
    case Kind::Date:
    case Kind::DateTime:
    case Kind::DateTimeMS: {
        const QString iso = rawText();
        // An unset date has empty raw text and is written as '' without the marker, so it stays
        // distinct from null.
        return iso.isEmpty() ? QStringLiteral("''") : u'\'' + kDateMarker + iso + u'\'';
    }
    }
    return QString();
}

// Walks the pattern once and never rescans inserted text, so a % or ? inside a value stays as it
// is. Markers beyond the supplied values are copied literally, which lets already formatted text
// pass through again with empty lists.
QString FormatUTF8(const QString& format, const SQLValues& args, const SQLValues& params) {
    QString out;
    out.reserve(format.size() + 16 * qsizetype(params.size() + args.size()));
    size_t a = 0, p = 0;
    for (const QChar c : format) {
        if (c == u'%' && a < args.size()) {
            out += args[a++].rawText();
        } else if (c == u'?' && p < params.size()) {
            out += QLatin1String(":(") + params[p++].inlineText() + QLatin1String("):");
        } else {
            out += c;
        }
    }
    return out;
}

QString SQLFromSelectWhere(const QString& table, const QString& select, const QString& where) {
    QString sql = QLatin1String("SELECT ") + select + QLatin1String(" FROM ") + table;
    // Trimming serves only the tests below; the condition is appended as the caller wrote it.
    const QString w = where.trimmed();
    if (w.isEmpty()) return sql;
    // The trailing blank keeps a column such as LimitValue from being taken for a LIMIT clause.
    static const char* const kEndClauses[] = {"ORDER BY ", "GROUP BY ", "LIMIT ", "OFFSET "};
    for (const char* k : kEndClauses)
        if (w.startsWith(QLatin1String(k), Qt::CaseInsensitive)) return sql + u' ' + where;
    return sql + QLatin1String(" WHERE ") + where;
}
