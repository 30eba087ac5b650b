#pragma once
// The server side of one run, a command's or the window's: one connection, synchronised with
// the server clock once and signed in once per account, on first need, then kept for the rest
// of the run. The session it opened is closed when the run ends.
#include <QString>
#include <memory>

#include "data/orm/HttpTransport.h"
#include "model/Account.h"
#include "model/Result.h"

class TSQLHttpClient;

class ServerSession {
  public:
    ServerSession(const QString& address, const QString& port, const ConnectionTimeouts& timeouts);
    ~ServerSession();
    ServerSession(const ServerSession&) = delete;
    ServerSession& operator=(const ServerSession&) = delete;

    // The run's connection; the first call creates it and synchronises with the server clock.
    Result<TSQLHttpClient*> connection();
    // The run's connection signed in with the account; signs in only when it does not carry
    // that account's session already.
    Result<TSQLHttpClient*> signIn(const Account& account);
    // A connection of its own to the same server, signed in with the account: the window's
    // user never carries the service account's rights on the run's connection.
    Result<std::unique_ptr<TSQLHttpClient>> openPrivileged(const Account& account) const;

  private:
    static bool carries(const TSQLHttpClient& c, const Account& account);

    QString m_address, m_port;
    ConnectionTimeouts m_timeouts;
    std::unique_ptr<TSQLHttpClient> m_connection;
    Result<void> m_synchronized = Error{}; // the clock, asked once
    QString m_refusedLogin;                // an account the server refused, not asked again
    Error m_refusal;
};
