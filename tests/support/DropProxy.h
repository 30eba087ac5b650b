#pragma once
// A loopback HTTP proxy in front of a test server that loses one request's answer on purpose:
// the first request whose request line and body contain `marker` is passed to the server, and
// then the client's connection is closed, either at once (the server has the request but has
// not answered) or once the server's whole answer has arrived (the server has answered). Every
// other request is relayed unchanged; in mode ServerGone the drop happens after the answer and
// every later request or connection is closed unanswered, as if the server had gone away. Requests and
// answers are framed by Content-Length, which both sides always send.
//
//   DropProxy proxy(server->port(), "PUT /root/Diagnose/Batch", DropProxy::AfterAnswer);
//   … point the client at 127.0.0.1:proxy.port() …
//   QVERIFY(proxy.waitForServerAnswer(10000)); // the dropped request is complete on the server
#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class DropProxy {
  public:
    enum Mode { BeforeAnswer, AfterAnswer, ServerGone };

    DropProxy(int serverPort, QByteArray marker, Mode mode);
    ~DropProxy();

    int port() const { return m_port; } // 0 when the proxy could not listen
    bool dropped() const { return m_dropped; }
    // True once the server has answered the dropped request (false on time-out).
    bool waitForServerAnswer(int ms);

  private:
    void acceptLoop();
    bool readMessage(int fd, QByteArray& buf, QByteArray& msg);
    void relay(int client);

    int m_serverPort;
    QByteArray m_marker;
    Mode m_mode;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_dropped{false};
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::condition_variable m_answered;
    bool m_serverDone = false;
    std::vector<std::thread> m_workers;
};
