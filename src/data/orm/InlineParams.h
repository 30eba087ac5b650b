#pragma once
// The framework's SQL text helpers. `FormatUTF8` fills `%` with raw text from `args` and every
// `?` with an inline parameter `:(value):` from `params`, exactly as the framework prints them:
//   integer 123 → :(123):   double 1/3 → :(0.33333333333333):   2.0 → :(2):   1e20 → :(1E20):
//   bool → :(1): / :(0):    text O'Hara → :('O''Hara'):          "" → :(''):
//   DateToSQL / DateTimeToSQL → :('<U+FFF1>2024-03-01'): / :('<U+FFF1>2024-03-01T10:30:15'):, the unset date
//   → :(''):
// The server binds each parameter, so the values never change what the statement does.
#include <QString>
#include <QVariant>
#include <vector>

#include "model/DateTime.h"

class SQLValue {
  public:
    enum class Kind { Null, Integer, Float, Text, Date, DateTime, DateTimeMS };
    SQLValue() = default; // NULL
    SQLValue(int v) : m_kind(Kind::Integer), m_int(v) {}
    SQLValue(long v) : m_kind(Kind::Integer), m_int(v) {}
    SQLValue(long long v) : m_kind(Kind::Integer), m_int(v) {}
    SQLValue(unsigned v) : m_kind(Kind::Integer), m_int(v) {}
    SQLValue(unsigned long v) : m_kind(Kind::Integer), m_int(qint64(v)) {}
    SQLValue(bool v) : m_kind(Kind::Integer), m_int(v ? 1 : 0) {}
    SQLValue(double v) : m_kind(Kind::Float), m_float(v) {}
    SQLValue(const QString& v) : m_kind(Kind::Text), m_text(v) {}
    SQLValue(const char* v) : m_kind(Kind::Text), m_text(QString::fromUtf8(v)) {}
    // A TDateTime binds as DateTimeToSQL: the date alone when it has no time of day.
    SQLValue(TDateTime v) : m_kind(Kind::DateTime), m_date(v) {}
    static SQLValue DateToSQL(TDateTime v) {
        SQLValue s(v);
        s.m_kind = Kind::Date;
        return s;
    }
    static SQLValue DateTimeToSQL(TDateTime v, bool withMS = false) {
        SQLValue s(v);
        s.m_kind = withMS ? Kind::DateTimeMS : Kind::DateTime;
        return s;
    }
    // QVariant: integers, floats, bool, text; QDate/QDateTime as dates; null/invalid as NULL.
    static SQLValue FromVariant(const QVariant& v);

    Kind kind() const { return m_kind; }
    // The text that replaces `%` (no quoting) and the text inside :( ): for `?`.
    QString rawText() const;
    QString inlineText() const;

  private:
    Kind m_kind = Kind::Null;
    qint64 m_int = 0;
    double m_float = 0;
    QString m_text;
    TDateTime m_date;
};
using SQLValues = std::vector<SQLValue>;

QString FormatUTF8(const QString& format, const SQLValues& args, const SQLValues& params = {});
// Shortest double text as the framework writes it (14 significant digits, "1E20", no ".0").
QString FloatToSQLText(double v);
// Single-quoted SQL text with inner quotes doubled.
QString QuotedStr(const QString& text);

// "SELECT <select> FROM <table>[ WHERE <where>]"; a where starting with ORDER BY, GROUP BY,
// LIMIT or OFFSET is appended without WHERE.
QString SQLFromSelectWhere(const QString& table, const QString& select, const QString& where);
