// Sign-in and signature check against a server already holding many sessions: the cost of one
// more must not grow with how many there are.
//   bench_server_sessions [MAX]      prints microseconds per sign-in and per check at 1,000,
//                                    29,000 and 99,000 live sessions (those up to MAX)
#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Sessions.h"
#include "model/AuthCrypto.h"

using namespace orvista::server;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QByteArray hash = AuthCrypto::PasswordHashHexa(QStringLiteral("pw"));
    const int max = argc > 1 ? std::atoi(argv[1]) : 99000;
    for (int live : {1000, 29000, 99000}) {
        if (live > max) break;
        Sessions sessions;
        QByteArray text;
        // Many accounts, as a region has: no account reaches its own limit.
        for (int i = 0; i < live; ++i)
            sessions.create(i / 50, QStringLiteral("u"), 3, AccessRights{}, 60, hash, text);
        constexpr int kRounds = 2000;
        std::vector<QByteArray> urls;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < kRounds; ++i) {
            const Session s =
                sessions.create(1000000 + i, QStringLiteral("v"), 3, AccessRights{}, 60, hash, text);
            const quint32 key = AuthCrypto::SessionPrivateKey(text, hash);
            const QByteArray nonce = QByteArray::number(i + 1, 16).rightJustified(8, '0');
            urls.push_back("root/Recs/1?session_signature=" +
                           AuthCrypto::SignatureParameter(
                               s.id, quint32(i + 1), AuthCrypto::UrlSignature(key, nonce, "root/Recs/1")));
        }
        const double signIn = double(t.nsecsElapsed()) / 1000.0 / kRounds;
        t.restart();
        int ok = 0;
        for (const QByteArray& url : urls)
            ok += sessions.check(url).has_value();
        const double check = double(t.nsecsElapsed()) / 1000.0 / kRounds;
        std::printf("%6d sessions: sign-in %.1f us, check %.1f us (%d of %d valid)\n", live, signIn, check,
                    ok, kRounds);
        std::fflush(stdout);
    }
    return 0;
}
