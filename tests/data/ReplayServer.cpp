/*
 * Runs a small HTTP peer on its own thread. The constructor opens the listening socket and starts
 * run(), which accepts one connection at a time and passes it to serve(); that reads whole
 * requests, records them and sends the prepared answers in turn. Answers, requests and the list of
 * open sockets are shared with the test thread under m_mutex.
 */
#include "ReplayServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

// Binding to port 0 lets the system choose a free port, which getsockname reads back. The thread
// starts last, once m_port is set.
ReplayServer::ReplayServer(bool ipv6) {
    m_listen = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (ipv6) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_loopback;
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin6_port);
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    ::listen(m_listen, 8);
    m_thread = std::thread([this] { run(); });
}

ReplayServer::~ReplayServer() {
    // Set before the shutdowns, so that a thread woken by them sees it and ends. Without
    // dropConnections() the join could wait in recv for as long as a client stays connected.
    m_stop = true;
    ::shutdown(m_listen, SHUT_RDWR);
    ::close(m_listen);
    dropConnections();
    m_thread.join();
}

void ReplayServer::setAnswers(QList<QByteArray> answers) {
    std::lock_guard lock(m_mutex);
    m_answers = std::move(answers);
    m_next = 0;
    m_requests.clear();
}

QList<QByteArray> ReplayServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void ReplayServer::dropConnections() {
    std::lock_guard lock(m_mutex);
    // The sockets are shut down but not closed, as serve() may still be using them; run() closes
    // each one after taking it off the list.
    for (int fd : m_open)
        ::shutdown(fd, SHUT_RDWR);
}

void ReplayServer::run() {
    // One connection at a time is all a single client needs.
    while (!m_stop) {
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const int fd = ::accept(m_listen, nullptr, nullptr);
        if (fd < 0) continue;
        {
            std::lock_guard lock(m_mutex);
            m_open.push_back(fd);
        }
        serve(fd);
        {
            std::lock_guard lock(m_mutex);
            m_open.removeAll(fd);
        }
        ::close(fd);
    }
}

void ReplayServer::serve(int fd) {
    QByteArray buf;
    char chunk[65536];
    while (!m_stop) {
        qsizetype headerEnd;
        while ((headerEnd = buf.indexOf("\r\n\r\n")) < 0) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) return;
            buf.append(chunk, n);
        }
        qsizetype contentLength = 0;
        // 15 is the length of "content-length:", and trimmed() drops the carriage return. Without
        // this header the body counts as empty. Headers ending at 100 with a length of 20 give a
        // total of 124.
        for (const QByteArray& line : buf.left(headerEnd).split('\n'))
            if (line.toLower().startsWith("content-length:"))
                contentLength = line.mid(15).trimmed().toLongLong();
        const qsizetype total = headerEnd + 4 + contentLength;
        while (buf.size() < total) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) return;
            buf.append(chunk, n);
        }
        QByteArray answer;
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(buf.left(total));
            if (m_next >= m_answers.size()) return;
            answer = m_answers[m_next++];
        }
        buf.remove(0, total);
        // Sleeping in steps of 10 ms, without the lock, keeps a long delay from holding up the
        // destructor or requests().
        for (int waited = 0; waited < m_delayMs && !m_stop; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        qsizetype sent = 0;
        while (sent < answer.size()) {
            // send() may take only part of the answer, hence the loop. MSG_NOSIGNAL makes a closed
            // peer an error return instead of a SIGPIPE that would end the test process.
            const ssize_t n =
                ::send(fd, answer.constData() + sent, size_t(answer.size() - sent), MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += n;
        }
    }
}
