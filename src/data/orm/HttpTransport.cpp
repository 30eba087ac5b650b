#include "HttpTransport.h"

#include "TransportError.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <curl/curl.h>
#include <mutex>

namespace {

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

class CurlTransport final : public HttpTransport {
  public:
    CurlTransport(const QString& host, const QString& port, const ConnectionTimeouts& t, bool compressed)
        : m_hostPort(hostPort(host, port)), m_timeouts(t), m_compressed(compressed) {
        static std::once_flag once;
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        m_curl.reset(curl_easy_init());
    }

    QString Address() const override { return QString::fromUtf8(m_hostPort); }

    HttpResponse Request(const QByteArray& method, const QByteArray& url, const QByteArray& body) override {
        return RequestWithHeaders(method, url, body, {});
    }

    HttpResponse RequestWithHeaders(const QByteArray& method, const QByteArray& url, const QByteArray& body,
                                    const QList<QByteArray>& extra) override {
        HttpResponse r;
        if (!m_curl) {
            r.error = QStringLiteral("Не удалось подготовить подключение к серверу %1.").arg(Address());
            return r;
        }
        // libcurl itself sends a request again when a reused connection dies before any answer,
        // which for a batch the server has committed means storing it twice: a write therefore
        // never rides on a reused connection. The idle one is closed first (a new handle has
        // none), so the server still sees one connection per client.
        const bool idempotent = method == "GET";
        if (!idempotent) m_curl.reset(curl_easy_init());
        if (!m_curl) {
            r.error = QStringLiteral("Не удалось подготовить подключение к серверу %1.").arg(Address());
            return r;
        }
        r = perform(method, url, body, !idempotent, extra);
        // The server may have dropped the kept-alive connection since the last request: the
        // framework retries once on a new socket, and so do we, for what changes nothing.
        if (r.status == 0 && idempotent && m_retryable) r = perform(method, url, body, true, extra);
        if (r.status == 0 && !idempotent) r.outcomeUnknown = m_mayHaveReached;
        if (r.status == 0) {
            m_failure.outcomeUnknown = r.outcomeUnknown;
            r.error = TransportFailureText(m_failure);
        }
        return r;
    }

  private:
    // An IPv6 address goes into the URL in brackets ("[::1]:8068").
    static QByteArray hostPort(const QString& host, const QString& port) {
        const QString h = host.trimmed();
        const bool ipv6 = h.contains(u':') && !h.startsWith(u'[');
        return ((ipv6 ? u'[' + h + u']' : h) + u':' + port.trimmed()).toUtf8();
    }
    static constexpr qint64 kMaxReserve = qint64(1) << 30;
    static constexpr qsizetype kBodyPadding = 64; // simdjson's padding, which the result table needs
    static constexpr QByteArrayView kRowVersion = "X-Orvista-Row-Version:";
    static size_t onBody(char* p, size_t size, size_t n, void* user) {
        static_cast<HttpResponse*>(user)->body.append(p, qsizetype(size * n));
        return size * n;
    }
    static size_t onHeader(char* p, size_t size, size_t n, void* user) {
        const QByteArray line = QByteArray(p, qsizetype(size * n)).trimmed();
        auto* r = static_cast<HttpResponse*>(user);
        if (line.startsWith("HTTP/")) {
            r->body.clear();
            r->location.clear();
            r->rowVersion.clear();
            r->contentEncoding.clear();
        } else if (line.size() > 17 && qstrnicmp(line.constData(), "Content-Encoding:", 17) == 0) {
            r->contentEncoding = line.mid(17).trimmed();
        } else if (line.size() > 9 && qstrnicmp(line.constData(), "Location:", 9) == 0) {
            r->location = line.mid(9).trimmed();
        } else if (line.size() > kRowVersion.size() &&
                   qstrnicmp(line.constData(), kRowVersion.data(), kRowVersion.size()) == 0) {
            // Sent back as a header of the next write: a plain bounded token or nothing.
            const QByteArray v = line.mid(kRowVersion.size()).trimmed();
            const bool plain = !v.isEmpty() && v.size() <= 128 && std::all_of(v.begin(), v.end(), [](char c) {
                return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            });
            r->rowVersion = plain ? v : QByteArray();
        } else if (line.size() > 15 && qstrnicmp(line.constData(), "Content-Length:", 15) == 0) {
            // Room for the whole body plus the parser's padding up front: a large list is then
            // neither regrown while it arrives nor copied again before it is parsed.
            bool ok = false;
            const qint64 length = line.mid(15).trimmed().toLongLong(&ok);
            // A compressed body's length says little of the decoded size: left to grow.
            if (ok && length > 0 && length <= kMaxReserve && r->contentEncoding.isEmpty())
                r->body.reserve(qsizetype(length) + kBodyPadding);
        }
        return size * n;
    }

