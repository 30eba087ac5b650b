#pragma once
// libmicrohttpd in front of ServerCore: a thread pool, keep-alive, bodies on every verb (the
// client sends SQL as the body of a GET), the reference's answer headers.
#include <QString>

#include <cstdint>
#include <memory>

struct MHD_Daemon;

namespace orvista::server {

class ServerCore;

struct HttpFrontOptions {
    QString address = QStringLiteral("127.0.0.1");
    int port = 8068; // 0 = any free port
    unsigned threads = 16;
    size_t maxBodyBytes = size_t(256) << 20;
    bool verbose = false;
};

class HttpFront {
public:
    HttpFront(ServerCore& core, HttpFrontOptions options);
    ~HttpFront();
    bool start(QString* error);
    void stop();
    int port() const { return m_port; }

private:
    ServerCore& m_core;
    HttpFrontOptions m_options;
    MHD_Daemon* m_daemon = nullptr;
    int m_port = 0;
    friend struct HttpFrontAccess;
};

} // namespace orvista::server
