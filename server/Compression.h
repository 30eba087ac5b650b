#pragma once
// Bodies the framework's client and server compress: "Content-Encoding: synlz" (a SynLZ stream
// with two Hash32 words in front: of the plain data, then of the stream) and gzip.
#include <string>
#include <string_view>

namespace orvista::server {

// False for a damaged stream, a hash mismatch or more than maxSize bytes of output.
bool SynLZDecompress(std::string_view compressed, size_t maxSize, std::string& out);
std::string SynLZCompress(const char* data, size_t size);
bool GzipDecompress(std::string_view compressed, size_t maxSize, std::string& out);
bool GzipCompress(const char* data, size_t size, std::string& out);
// The framework's Hash32 (a two-sum checksum over 32-bit words).
unsigned Hash32(const unsigned char* data, size_t size);

} // namespace orvista::server