    HttpResponse perform(const QByteArray& method, const QByteArray& url, const QByteArray& body, bool fresh,
                         const QList<QByteArray>& extra) {
        HttpResponse r;
        CURL* c = m_curl.get();
        curl_easy_reset(c);
        const QByteArray fullUrl = "http://" + m_hostPort + '/' + url;
        char errorBuffer[CURL_ERROR_SIZE] = {};
        curl_easy_setopt(c, CURLOPT_URL, fullUrl.constData());
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
        curl_easy_setopt(c, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(c, CURLOPT_PROXY, "");
        curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(m_timeouts.connectMs));
        // libcurl has no separate send and receive time-outs: a transfer that moves nothing
        // for the longer of the two is abandoned. A list read may wait longer, as a server
        // builds a large answer before it sends its first byte.
        const int silenceMs = method == "GET" && !body.isEmpty()
                                  ? std::max(m_timeouts.readMs, m_timeouts.receiveMs)
                                  : std::max(m_timeouts.sendMs, m_timeouts.receiveMs);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(std::max(1, silenceMs / 1000)));
        if (fresh) curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
        // Every request carries a body (possibly empty) so that GET can send SQL; the verb is
        // set by name.
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.constData() ? body.constData() : "");
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.constData());
        curl_slist* headers = nullptr;
        const QByteArray lines[] = {
            "Host: " + m_hostPort,
            "Accept: */*",
            "User-Agent: Mozilla/5.0 (Linux; mORMot 1.18 THttpClientSocket)",
            "Keep-Alive: 20000",
            "Connection: Keep-Alive",
            "Content-Length: " + QByteArray::number(body.size()),
            "Content-Type: application/json; charset=UTF-8",
            "Expect:",
        };
        for (const QByteArray& l : lines)
            headers = curl_slist_append(headers, l.constData());
        for (const QByteArray& l : extra)
            headers = curl_slist_append(headers, l.constData());
        if (m_compressed) {
            // Last, where the framework's client puts it; libcurl then decodes what it names.
            // SynLZ is left out: a server offered both picks it, and gzip'd lists are half its size.
            headers = curl_slist_append(headers, "Accept-Encoding: gzip, deflate");
            curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
        }
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &CurlTransport::onBody);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &r);
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &CurlTransport::onHeader);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, &r);
        const CURLcode rc = curl_easy_perform(c);
        curl_slist_free_all(headers);
        long newConnections = 0;
        curl_easy_getinfo(c, CURLINFO_NUM_CONNECTS, &newConnections);
        m_retryable = false;
        m_mayHaveReached = false;
        if (rc != CURLE_OK) {
            long osErrno = 0;
            curl_easy_getinfo(c, CURLINFO_OS_ERRNO, &osErrno);
            QString why = QString::fromLocal8Bit(errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc));
            if (osErrno)
                why += QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(std::strerror(int(osErrno))));
            r = HttpResponse();
            m_retryable = !fresh && newConnections == 0 &&
                          (rc == CURLE_SEND_ERROR || rc == CURLE_RECV_ERROR || rc == CURLE_GOT_NOTHING);
            // Only a connection never made proves that nothing of the request went out.
            curl_off_t connectTime = 0;
            curl_easy_getinfo(c, CURLINFO_CONNECT_TIME_T, &connectTime);
            const bool neverConnected = rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_CONNECT ||
                                        (rc == CURLE_OPERATION_TIMEDOUT && connectTime == 0);
            m_mayHaveReached = !neverConnected;
            const bool connected = connectTime != 0 || newConnections == 0; // or on a kept-alive one
            m_failure = TransportFailure{int(rc), Address(), 0, connected, false, why};
            // Which wait ran out: the connect's, or the silence one allowed during the transfer.
            m_failure.timeoutSeconds = (!connected ? m_timeouts.connectMs : silenceMs) / 1000;
            return r;
        }
        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        r.status = int(status);
        curl_off_t received = 0;
        curl_easy_getinfo(c, CURLINFO_SIZE_DOWNLOAD_T, &received);
        r.wireBytes = qint64(received);
        return r;
    }

    QByteArray m_hostPort;
    ConnectionTimeouts m_timeouts;
    std::unique_ptr<CURL, CurlDeleter> m_curl;
    bool m_compressed;
    bool m_retryable = false;
    bool m_mayHaveReached = false;
    TransportFailure m_failure;
};

} // namespace

HttpResponse HttpTransport::RequestWithHeaders(const QByteArray& method, const QByteArray& url,
                                               const QByteArray& body, const QList<QByteArray>& headers) {
    if (headers.isEmpty()) return Request(method, url, body);
    HttpResponse r;
    r.error = QStringLiteral("Запрос к серверу %1 не отправлен: соединение не передаёт его заголовки.")
                  .arg(Address());
    return r;
}

bool AsksCompressedAnswers(const QString& host, AnswerCompression mode) {
    if (mode == AnswerCompression::Auto) {
        const QByteArray forced = qgetenv("ORVISTA_COMPRESSION").trimmed().toLower();
        if (forced == "on") mode = AnswerCompression::On;
        if (forced == "off") mode = AnswerCompression::Off;
    }
    if (mode != AnswerCompression::Auto) return mode == AnswerCompression::On;
    QString h = host.trimmed();
    if (h.startsWith(u'[') && h.endsWith(u']')) h = h.mid(1, h.size() - 2);
    if (h.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return false;
    const QByteArray text = h.toLatin1();
    unsigned char a[16];
    if (inet_pton(AF_INET, text.constData(), a) == 1) return a[0] != 127;
    if (inet_pton(AF_INET6, text.constData(), a) != 1) return true; // a name: not known to be here
    static const unsigned char loop6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(a, loop6, 16) == 0) return false;
    return !(std::memcmp(a, mapped, 12) == 0 && a[12] == 127);
}

std::unique_ptr<HttpTransport> CreateHttpTransport(const QString& host, const QString& port,
                                                   const ConnectionTimeouts& timeouts,
                                                   AnswerCompression compression) {
    return std::make_unique<CurlTransport>(host, port, timeouts, AsksCompressedAnswers(host, compression));
}
