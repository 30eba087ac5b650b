#pragma once
// A loopback HTTP peer that answers each request with the next recorded answer and keeps the
// raw bytes of what it received, so tests can compare the client's requests with real traces.
#include <QByteArray>
#include <QList>
#include <atomic>
#include <mutex>
#include <thread>

class ReplayServer {
  public:
    // On 127.0.0.1, or on ::1 with ipv6.
    explicit ReplayServer(bool ipv6 = false);
    ~ReplayServer();
    quint16 port() const { return m_port; }
    // Answers are sent in order; when they run out, the connection is closed.
    void setAnswers(QList<QByteArray> answers);
    // Each answer is sent this long after its request arrived (a server building a long answer).
    void setDelayMs(int ms) { m_delayMs = ms; }
    QList<QByteArray> requests() const;
    // Closes every open connection (as a server dropping idle keep-alive sockets does).
    void dropConnections();

  private:
    void run();
    void serve(int fd);

    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_delayMs{0};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    QList<QByteArray> m_answers;
    int m_next = 0;
    QList<QByteArray> m_requests;
    QList<int> m_open;
};
