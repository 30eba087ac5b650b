/*
 * Relays HTTP between a client and a local server and breaks the client's connection once, at the
 * first request that contains the marker. An accept thread starts one worker per connection, and
 * the worker passes whole messages in turn: a request to the server, then its answer back. The
 * marked request still reaches the server, so a test can wait until it has been answered and then
 * see how the client copes with not knowing. The threads share the stop and drop flags.
 */
#include "DropProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "Sockets.h"

namespace {

constexpr int kPollMs = 50;
constexpr int kIdleMs = 30000; // a connection silent this long is closed

} // namespace

DropProxy::DropProxy(int serverPort, QByteArray marker, Mode mode)
    : m_serverPort(serverPort), m_marker(std::move(marker)), m_mode(mode) {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Port 0 lets the system pick a free port, which getsockname reads back below. If bind or
    // listen fails, no thread is started.
    sockaddr_in a = LoopbackAddress(0);
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_listen, 16) != 0)
        return;
    socklen_t len = sizeof a;
    getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
    m_acceptor = std::thread([this] { acceptLoop(); });
}

// The acceptor is joined first, so no worker can be added after the swap. The workers are joined
// without the lock, because relay() takes it to report an answer and would otherwise wait forever.
DropProxy::~DropProxy() {
    m_stop = true;
    if (m_acceptor.joinable()) m_acceptor.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(m_mutex);
        workers.swap(m_workers);
    }
    for (std::thread& t : workers)
        t.join();
    ::close(m_listen);
}

// True only once the marked request was answered in full; if the server closed instead, this waits
// out the time and returns false.
bool DropProxy::waitForServerAnswer(int ms) {
    std::unique_lock lock(m_mutex);
    return m_answered.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_serverDone; });
}

void DropProxy::acceptLoop() {
    while (!m_stop) {
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) <= 0) continue;
        const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        if (m_mode == ServerGone && m_dropped) {
            ::close(client);
            continue;
        }
        std::lock_guard lock(m_mutex);
        m_workers.emplace_back([this, client] { relay(client); });
    }
}

// Reads one HTTP message (headers, then Content-Length bytes) from fd into msg, keeping
// what arrived beyond it in buf. False on end of stream, error, time-out or stop.
bool DropProxy::readMessage(int fd, QByteArray& buf, QByteArray& msg) {
    int idle = 0;
    for (;;) {
        const qsizetype end = buf.indexOf("\r\n\r\n");
        if (end >= 0) {
            qsizetype length = 0;
            for (const QByteArray& line : buf.left(end).split('\n'))
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            const qsizetype total = end + 4 + length;
            if (buf.size() >= total) {
                msg = buf.left(total);
                buf.remove(0, total);
                return true;
            }
        }
        if (m_stop || idle >= kIdleMs) return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) <= 0) {
            idle += kPollMs;
            continue;
        }
        char chunk[65536];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buf.append(chunk, qsizetype(n));
        idle = 0;
    }
}

void DropProxy::relay(int client) {
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = LoopbackAddress(m_serverPort);
    if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(server);
        ::close(client);
        return;
    }
    QByteArray fromClient, fromServer, request, answer;
    while (readMessage(client, fromClient, request)) {
        if (m_mode == ServerGone && m_dropped) break;
        if (!SendAll(server, request)) break;
        const bool drop = !m_dropped && request.contains(m_marker);
        // The client is cut off while the server may still be working. Setting client to -1 keeps
        // the end of the function from closing the descriptor twice.
        if (drop && m_mode == BeforeAnswer) {
            m_dropped = true;
            ::shutdown(client, SHUT_RDWR);
            ::close(client);
            client = -1;
        }
        // Read even when the client is gone, since the end of this answer is what
        // waitForServerAnswer reports.
        const bool answered = readMessage(server, fromServer, answer);
        if (drop) {
            m_dropped = true;
            std::lock_guard lock(m_mutex);
            m_serverDone = answered;
            m_answered.notify_all();
            break;
        }
        if (!answered || !SendAll(client, answer)) break;
    }
    if (client >= 0) {
        ::shutdown(client, SHUT_RDWR);
        ::close(client);
    }
    ::close(server);
}
