#include "HttpFront.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <new>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "Compression.h"
#include "JsonWriter.h"
#include "ServerCore.h"

namespace orvista::server {

namespace {

struct RequestState {
    std::string target;
    std::string body;
    bool headersSeen = false;
    bool tooLarge = false;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

void* uriLog(void*, const char* uri, struct MHD_Connection*) {
    auto* s = new RequestState;
    s->target = uri ? uri : "";
    return s;
}

void requestCompleted(void*, struct MHD_Connection*, void** reqCls, enum MHD_RequestTerminationCode) {
    delete static_cast<RequestState*>(*reqCls);
    *reqCls = nullptr;
}

void freeString(void* cls) {
    delete static_cast<std::string*>(cls);
}

void releaseShared(void* cls) {
    delete static_cast<SharedAnswer*>(cls);
}

// Request text in the log: short, printable ASCII only, so a client cannot forge log lines.
std::string printable(const std::string& s) {
    std::string out;
    for (char c : s.substr(0, 40)) out.push_back(c > 32 && c < 127 ? c : '?');
    if (s.size() > 40) out += "...";
    return out;
}

// "/root/MO/1?…" -> "MO"; "-" for the root itself.
std::string tableOf(const std::string& target) {
    const size_t q = target.find('?');
    const std::string path = target.substr(0, q);
    const size_t a = path.find('/', 1);
    if (a == std::string::npos) return "-";
    const size_t b = path.find('/', a + 1);
    return path.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
}

// The framework's client compresses bodies of 1024 bytes or more when set up to.
bool decodeBody(const char* encoding, std::string& body, size_t maxSize) {
    std::string plain;
    if (strcasecmp(encoding, "synlz") == 0) {
        if (!SynLZDecompress(body, maxSize, plain)) return false;
    } else if (strcasecmp(encoding, "gzip") == 0 || strcasecmp(encoding, "deflate") == 0) {
        if (!GzipDecompress(body, maxSize, plain)) return false;
    } else {
        return false;
    }
    body.swap(plain);
    return true;
}

bool acceptsEncoding(struct MHD_Connection* connection, const char* encoding) {
    const char* ae = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_ACCEPT_ENCODING);
    if (!ae) return false;
    const std::string v(ae);
    for (size_t from = 0; from < v.size();) {
        size_t comma = v.find(',', from);
        if (comma == std::string::npos) comma = v.size();
        std::string token = v.substr(from, comma - from);
        const size_t semi = token.find(';');
        if (semi != std::string::npos) token.resize(semi);
        while (!token.empty() && token.front() == ' ') token.erase(0, 1);
        while (!token.empty() && token.back() == ' ') token.pop_back();
        if (strcasecmp(token.c_str(), encoding) == 0) return true;
        from = comma + 1;
    }
    return false;
}

} // namespace

struct HttpFrontAccess {
    static MHD_Result handler(void* cls, struct MHD_Connection* connection, const char*, const char* method,
                              const char* version, const char* uploadData, size_t* uploadDataSize, void** reqCls) {
        auto* front = static_cast<HttpFront*>(cls);
        auto* state = static_cast<RequestState*>(*reqCls);
        if (!state) return MHD_NO;
        if (!state->headersSeen) {
            state->headersSeen = true;
            // The body is read into one buffer of its announced size, not regrown (and copied)
            // as it arrives.
            const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
            if (length) {
                char* end = nullptr;
                const unsigned long long n = std::strtoull(length, &end, 10);
                // Only what a batch needs up front: an announced length costs nothing until sent.
                if (end != length && *end == '\0' && n <= front->m_options.maxBodyBytes) {
                    try {
                        state->body.reserve(size_t(std::min<unsigned long long>(n, 32ull << 20)));
                    } catch (const std::bad_alloc&) {
                    }
                }
            }
            return MHD_YES;
        }
        if (*uploadDataSize) {
            if (state->body.size() + *uploadDataSize > front->m_options.maxBodyBytes) {
                state->tooLarge = true;
                state->body.clear();
                state->body.shrink_to_fit();
            } else if (!state->tooLarge) {
                state->body.append(uploadData, *uploadDataSize);
            }
            *uploadDataSize = 0;
            return MHD_YES;
        }

        HttpResponse answer;
        const std::string logTable = tableOf(state->target);
        const char* contentEncoding =
            MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_ENCODING);
        if (state->tooLarge) {
            answer = ErrorResponse(413);
        } else if (contentEncoding && *contentEncoding && strcasecmp(contentEncoding, "identity") != 0 &&
                   !decodeBody(contentEncoding, state->body, front->m_options.maxBodyBytes)) {
            answer = ErrorResponse(strcasecmp(contentEncoding, "synlz") == 0 || strcasecmp(contentEncoding, "gzip") == 0 ? 400 : 406);
        } else {
            HttpRequest req{method ? method : "", std::move(state->target), std::move(state->body)};
            try {
                answer = front->m_core.handle(req);
            } catch (const std::exception&) {
                answer = ErrorResponse(500);
            }
        }

