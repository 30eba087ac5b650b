#pragma once
// A register server inside the test process: a fresh register with one administrator (ADMIN /
// pw), its core and its HTTP front on a free loopback port. For tests of the client's
// statements against the real server code without starting a program.
#include <QString>

#include <memory>

namespace orvista::server {
class ServerCore;
class HttpFront;
} // namespace orvista::server

class InProcessRegister {
  public:
    // nullptr, with the reason in *error, when the register cannot be made or served.
    static std::unique_ptr<InProcessRegister> start(const QString& dbPath, QString* error);
    // The demo register instead (accounts in server/DemoSeed.cpp), its faults planted on request.
    static std::unique_ptr<InProcessRegister> startDemo(const QString& dbPath, int records, bool faults,
                                                        QString* error);
    ~InProcessRegister();
    QString port() const;

  private:
    InProcessRegister();
    static std::unique_ptr<InProcessRegister> serve(const QString& dbPath, QString* error);
    std::unique_ptr<orvista::server::ServerCore> m_core;
    std::unique_ptr<orvista::server::HttpFront> m_front;
};
