#include "Setup.h"

#include <QFile>

#include "AccessRights.h"
#include "Records.h"
#include "SetupInternal.h"
#include "Store.h"
#include "model/Model.h"

namespace orvista::server {

bool InsertRow(Connection& c, const char* table, const std::vector<std::pair<const char*, SqlValue>>& values,
               long long* newId, long long forcedId) {
    const TableDesc* t = ModelTable(QString::fromLatin1(table));
    if (!t) return false;
    RecordFields f;
    if (forcedId) f.id = forcedId;
    for (const auto& [name, v] : values) {
        const int col = t->indexOf(QString::fromLatin1(name));
        if (col < 0) {
            qWarning("no column %s in %s", name, table);
            return false;
        }
        f.fields.push_back({col, v});
    }
    long long id = 0;
    SqlError err;
    if (!InsertRecord(c, *t, f, id, err)) return false;
    if (newId) *newId = id;
    return true;
}

bool InsertDefaultGroups(Connection& c) {
    long long id = 1;
    for (const DefaultGroup& g : DefaultGroups()) {
        if (!InsertRow(c, "AuthGroup",
                       {{"Ident", SqlValue::text(g.ident)},
                        {"SessionTimeout", SqlValue::integer(g.sessionTimeout)},
                        {"AccessRights", SqlValue::text(g.rights)}},
                       nullptr, id++))
            return false;
    }
    return true;
}

bool InsertAccount(Connection& c, const QString& login, const QString& display, const QByteArray& hash,
                   long long group, long long mo, long long role, long long* id, const char* dateB) {
    return InsertRow(c, "User",
                     {{"LogonName", SqlValue::text(login.toStdString())},
                      {"DisplayName", SqlValue::text(display.toStdString())},
                      {"PasswordHashHexa", SqlValue::text(hash.toStdString())},
                      {"GroupRights", SqlValue::integer(group)},
                      {"MO", SqlValue::integer(mo)},
                      {"Role", SqlValue::integer(role)},
                      {"MOReadOnly", SqlValue::integer(0)},
                      {"DateB", SqlValue::text(dateB)},
                      {"DateE", SqlValue::text("")}},
                     id);
}

Result<void> InitRegister(const QString& dbPath, const QString& adminLogin,
                          const QByteArray& adminPasswordHash) {
    if (QFile::exists(dbPath)) return Error{QStringLiteral("%1 already exists; give a new file").arg(dbPath)};
    QString error;
    auto store = Store::open(dbPath, true, &error);
    if (!store) return Error{error};
    auto c = store->lease();
    const bool ok = WriteTransaction(*store, *c, [&] {
        return InsertDefaultGroups(*c) &&
               InsertAccount(*c, adminLogin, adminLogin, adminPasswordHash, 1, 0, urNone, nullptr, "");
    });
    if (!ok)
        return Error{
            QStringLiteral("cannot write %1: %2").arg(dbPath, QString::fromStdString(c->lastError()))};
    return {};
}

} // namespace orvista::server
