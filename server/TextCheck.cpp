#include "TextCheck.h"

#include <simdjson.h>

namespace orvista::server {

bool IsUtf8(std::string_view text) {
    return simdjson::validate_utf8(text.data(), text.size());
}

bool IsCleanText(std::string_view text) {
    return text.find('\0') == std::string_view::npos && IsUtf8(text);
}

bool StartsWithSpecialMark(std::string_view text) {
    // U+FFF0 and U+FFF1: EF BF B0 / EF BF B1.
    return text.size() >= 3 && text.substr(0, 2) == "\xEF\xBF" && (text[2] == '\xB0' || text[2] == '\xB1');
}

bool JsonTextIsClean(std::string_view json) {
    if (!IsUtf8(json)) return false;
    bool inString = false;
    for (size_t i = 0; i < json.size(); ++i) {
        const auto c = static_cast<unsigned char>(json[i]);
        if (!inString) {
            inString = c == '"';
        } else if (c == '\\') {
            // A NUL, escaped, would be stored inside the text and cut it short wherever it is read.
            if (json.substr(i + 1, 5) == "u0000") return false;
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
