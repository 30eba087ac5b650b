/*
 * Creates the connection on first need and remembers both the result of the clock synchronisation
 * and the last refused sign-in, so that repeated calls return them without asking the server
 * again. signIn goes through connection first, so no account is tried after a failed
 * synchronisation.
 */
#include "Session.h"

#include "data/Connection.h"
#include "data/orm/RestClient.h"

ServerSession::ServerSession(const QString& address, const QString& port, const ConnectionTimeouts& timeouts)
    : m_address(address), m_port(port), m_timeouts(timeouts) {}

// Defined here because unique_ptr needs the complete client type, which the header only
// forward-declares.
ServerSession::~ServerSession() = default; // the client closes its session

bool ServerSession::carries(const TSQLHttpClient& c, const Account& account) {
    return c.HasSession() && c.SessionUserName().compare(account.login, Qt::CaseInsensitive) == 0;
}

Result<TSQLHttpClient*> ServerSession::connection() {
    if (!m_connection) {
        m_connection = std::make_unique<TSQLHttpClient>(m_address, m_port, m_timeouts);
        m_synchronized = SynchronizeWithServer(*m_connection);
    }
    // An unreachable server is asked once per command, not once per statement.
    if (!m_synchronized) return m_synchronized.failure();
    return m_connection.get();
}

Result<TSQLHttpClient*> ServerSession::signIn(const Account& account) {
    auto c = connection();
    if (!c) return c;
    if (carries(**c, account)) return c;
    // A null login means no refusal yet; without that test an empty login would match it, as null
    // and empty QStrings compare equal.
    if (!m_refusedLogin.isNull() && m_refusedLogin.compare(account.login, Qt::CaseInsensitive) == 0)
        return m_refusal;
    if (auto r = SignInAccount(**c, account); !r) {
        m_refusedLogin = account.login;
        m_refusal = r.failure();
        return m_refusal;
    }
    return c;
}

Result<std::unique_ptr<TSQLHttpClient>> ServerSession::openPrivileged(const Account& account) const {
    return OpenPrivilegedConnection(m_address, m_port, account);
}
