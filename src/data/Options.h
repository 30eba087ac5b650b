#pragma once
// Named options kept on the server in table Options: global (organisation 0) or per
// organisation. Values travel as text; nothing is reported when the server refuses.
#include <QVariant>

#include "model/Result.h"

class TSQLHttpClient;

QVariant GetOption(TSQLHttpClient& client, const QString& name, const QVariant& defaultValue, qint64 mo);
void SetOption(TSQLHttpClient& client, const QString& name, const QVariant& value, qint64 mo);
// On the server connection.
QVariant GetOption(const QString& name, const QVariant& defaultValue, qint64 mo);
void SetOption(const QString& name, const QVariant& value, qint64 mo);
// With CurrentMO as the organisation.
QVariant GetMOOption(const QString& name, const QVariant& defaultValue);
void SetMOOption(const QString& name, const QVariant& value);
// The same with the reason when the server could not be asked: the stored text, or the
// default's text (then stored) when the option was never set.
Result<QString> ReadOption(TSQLHttpClient& client, const QString& name, const QVariant& defaultValue,
                           qint64 mo);
Result<void> WriteOption(TSQLHttpClient& client, const QString& name, const QVariant& value, qint64 mo);

constexpr double DefaultServerVersion = 2.2;
// The "version" option as a number; an error naming the stored text when it is not a number.
Result<float> GetServerVersion(TSQLHttpClient& client);
// The stored text of "version", whichever decimal separator it was written with.
Result<float> ParseServerVersion(const QString& stored);
Result<float> GetServerVersion();
void SetServerVersion(TSQLHttpClient& client);
void SetServerVersion();

// The text an option value is stored as: numbers in the locale's format, booleans as
// "True"/"False", dates as the locale's short date.
QString OptionText(const QVariant& value);