        const char* data = answer.content().data();
        const size_t size = answer.content().size();
        MHD_Response* response = nullptr;
        const char* encoding = nullptr;
        std::string packed;
        const std::string* cachedPacked = nullptr; // a cached answer's compressed form
        // Bodies of 1024 bytes or more, SynLZ preferred, as the reference server does.
        if (size >= 1024 && acceptsEncoding(connection, "synlz")) {
            encoding = "synlz";
            if (answer.shared)
                cachedPacked = answer.shared->compressed(CachedAnswer::SynLZ, [&](std::string& out) {
                    out = SynLZCompress(data, size);
                    return true;
                });
            else
                packed = SynLZCompress(data, size);
        } else if (size >= 1024 && acceptsEncoding(connection, "gzip")) {
            if (answer.shared) {
                cachedPacked = answer.shared->compressed(CachedAnswer::Gzip,
                                                         [&](std::string& out) { return GzipCompress(data, size, out); });
                if (cachedPacked) encoding = "gzip";
            } else if (GzipCompress(data, size, packed)) {
                encoding = "gzip";
            }
        }
        if (cachedPacked) {
            auto* hold = new SharedAnswer(std::move(answer.shared));
            response = MHD_create_response_from_buffer_with_free_callback_cls(
                cachedPacked->size(), const_cast<char*>(cachedPacked->data()), releaseShared, hold);
        } else if (encoding) {
            auto* body = new std::string(std::move(packed));
            response = MHD_create_response_from_buffer_with_free_callback_cls(body->size(), body->data(), freeString, body);
        } else if (answer.shared) {
            // Sent from the cache's copy, held until the last byte is out.
            auto* hold = new SharedAnswer(std::move(answer.shared));
            // The library only reads it; its older signature lacks the const.
            response = MHD_create_response_from_buffer_with_free_callback_cls(size, const_cast<char*>(data), releaseShared, hold);
        } else if (!answer.large.empty()) {
            // The list goes out of the buffer it was written into.
            char* p = answer.large.release();
            response = MHD_create_response_from_buffer_with_free_callback_cls(size, p, &std::free, p);
        } else {
            auto* body = new std::string(std::move(answer.body));
            response = MHD_create_response_from_buffer_with_free_callback_cls(body->size(), body->data(), freeString, body);
        }
        if (!answer.location.empty()) MHD_add_response_header(response, MHD_HTTP_HEADER_LOCATION, answer.location.c_str());
        MHD_add_response_header(response, "Server-InternalState",
                                std::to_string(front->m_core.store().internalState()).c_str());
        MHD_add_response_header(response, "X-Powered-By", "mORMot 1.18 synopse.info");
        MHD_add_response_header(response, MHD_HTTP_HEADER_SERVER, "mORMot (Linux)");
        if (encoding) MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_ENCODING, encoding);
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.contentType.c_str());
        const bool http10 = version && strcmp(version, MHD_HTTP_VERSION_1_0) == 0;
        // The reference names its request encodings to HTTP/1.1 clients only.
        if (!http10) MHD_add_response_header(response, MHD_HTTP_HEADER_ACCEPT_ENCODING, "synlz,gzip");
        // An HTTP/1.0 request gets an HTTP/1.0 answer and the connection is closed. On HTTP/1.1
        // the library refuses a "Connection: Keep-Alive" added by hand; this flag has it write
        // the header itself (first, where the reference writes it last) while the connection
        // stays open.
        MHD_set_response_options(response, http10 ? MHD_RF_HTTP_1_0_SERVER : MHD_RF_SEND_KEEP_ALIVE_HEADER, MHD_RO_END);
        const MHD_Result rc = MHD_queue_response(connection, unsigned(answer.status), response);
        MHD_destroy_response(response);

        if (front->m_options.verbose) {
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - state->started).count();
            // Never the URL's query (signatures, nonces) nor the body (hashes, passwords).
            std::fprintf(stderr, "%s %s %d %.1f ms\n", printable(method ? method : "?").c_str(),
                         answer.table.empty() ? printable(logTable).c_str() : printable(answer.table).c_str(), answer.status, ms);
        }
        return rc;
    }
};

HttpFront::HttpFront(ServerCore& core, HttpFrontOptions options) : m_core(core), m_options(std::move(options)) {}

HttpFront::~HttpFront() {
    stop();
}

bool HttpFront::start(QString* error) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(m_options.port));
    if (inet_pton(AF_INET, m_options.address.toLatin1().constData(), &addr.sin_addr) != 1) {
        if (error) *error = QStringLiteral("not an IPv4 address: %1").arg(m_options.address);
        return false;
    }
    const unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_SUPPRESS_DATE_NO_CLOCK |
                           MHD_USE_TURBO | (m_options.verbose ? MHD_USE_ERROR_LOG : 0);
    m_daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &HttpFrontAccess::handler, this,
                                MHD_OPTION_SOCK_ADDR, &addr,
                                MHD_OPTION_THREAD_POOL_SIZE, m_options.threads,
                                MHD_OPTION_CONNECTION_TIMEOUT, 30u,
                                MHD_OPTION_URI_LOG_CALLBACK, &uriLog, nullptr,
                                MHD_OPTION_NOTIFY_COMPLETED, &requestCompleted, nullptr,
                                MHD_OPTION_CONNECTION_MEMORY_LIMIT, size_t(256 * 1024),
                                MHD_OPTION_LISTEN_BACKLOG_SIZE, 256u,
                                MHD_OPTION_END);
    if (!m_daemon) {
        if (error)
            *error = QStringLiteral("cannot listen on %1:%2").arg(m_options.address).arg(m_options.port);
        return false;
    }
    const MHD_DaemonInfo* info = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_BIND_PORT);
    m_port = info ? info->port : m_options.port;
    return true;
}

void HttpFront::stop() {
    if (m_daemon) MHD_stop_daemon(m_daemon);
    m_daemon = nullptr;
}

} // namespace orvista::server
