#pragma once
// What every path that writes text checks first, so that nothing is stored that the client
// would refuse when it reads the row back.
#include <string_view>

namespace orvista::server {

// Well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF), the rule the
// client's result table applies.
bool IsUtf8(std::string_view text);

// A request's JSON text: UTF-8, and no raw control character inside a string (JSON wants them
// escaped; a lenient parser would store them as they are).
bool JsonTextIsClean(std::string_view json);

} // namespace orvista::server
