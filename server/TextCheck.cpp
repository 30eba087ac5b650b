#include "TextCheck.h"

#include <simdjson.h>

namespace orvista::server {

bool IsUtf8(std::string_view text) {
    return simdjson::validate_utf8(text.data(), text.size());
}

bool JsonTextIsClean(std::string_view json) {
    if (!IsUtf8(json)) return false;
    bool inString = false;
    for (size_t i = 0; i < json.size(); ++i) {
        const auto c = static_cast<unsigned char>(json[i]);
        if (!inString) {
            inString = c == '"';
        } else if (c == '\\') {
            ++i; // the escaped byte, whatever it is, is the parser's to judge
        } else if (c == '"') {
            inString = false;
        } else if (c < 0x20) {
            return false;
        }
    }
    return true;
}

} // namespace orvista::server
