#pragma once
// What every path that writes text checks first, so that nothing is stored that the client
// would refuse when it reads the row back.
#include <string_view>

namespace orvista::server {

// Well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF), the rule the
// client's result table applies.
bool IsUtf8(std::string_view text);

// Text a client may send as SQL or as a value: UTF-8 without NUL (SQLite and the client would
// cut the text at it).
bool IsCleanText(std::string_view text);

// Text starting with U+FFF0 or U+FFF1, the marks of a blob and a date in inline parameters: a
// stored text must not start so, or a look-up of it would read it as a blob or a date.
bool StartsWithSpecialMark(std::string_view text);

// A request's JSON text: UTF-8, and no raw control character inside a string (JSON wants them
// escaped; a lenient parser would store them as they are), and no escaped NUL.
bool JsonTextIsClean(std::string_view json);

} // namespace orvista::server
