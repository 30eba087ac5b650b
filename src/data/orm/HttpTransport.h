#pragma once
// One keep-alive HTTP/1.1 connection to the register server, sending exactly the framework
// client's request: the same headers in the same order, always Content-Length and the JSON
// Content-Type, bodies on any verb (GET carries SQL), no proxy. Answers are asked for gzip'd
// (decoded as they arrive) except from a server on this machine, where unpacking costs more
// than the bytes saved; a server that does not compress answers plain and nothing changes.
#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

struct HttpResponse {
    int status = 0; // 0 when nothing came back
    QByteArray body;
    QByteArray location; // Location header (adds)
    // X-Orvista-Row-Version of a single-row read: the server's hash of the row as stored, empty
    // from a server without conditional writes (or when the value is not a plain token).
    QByteArray rowVersion;
    QString error; // the transport's reason when status is 0
    // Status 0 on a request that changes data, after part of it may have reached the server:
    // it may have been applied, so it is neither resent nor reported as refused.
    bool outcomeUnknown = false;
    QByteArray contentEncoding; // as the server sent the body ("gzip"); body is always decoded
    qint64 wireBytes = 0;       // body bytes as they came over the network
};

struct ConnectionTimeouts {
    int connectMs = 60000;
    int sendMs = 30000;
    int receiveMs = 30000;
    // The silence a list or report read (GET with its SQL) may meet: a real server can take
    // minutes to build 100,000 rows, and asking again changes nothing. Writes, the clock and
    // the sign-in keep the short wait above.
    int readMs = 500000;
    static ConnectionTimeouts Default() { return {}; }                             // mode 0
    static ConnectionTimeouts Long() { return {500000, 1000000, 500000, 500000}; } // seeding, version stamp
};

class HttpTransport {
  public:
    virtual ~HttpTransport() = default;
    // url is the request target without its leading '/', already encoded.
    virtual HttpResponse Request(const QByteArray& method, const QByteArray& url, const QByteArray& body) = 0;
    // The same with extra header lines ("Name: value"). A transport that cannot send them sends
    // nothing and says so: a condition silently dropped would turn into an overwrite.
    virtual HttpResponse RequestWithHeaders(const QByteArray& method, const QByteArray& url,
                                            const QByteArray& body, const QList<QByteArray>& headers);
    virtual QString Address() const = 0; // "host:port"
};

// Whether answers are asked for compressed. Auto: yes unless the host is a loopback address.
// ORVISTA_COMPRESSION=on|off in the environment overrides Auto (the benchmarks use it).
enum class AnswerCompression { Auto, On, Off };
bool AsksCompressedAnswers(const QString& host, AnswerCompression mode = AnswerCompression::Auto);

// Over libcurl. Only GET (lists, the clock, the handshake) is sent again, once, when a
// kept-alive connection turns out broken; any other verb goes out once on a new connection,
// so that no layer resends a write the server may already have applied.
std::unique_ptr<HttpTransport> CreateHttpTransport(const QString& host, const QString& port,
                                                   const ConnectionTimeouts& timeouts = {},
                                                   AnswerCompression compression = AnswerCompression::Auto);
