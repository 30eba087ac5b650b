#pragma once
// A loopback HTTP/1.1 proxy between the client and a server: it records every request line and
// can act once on the first request whose body starts with a given text: answer it itself,
// leave it unanswered, send the server another body, or run a hook (stop the server) first.
//
//   LoopbackProxy proxy(server->port());
//   QVERIFY(proxy.start());
//   proxy.setRule({"select", LoopbackProxy::Answer, "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx"});
//   … run the client against 127.0.0.1:proxy.port() …
//   proxy.requests()  // "GET root/Timestamp", "GET root/Auth?UserName=…", …
#include <QByteArray>
#include <QList>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class LoopbackProxy {
  public:
    enum Action { Forward, Answer, Hold, ReplaceBody };
    struct Rule {
        QByteArray bodyPrefix; // compared without regard to case
        Action action = Forward;
        QByteArray bytes; // Answer: the whole answer; ReplaceBody: the new body
        std::function<void()> before;
    };

    explicit LoopbackProxy(int upstreamPort) : m_upstreamPort(upstreamPort) {}
    ~LoopbackProxy() { stop(); }

    bool start();
    void stop();

    int port() const { return m_port; }
    void setRule(Rule rule);
    QList<QByteArray> requests() const;
    void clear();

  private:
    bool readable(int fd);
    bool readMessage(int fd, QByteArray& buf, QByteArray& message, bool request);
    bool fill(int fd, QByteArray& buf);
    void acceptLoop();
    void serve(int client);

    int m_upstreamPort;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_acceptor;
    mutable std::mutex m_mutex;
    std::vector<std::thread> m_threads;
    QList<QByteArray> m_requests;
    Rule m_rule;
    bool m_fired = false;
};
