#pragma once
// Row writers shared by the empty and the demo register.
#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

#include "InlineParams.h"
#include "Store.h"

namespace orvista::server {

bool InsertRow(Connection& c, const char* table, const std::vector<std::pair<const char*, SqlValue>>& values,
               long long* newId = nullptr, long long forcedId = 0);
bool InsertDefaultGroups(Connection& c);
bool InsertAccount(Connection& c, const QString& login, const QString& display, const QByteArray& hash,
                   long long group, long long mo, long long role, long long* id = nullptr,
                   const char* dateB = "2014-01-01");

} // namespace orvista::server
