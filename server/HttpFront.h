#pragma once
// libmicrohttpd in front of ServerCore: a thread per connection (a long request holds its own
// connection only), keep-alive, bodies on every verb (the client sends SQL as the body of a
// GET), the reference's answer headers. A request is judged by its headers (signature,
// Content-Length, the memory its body would take) before any body is read.
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "Compression.h"

struct MHD_Daemon;

namespace orvista::server {

class ServerCore;

struct HttpFrontOptions {
    QString address = QStringLiteral("127.0.0.1");
    int port = 8068; // 0 = any free port
    size_t maxBodyBytes = size_t(256) << 20;
    // All bodies being received or decoded at once; past it a request gets 503.
    size_t bodyBudgetBytes = size_t(1) << 30;
    unsigned maxConnections = 1000;
    // Connections that have not carried a signed request yet, from one address; the signed ones
    // (a clinic's desks behind one address) are bounded by maxConnections only. Unsigned
    // connections in all take at most half of maxConnections.
    unsigned maxConnectionsPerAddress = 64;
    // Idle seconds allowed before a request's headers are complete, and between requests of a
    // kept-alive connection.
    unsigned headerTimeoutSeconds = 10;
    unsigned idleTimeoutSeconds = 30;
    int gzipLevel = kAnswerGzipLevel;
    bool verbose = false;
};

class HttpFront {
  public:
    HttpFront(ServerCore& core, HttpFrontOptions options);
    ~HttpFront();
    bool start(QString* error);
    void stop();
    int port() const { return m_port; }
    // Body bytes now counted against bodyBudgetBytes.
    size_t bodyBytesInFlight() const { return m_bodyBytes.load(); }

  private:
    ServerCore& m_core;
    HttpFrontOptions m_options;
    MHD_Daemon* m_daemon = nullptr;
    int m_port = 0;
    std::atomic<size_t> m_bodyBytes{0};
    // Open connections per address: those without a signed request yet, and the others.
    struct AddressCount {
        unsigned unsigned_ = 0;
        unsigned signed_ = 0;
    };
    std::mutex m_connectionsMutex;
    std::unordered_map<std::string, AddressCount> m_connections;
    unsigned m_unsignedConnections = 0;
    bool reserveBody(size_t n);
    void releaseBody(size_t n) { m_bodyBytes -= n; }
    friend struct HttpFrontAccess;
};

} // namespace orvista::server
