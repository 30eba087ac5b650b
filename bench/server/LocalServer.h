#pragma once
// The server benches' register: orvista-server's core and HTTP front in this process on a free
// loopback port, with the demo's service account signed in.
#include <QString>

#include <cstdio>
#include <memory>

#include "HttpFront.h"
#include "ServerCore.h"
#include "WireClient.h"
#include "model/AuthCrypto.h"

struct LocalServer {
    std::unique_ptr<orvista::server::ServerCore> core;
    std::unique_ptr<orvista::server::HttpFront> front;
    std::unique_ptr<WireClient> client;

    // nullptr, with the reason on stderr, when the register cannot be served or signed into.
    static std::unique_ptr<LocalServer>
    start(const QString& db, orvista::server::Synchronous synchronous = orvista::server::Synchronous::Full) {
        using namespace orvista::server;
        QString error;
        auto store = Store::open(db, false, &error, synchronous);
        if (!store) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return nullptr;
        }
        auto s = std::make_unique<LocalServer>();
        s->core = std::make_unique<ServerCore>(std::move(store), ServerOptions{});
        HttpFrontOptions options;
        options.port = 0;
        s->front = std::make_unique<HttpFront>(*s->core, options);
        if (!s->front->start(&error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return nullptr;
        }
        s->client = std::make_unique<WireClient>(QStringLiteral("127.0.0.1"), s->front->port());
        if (!s->client->login("SERVICE", AuthCrypto::PasswordHashHexa(QStringLiteral("SERVICE2024")))) {
            std::fprintf(stderr, "login failed\n");
            return nullptr;
        }
        return s;
    }
};
