/*
 * Keeps option values as text in the Options table, one row per name and organisation. GetOption
 * and SetOption report no error to the caller, while ReadOption and WriteOption start with a
 * Select of their own, whose failure they return. Both readers write the default when they find no
 * row. The server version is an ordinary option under organisation 0, parsed without the reader's
 * locale.
 */
#include "Options.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>

#include "data/orm/InlineParams.h"
#include "data/orm/RestClient.h"
#include "model/uData.h"

namespace {

// An option belongs to (organisation, name): looked up by name alone, a global read would take
// another organisation's row of that name and a global write would rewrite it.
bool lookUp(TSQLHttpClient& client, const QString& name, qint64 mo, TSQLOptions& row) {
    return client.Retrieve(QStringLiteral("Name = ? and MO = ?"), {name, mo}, row);
}

// Accepts "True" in any case, as OptionText writes it, and any non-zero integer: "1" and "-1" are
// true, while "0", empty text and "1.5", which is no integer, are false.
bool textToBool(const QString& t) {
    const QString s = t.trimmed();
    if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
    bool ok = false;
    const qint64 n = s.toLongLong(&ok);
    return ok && n != 0;
}

// Returns whether the server stored it.
bool storeOption(TSQLHttpClient& client, const QString& name, const QVariant& value, qint64 mo) {
    TSQLOptions row;
    const bool exists = lookUp(client, name, mo, row);
    row.MO = mo;
    row.Name = name;
    row.Value = OptionText(value);
    return exists ? client.Update(row) : client.Add(row) != 0;
}

} // namespace

QString OptionText(const QVariant& value) {
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double:
    case QMetaType::Float:
        // Fifteen significant digits hide a double's binary rounding: 2.2 is stored as "2,2" or
        // "2.2", depending on the locale, not as 2.2000000000000002.
        return QLocale().toString(value.toDouble(), 'g', 15);
    case QMetaType::QDate:
        return QLocale().toString(value.toDate(), QLocale::ShortFormat);
    default:
        return value.toString();
    }
}

QVariant GetOption(TSQLHttpClient& client, const QString& name, const QVariant& defaultValue, qint64 mo) {
    TSQLOptions row;
    if (!lookUp(client, name, mo, row)) {
        row.MO = mo;
        row.Name = name;
        row.Value = OptionText(defaultValue);
        client.Add(row);
        return defaultValue;
    }
    // Only a boolean default has its stored text converted back. With any other default the caller
    // gets its own typed value on the first read and a string on later ones, so it must accept
    // both.
    if (defaultValue.metaType().id() == QMetaType::Bool) return textToBool(row.Value);
    return row.Value;
}

void SetOption(TSQLHttpClient& client, const QString& name, const QVariant& value, qint64 mo) {
    storeOption(client, name, value, mo);
}

Result<QString> ReadOption(TSQLHttpClient& client, const QString& name, const QVariant& defaultValue,
                           qint64 mo) {
    auto t = client.Select(
        SQLFromSelectWhere(QStringLiteral("Options"), QStringLiteral("ID,Value"),
                           FormatUTF8(QStringLiteral("Name = ? and MO = ? LIMIT 1"), {}, {name, mo})));
    if (!t) return t.failure();
    // Data rows count from 1 and columns from 0, so (1, 1) is Value, the column after ID.
    if ((*t)->RowCount() >= 1) return (*t)->GetString(1, 1);
    // Never stored: the default, written so that the next read finds it.
    TSQLOptions row;
    row.MO = mo;
    row.Name = name;
    row.Value = OptionText(defaultValue);
    client.Add(row);
    return row.Value;
}

Result<void> WriteOption(TSQLHttpClient& client, const QString& name, const QVariant& value, qint64 mo) {
    auto t = client.Select(
        SQLFromSelectWhere(QStringLiteral("Options"), QStringLiteral("ID"),
                           FormatUTF8(QStringLiteral("Name = ? and MO = ? LIMIT 1"), {}, {name, mo})));
    if (!t) return t.failure();
    TSQLOptions row;
    // An ID of 0 marks an option without a row and selects Add over Update below.
    row.ID = (*t)->RowCount() >= 1 ? (*t)->GetString(1, 0).toLongLong() : 0;
    row.MO = mo;
    row.Name = name;
    row.Value = OptionText(value);
    const bool stored = row.ID ? client.Update(row) : client.Add(row) != 0;
    if (stored) return {};
    // A rights refusal is checked first, then a lost answer, after which the row may still have
    // been stored; only what remains is reported as not stored.
    if (const QString refusal = client.LastRightsRefusal(); !refusal.isEmpty())
        return Error{QStringLiteral("%1. Настройка «%2» не сохранена.").arg(refusal, name)};
    if (client.LastOutcomeUnknown())
        return Error{QStringLiteral("Сервер %1 не сообщил, сохранил ли он настройку «%2»: %3")
                         .arg(client.Address(), name, client.LastErrorMessage())};
    return Error{QStringLiteral("Сервер %1 не сохранил настройку «%2»: %3")
                     .arg(client.Address(), name, client.LastErrorMessage())};
}

Result<float> ParseServerVersion(const QString& stored) {
    // Stamped in the stamping workstation's locale ("2,2" or "2.2"), read on any other: the
    // reader's own locale is not consulted, where "2.2" or "2,2" may mean twenty-two.
    const QString text = stored.trimmed();
    static const QRegularExpression form(QStringLiteral("^[0-9]+([.,][0-9]+)?$"));
    bool ok = form.match(text).hasMatch();
    // toFloat sets ok again, so digits that match the pattern but overflow a float are refused
    // too. "2,2" becomes "2.2"; "1,234.5", "-1" and empty text already fail the pattern.
    const float f = ok ? QLocale::c().toFloat(QString(text).replace(u',', u'.'), &ok) : 0;
    if (!ok)
        return Error{QStringLiteral("the version the server demands (\"%1\") is not a number").arg(text)};
    return f;
}

Result<float> GetServerVersion(TSQLHttpClient& client) {
    const QVariant v = GetOption(client, QStringLiteral("version"), DefaultServerVersion, 0);
    // The first read returns the default itself, a double that needs no parsing; later reads
    // return text.
    if (v.metaType().id() == QMetaType::Double) return float(v.toDouble());
    return ParseServerVersion(v.toString());
}

void SetServerVersion(TSQLHttpClient& client) {
    SetOption(client, QStringLiteral("version"), DefaultServerVersion, 0);
}
