#pragma once
// A bare HTTP/1.1 client for the server tests: raw requests on one kept-alive socket, and the
// framework's handshake and URL signing on top, so the tests see the wire exactly.
#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QPair>
#include <QString>

struct WireAnswer {
    int status = 0; // 0: no answer (connection failed or closed)
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QByteArray header(const QByteArray& name) const;
};

class WireClient {
  public:
    WireClient(QString host, int port);
    ~WireClient() { disconnect(); }
    WireClient(const WireClient&) = delete;
    WireClient& operator=(const WireClient&) = delete;

    // Sends one request as the framework's client does (Content-Type and Content-Length always).
    WireAnswer raw(const QByteArray& verb, const QByteArray& target, const QByteArray& body = {},
                   const QList<QPair<QByteArray, QByteArray>>& extraHeaders = {});

    // Round 1 and 2 of the handshake; true on 200.
    bool login(const QByteArray& user, const QByteArray& passwordHash, WireAnswer* second = nullptr);

    // target with its session_signature appended.
    QByteArray sign(const QByteArray& target, qint64 nonceOverride = -1);

    WireAnswer call(const QByteArray& verb, const QByteArray& target, const QByteArray& body = {}) {
        return raw(verb, sign(target), body);
    }
    WireAnswer sql(const QByteArray& select) { return call("GET", "/root", select); }

    quint32 session() const { return m_session; }
    int timeout() const { return m_timeout; }
    void disconnect();

  private:
    bool connectSocket();
    bool sendAll(const QByteArray& data);
    bool fill();
    WireAnswer readAnswer();

    QString m_host;
    int m_port;
    int m_fd = -1;
    QByteArray m_buf;
    QElapsedTimer m_clock;
    quint32 m_session = 0;
    quint32 m_key = 0;
    quint32 m_nonceBase = 0;
    int m_timeout = 0;
};

// A blocking socket connected to 127.0.0.1:port that gives up reading after timeoutSeconds;
// -1 when it cannot connect.
int ConnectLoopback(int port, int timeoutSeconds);

// Sends bytes on a new loopback connection and reads until the server closes it or the time-out.
// halfClose tells the server that nothing more comes, so a request cut short ends at once.
QByteArray RawExchange(int port, const QByteArray& bytes, int timeoutSeconds, bool halfClose);
