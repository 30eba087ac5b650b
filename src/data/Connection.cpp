#include "Connection.h"

#include "ImportCSV.h"
#include "Options.h"
#include "Session.h"
#include "data/orm/InlineParams.h"

namespace {
// The server's answer to a new connection past what one address may open without a session.
std::optional<Error> turnedAway(const TSQLHttpClient& client) {
    if (!IsTooManyConnections(client.LastErrorCode(), client.LastErrorMessage())) return std::nullopt;
    return Error{TooManyConnectionsText() + u'\n' + client.LastErrorMessage(), kErrorTooManyConnections};
}
} // namespace

Result<void> SynchronizeWithServer(TSQLHttpClient& client) {
    if (client.ServerTimestampSynchronize()) return {};
    if (auto e = turnedAway(client)) return *e;
    // Not reached at all: the transport's sentence says how, and names the server.
    if (client.LastErrorCode() == 0 && client.LastErrorMessage().contains(client.Address()))
        return Error{client.LastErrorMessage()};
    return Error{QStringLiteral("Сервер %1 не отвечает на запрос времени.\n%2")
                     .arg(client.Address(), client.LastErrorMessage())};
}

Result<void> SignInAccount(TSQLHttpClient& client, const Account& account) {
    if (client.SetUser(account)) return {};
    if (auto e = turnedAway(client)) return *e;
    if (client.LastErrorCode() == 0 && client.LastErrorMessage().contains(client.Address()))
        return Error{client.LastErrorMessage()};
    return Error{QStringLiteral("Сервер %1 не принял учётную запись %2.\n%3")
                     .arg(client.Address(), account.login, client.LastErrorMessage())};
}

Result<void> RunConnectMode(TSQLHttpClient& client, int mode, const QString& dataDir,
                            const ProgressSink& progress) {
    if (mode == cmSeed) {
        QStringList lines;
        const Result<void> seeded = SeedReferenceData(client, dataDir, &lines);
        if (progress)
            for (const QString& l : lines)
                progress(l);
        return seeded;
    }
    if (mode == cmStampVersion) {
        SetServerVersion(client);
        // SetServerVersion reports nothing; read it back so the command line can tell.
        const Result<float> v = GetServerVersion(client);
        if (!v) return v.failure();
        if (qAbs(v.value() - float(DefaultServerVersion)) > 1e-4f)
            return Error{QStringLiteral("Сервер сохранил версию %1").arg(double(v.value()))};
        if (progress) progress(QStringLiteral("version %1 stamped").arg(OptionText(DefaultServerVersion)));
    }
    return {};
}

Result<WindowConnect> ConnectWindow(ServerSession& session, const Result<Account>& service) {
    const auto c = session.connection();
    if (!c) return c.failure();
    TSQLHttpClient& client = **c;
    const Result<void> signedIn =
        service ? SignInAccount(client, service.value()) : Result<void>(service.failure());
    // The version gate reads "version" now: after the session closes the server answers no read.
    WindowConnect done{GetServerVersion(client)};
    if (signedIn) client.SessionClose();
    return done;
}

namespace {
// A status that means the server did not decide on the account: it was not reached, did not
// answer, or failed. Anything else it said about a sign-in is a refusal.
bool notAnswered(int status) {
    return status <= 0 || status >= 500 || status == 408;
}
} // namespace

Result<std::optional<SignedInUser>> CheckLogin(ServerSession& session,
                                               const Result<DeploymentSettings>& deployment,
                                               const QString& login, const QString& password) {
    const std::optional<SignedInUser> refused; // why is kept from the person on purpose
    const auto c = session.connection();
    if (!c) return c.failure();
    TSQLHttpClient& client = **c;
    if (!deployment) return deployment.failure();
    const auto service = deployment->serviceAccount();
    if (!service) return service.failure();
    // Without the service account no one can be looked up: that is the deployment's fault, not
    // the user's, so it is told rather than shaken off. Asked at every attempt: the server may
    // have come back since the last one.
    if (auto r = SignInAccount(client, service.value()); !r) return r.failure();
    const TUserRole role = deployment->editionRole;
    const auto t = client.Select(SQLFromSelectWhere(
        QStringLiteral("User"), QStringLiteral("ID,MO"),
        FormatUTF8(QStringLiteral("LogonName = ? and Role = ? and Date(DateE) is Null LIMIT 1"), {},
                   {login, int(role)})));
    if (!t) return t.failure();
    if ((*t)->RowCount() < 1) return refused; // no active account of this edition's role
    SignedInUser user{login, role, 0};
    switch (role) {
    case urMO:
        user.mo = (*t)->GetString(1, 1).toLongLong();
        if (user.mo == 0) return refused; // an MO account without an organisation
        break;
    case urAdmin:
    case urAuditor:
    case urProvizor:
        break;
    case urNone:
        return refused;
    }
    if (client.SetUser(login, password)) return std::optional<SignedInUser>(user);
    if (auto e = turnedAway(client)) return *e;
    // Failed attempts of this name queue up at the server past what it makes wait: not the
    // password's verdict, so no shake.
    if (client.LastErrorCode() == 403 &&
        client.LastErrorMessage().contains(QLatin1String("Too many attempts")))
        return Error{QStringLiteral("Сервер просит подождать: слишком много неудачных попыток входа под этим "
                                    "именем. Повторите вход через минуту.\n") +
                     client.LastErrorMessage()};
    if (notAnswered(client.LastErrorCode()))
        return Error{client.LastErrorCode() == 0 && client.LastErrorMessage().contains(client.Address())
                         ? client.LastErrorMessage()
                         : QStringLiteral("Сервер %1 не ответил на вход в систему.\n%2")
                               .arg(client.Address(), client.LastErrorMessage())};
    return refused; // the password
}

Result<std::unique_ptr<TSQLHttpClient>> OpenPrivilegedConnection(const QString& address, const QString& port,
                                                                 const Account& account) {
    auto c = std::make_unique<TSQLHttpClient>(address, port, ConnectionTimeouts::Default());
    if (auto r = SynchronizeWithServer(*c); !r) return r.failure();
    if (auto r = SignInAccount(*c, account); !r) return r.failure();
    return c;
}
