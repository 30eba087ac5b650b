#pragma once
// Named options kept on the server in table Options: global (organisation 0) or per
// organisation. Values travel as text; nothing is reported when the server refuses.
#include <QVariant>

#include "model/Result.h"

class TSQLHttpClient;

QVariant GetOption(TSQLHttpClient& client, const QString& name, const QVariant& defaultValue, qint64 mo);
void SetOption(TSQLHttpClient& client, const QString& name, const QVariant& value, qint64 mo);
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
void SetServerVersion(TSQLHttpClient& client);

// The text an option value is stored as: numbers in the locale's format, booleans as
// "True"/"False", dates as the locale's short date.
QString OptionText(const QVariant& value);
