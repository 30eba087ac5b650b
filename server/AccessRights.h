#pragma once
// A group's rights as AuthGroup.AccessRights holds them:
// "<byte>,<GET list>,<POST list>,<PUT list>,<DELETE list>", each list of 1-based table
// indexes or a-b ranges ending with a 0 entry.
#include <bitset>
#include <optional>
#include <string>
#include <string_view>

namespace orvista::server {

enum RemoteRight : unsigned {
    reSQL = 1,
    reService = 2,
    reUrlEncodedSQL = 4,
    reUrlEncodedDelete = 8,
    reOneSessionPerUser = 16,
    reSQLSelectWithoutTable = 32,
    reUserCanChangeOwnPassword = 64,
};

enum class Verb { Get = 0, Post = 1, Put = 2, Delete = 3 };

struct AccessRights {
    unsigned remote = 0;
    std::bitset<256> tables[4]; // 0-based model index per verb

    bool has(RemoteRight r) const { return (remote & r) != 0; }
    bool can(Verb v, int tableIndex) const {
        return tableIndex >= 0 && tableIndex < 256 && tables[int(v)].test(size_t(tableIndex));
    }
    // nullopt for malformed text.
    static std::optional<AccessRights> parse(std::string_view text);
    std::string toString() const;
};

struct DefaultGroup {
    const char* ident;
    int sessionTimeout; // minutes
    const char* rights;
};
// Admin, Supervisor, User, Guest with the reference's rights text, in ID order.
const DefaultGroup (&DefaultGroups())[4];

} // namespace orvista::server
