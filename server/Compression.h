#pragma once
// Request bodies the framework's client may compress: "Content-Encoding: synlz" (SynLZ with its
// two Hash32 words in front) and gzip. Answers are compressed with gzip only: a client offering
// SynLZ also reads plain or gzip answers.
#include <string>
#include <string_view>

// False for a damaged stream, a hash mismatch or more than maxSize bytes of output.
bool SynLZDecompress(std::string_view compressed, size_t maxSize, std::string& out);
bool GzipDecompress(std::string_view compressed, size_t maxSize, std::string& out);
bool GzipCompress(const char* data, size_t size, std::string& out);
// The framework's Hash32 (a two-sum checksum over 32-bit words).
unsigned Hash32(const unsigned char* data, size_t size);
