/*
 * Relays HTTP messages between clients and one upstream port on loopback, with one accepting
 * thread and one thread per client connection. For each request serve() records the request line,
 * lets a matching rule act, and otherwise forwards the message and copies the answer back. The
 * mutex guards the request list, the rule with its fired flag and the thread list, while the
 * atomic stop flag ends the waits in readable().
 */
#include "LoopbackProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Sockets.h"

bool LoopbackProxy::start() {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0) return false;
    sockaddr_in a = LoopbackAddress(0);
    socklen_t len = sizeof a;
    // Binding to port 0 picks a free port, and getsockname() writes it back into the same address.
    // On failure the socket stays in m_listen until stop() closes it.
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_listen, 16) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return false;
    m_port = ntohs(a.sin_port);
    m_acceptor = std::thread([this] { acceptLoop(); });
    return true;
}

void LoopbackProxy::stop() {
    m_stop = true;
    if (m_acceptor.joinable()) m_acceptor.join();
    std::vector<std::thread> threads;
    {
        // The acceptor has ended, so no thread can be added any more. The list is swapped out and
        // joined without the lock, because serve() takes the same mutex and would otherwise never
        // finish.
        std::lock_guard<std::mutex> lock(m_mutex);
        threads.swap(m_threads);
    }
    for (std::thread& t : threads)
        t.join();
    if (m_listen >= 0) ::close(m_listen);
    m_listen = -1;
}

void LoopbackProxy::setRule(Rule rule) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rule = std::move(rule);
    // A new rule is armed again even if the last one has fired.
    m_fired = false;
}

QList<QByteArray> LoopbackProxy::requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

void LoopbackProxy::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.clear();
}

// Waits for fd to be readable in short steps, so that stop() is never kept waiting.
bool LoopbackProxy::readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    while (!m_stop) {
        const int r = ::poll(&p, 1, 50);
        // A hang-up or error also makes poll() return above 0; the recv() or accept4() that
        // follows then reports it.
        if (r > 0) return true;
        if (r < 0) return false;
    }
    return false;
}

// Reads until `buf` holds a head ending in CRLF CRLF and then `length` bytes after it;
// -1 for the body length means "as the head says". False at end of stream or on stop.
bool LoopbackProxy::readMessage(int fd, QByteArray& buf, QByteArray& message, bool request) {
    qsizetype headEnd;
    while ((headEnd = buf.indexOf("\r\n\r\n")) < 0)
        if (!fill(fd, buf)) return false;
    const QByteArray head = buf.left(headEnd + 4);
    qint64 length = -1;
    // The header name with its colon is 15 characters, so "Content-Length: 1" leaves " 1", trimmed
    // to 1.
    for (const QByteArray& line : head.split('\n'))
        if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
    // In "HTTP/1.1 200 OK" the status code is the three characters from offset 9.
    const int status = request ? 0 : head.mid(9, 3).toInt();
    if (length < 0) length = (request || status == 204 || status == 304) ? 0 : -1;
    if (length < 0) { // to the end of the stream
        while (fill(fd, buf)) {
        }
        message = buf;
        buf.clear();
        return true;
    }
    while (buf.size() < headEnd + 4 + length)
        if (!fill(fd, buf)) return false;
    message = buf.left(headEnd + 4 + length);
    // Bytes past this message stay in buf for the next call, so each connection needs one lasting
    // buffer per direction.
    buf.remove(0, message.size());
    return true;
}

bool LoopbackProxy::fill(int fd, QByteArray& buf) {
    if (!readable(fd)) return false;
    char chunk[65536];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buf.append(chunk, qsizetype(n));
    return true;
}

void LoopbackProxy::acceptLoop() {
    while (readable(m_listen)) {
        const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_threads.emplace_back([this, client] { serve(client); });
    }
}

void LoopbackProxy::serve(int client) {
    int upstream = -1;
    QByteArray fromClient, fromServer;
    for (;;) {
        QByteArray request;
        if (!readMessage(client, fromClient, request, true)) break;
        const qsizetype headEnd = request.indexOf("\r\n\r\n") + 4;
        QByteArray head = request.left(headEnd), body = request.mid(headEnd);
        const QList<QByteArray> words = head.left(head.indexOf("\r\n")).split(' ');
        Rule rule;
        bool act = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // "GET /root/Timestamp HTTP/1.1" is recorded as "GET root/Timestamp".
            m_requests << (words.value(0) + ' ' + words.value(1).mid(1));
            // Testing and setting m_fired under one lock lets only one connection use the rule. An
            // empty prefix, as in the default rule, matches nothing.
            if (!m_fired && !m_rule.bodyPrefix.isEmpty() &&
                body.toLower().startsWith(m_rule.bodyPrefix.toLower())) {
                m_fired = true;
                act = true;
                rule = m_rule;
            }
        }
        // The hook runs on this worker thread without the lock, so it may call requests() or
        // setRule(), but not stop(), which would join this very thread.
        if (act && rule.before) rule.before();
        if (act && rule.action == Answer) {
            if (!SendAll(client, rule.bytes)) break;
            continue;
        }
        if (act && rule.action == Hold) {
            while (readable(client)) { // until the client gives up or the proxy stops
                char c;
                if (::recv(client, &c, 1, 0) <= 0) break;
            }
            break;
        }
        if (act && rule.action == ReplaceBody) {
            QList<QByteArray> lines = head.split('\n');
            // A matching body is never empty, so its head had a Content-Length line to replace.
            // Splitting at the line feed leaves the carriage return on each line, hence the one
            // added here.
            for (QByteArray& l : lines)
                if (l.toLower().startsWith("content-length:"))
                    l = "Content-Length: " + QByteArray::number(rule.bytes.size()) + '\r';
            head = lines.join('\n');
            body = rule.bytes;
        }
        if (upstream < 0) {
            upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_in a = LoopbackAddress(m_upstreamPort);
            if (upstream < 0 || ::connect(upstream, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
                break;
        }
        QByteArray answer;
        if (!SendAll(upstream, head + body) || !readMessage(upstream, fromServer, answer, false) ||
            !SendAll(client, answer))
            break;
    }
    if (upstream >= 0) ::close(upstream);
    ::close(client);
}
