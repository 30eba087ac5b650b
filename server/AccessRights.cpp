#include "AccessRights.h"

#include <cstdlib>
#include <vector>

namespace orvista::server {

namespace {

bool parseUInt(std::string_view s, int& v) {
    if (s.empty() || s.size() > 6) return false;
    v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    return true;
}

} // namespace

std::optional<AccessRights> AccessRights::parse(std::string_view text) {
    std::vector<std::string_view> items;
    size_t from = 0;
    for (;;) {
        const size_t comma = text.find(',', from);
        auto item =
            text.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from);
        while (!item.empty() && item.front() == ' ')
            item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ')
            item.remove_suffix(1);
        items.push_back(item);
        if (comma == std::string_view::npos) break;
        from = comma + 1;
    }
    AccessRights r;
    size_t k = 0;
    int byte = 0;
    if (!parseUInt(items[k++], byte) || byte > 255) return std::nullopt;
    r.remote = unsigned(byte);
    for (int verb = 0; verb < 4; ++verb) {
        for (;;) {
            if (k >= items.size()) {
                // A missing trailing list counts as empty, as the reference reads it.
                break;
            }
            const auto item = items[k++];
            if (item == "0") break;
            const auto dash = item.find('-');
            int a = 0, b = 0;
            if (dash == std::string_view::npos) {
                if (!parseUInt(item, a)) return std::nullopt;
                b = a;
            } else if (!parseUInt(item.substr(0, dash), a) || !parseUInt(item.substr(dash + 1), b)) {
                return std::nullopt;
            }
            if (a < 1 || b < a) return std::nullopt;
            for (int i = a; i <= b && i <= 256; ++i)
                r.tables[verb].set(size_t(i - 1));
        }
    }
    return r;
}

std::string AccessRights::toString() const {
    std::string out = std::to_string(remote);
    for (const auto& set : tables) {
        size_t i = 0;
        while (i < 256) {
            if (!set.test(i)) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j + 1 < 256 && set.test(j + 1))
                ++j;
            out += ',' + std::to_string(i + 1);
            if (j > i) out += '-' + std::to_string(j + 1);
            i = j + 1;
        }
        out += ",0";
    }
    return out;
}

const DefaultGroup (&DefaultGroups())[4] {
    static const DefaultGroup groups[4] = {
        {"Admin", 10, "47,1-256,0,1-256,0,1-256,0,1-256,0"},
        {"Supervisor", 60, "46,1-256,0,3-256,0,3-256,0,3-256,0"},
        {"User", 60, "14,3-256,0,3-256,0,3-256,0,3-256,0"},
        {"Guest", 60, "0,3-256,0,0,0,0"},
    };
    return groups;
}

} // namespace orvista::server
