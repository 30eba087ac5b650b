#pragma once
// JSON output the way the framework writes it: UTF-8 raw, only quotes, backslashes and control
// characters escaped; shortest floats with no trailing ".0"; blobs as U+FFF0 + Base64.
#include <sqlite3.h>

#include <string>
#include <string_view>

namespace Json {

void appendString(std::string& out, std::string_view text); // with the quotes
void appendDouble(std::string& out, double v);
void appendInt(std::string& out, long long v);
void appendBlobAsString(std::string& out, const void* data, int size);
// Writes column i of the current row of stmt as a JSON value.
void appendColumn(std::string& out, sqlite3_stmt* stmt, int i);

// The framework's error body: "{\r\n\"errorCode\":N,\r\n\"errorText\":\"…\"\r\n}".
std::string errorBody(int status, std::string_view text);
const char* reasonPhrase(int status);

// Column name as an answer shows it: the table prefix dropped, RowID reported as ID.
std::string answerColumnName(const char* sqliteName);

} // namespace Json
