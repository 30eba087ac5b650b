#include "WireClient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "model/AuthCrypto.h"

QByteArray WireAnswer::header(const QByteArray& name) const {
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
    return {};
}

WireClient::WireClient(QString host, int port) : m_host(std::move(host)), m_port(port) {
    m_clock.start();
}

WireAnswer WireClient::raw(const QByteArray& verb, const QByteArray& target, const QByteArray& body,
                           const QList<QPair<QByteArray, QByteArray>>& extraHeaders) {
    QByteArray req = verb + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& h : extraHeaders)
        req += h.first + ": " + h.second + "\r\n";
    req += "Content-Length: " + QByteArray::number(body.size()) +
           "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n" + body;
    for (int attempt = 0; attempt < 2; ++attempt) { // a dropped keep-alive socket is retried once
        if (m_fd < 0 && !connectSocket()) return {};
        if (sendAll(req)) {
            WireAnswer a = readAnswer();
            if (a.status) return a;
        }
        disconnect();
    }
    return {};
}

bool WireClient::login(const QByteArray& user, const QByteArray& passwordHash, WireAnswer* second) {
    const WireAnswer first = raw("GET", "/root/Auth?UserName=" + user);
    if (first.status != 200) return false;
    const QByteArray serverNonce =
        QJsonDocument::fromJson(first.body).object().value("result").toString().toLatin1();
    QByteArray clientNonce(32, 0);
    for (auto& c : clientNonce)
        c = char(QRandomGenerator::global()->bounded(256));
    clientNonce = clientNonce.toHex();
    const QByteArray digest =
        AuthCrypto::HandshakeDigest("root", serverNonce, clientNonce, user, passwordHash);
    const WireAnswer a =
        raw("GET", "/root/Auth?UserName=" + user + "&Password=" + digest + "&ClientNonce=" + clientNonce);
    if (second) *second = a;
    if (a.status != 200) return false;
    const QByteArray result = QJsonDocument::fromJson(a.body).object().value("result").toString().toLatin1();
    m_session = result.left(result.indexOf('+')).toUInt();
    m_key = AuthCrypto::SessionPrivateKey(result, passwordHash);
    m_timeout = QJsonDocument::fromJson(a.body).object().value("timeout").toInt();
    m_nonceBase = 1000;
    return true;
}

QByteArray WireClient::sign(const QByteArray& target, qint64 nonceOverride) {
    const QByteArray url = target.mid(1);
    const quint32 nonce =
        nonceOverride >= 0 ? quint32(nonceOverride) : quint32((m_clock.elapsed() >> 8) + m_nonceBase);
    const QByteArray nonceText = QByteArray::number(nonce, 16).rightJustified(8, '0');
    const quint32 sig = AuthCrypto::UrlSignature(m_key, nonceText, url);
    return target + (target.contains('?') ? "&" : "?") +
           "session_signature=" + AuthCrypto::SignatureParameter(m_session, nonce, sig);
}

void WireClient::disconnect() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

bool WireClient::connectSocket() {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_fd < 0) return false;
    timeval tv{30, 0};
    setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    int one = 1;
    setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(quint16(m_port));
    inet_pton(AF_INET, m_host.toLatin1().constData(), &a.sin_addr);
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        disconnect();
        return false;
    }
    m_buf.clear();
    return true;
}

bool WireClient::sendAll(const QByteArray& data) {
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(m_fd, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

bool WireClient::fill() {
    char tmp[65536];
    const ssize_t n = ::recv(m_fd, tmp, sizeof tmp, 0);
    if (n <= 0) return false;
    m_buf.append(tmp, n);
    return true;
}

WireAnswer WireClient::readAnswer() {
    WireAnswer a;
    qsizetype end;
    while ((end = m_buf.indexOf("\r\n\r\n")) < 0)
        if (!fill()) return {};
    const QList<QByteArray> lines = m_buf.left(end).split('\n');
    m_buf.remove(0, end + 4);
    const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
    const int status = statusLine.value(1).toInt();
    qsizetype length = 0;
    bool close = lines.value(0).startsWith("HTTP/1.0");
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon < 0) continue;
        const QByteArray name = line.left(colon).trimmed(), value = line.mid(colon + 1).trimmed();
        a.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) length = value.toLongLong();
        if (name.compare("Connection", Qt::CaseInsensitive) == 0 &&
            value.compare("close", Qt::CaseInsensitive) == 0)
            close = true;
    }
    if (m_buf.size() >= length) {
        a.body = m_buf.left(length);
        m_buf.remove(0, length);
    } else {
        // Large answers are read straight into their own buffer.
        a.body.resize(length);
        qsizetype have = m_buf.size();
        std::memcpy(a.body.data(), m_buf.constData(), size_t(have));
        m_buf.clear();
        while (have < length) {
            const ssize_t n = ::recv(m_fd, a.body.data() + have, size_t(length - have), 0);
            if (n <= 0) return {};
            have += n;
        }
    }
    a.status = status;
    if (close) disconnect();
    return a;
}

int ConnectLoopback(int port, int timeoutSeconds) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(quint16(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{timeoutSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

QByteArray RawExchange(int port, const QByteArray& bytes, int timeoutSeconds, bool halfClose) {
    QByteArray out;
    const int fd = ConnectLoopback(port, timeoutSeconds);
    if (fd < 0) return out;
    if (::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) > 0) {
        if (halfClose) ::shutdown(fd, SHUT_WR);
        char buf[4096];
        ssize_t n;
        while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0)
            out.append(buf, n);
    }
    ::close(fd);
    return out;
}
