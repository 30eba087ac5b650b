#pragma once
// What the user reads when a request to the server came to nothing: one Russian sentence for
// each way it can fail, the library's own words only on the line under it.
#include <QString>

// A request that failed before the server answered, as the transport saw it.
struct TransportFailure {
    int curlCode = 0;            // the libcurl result (CURLcode)
    QString hostPort;            // "host:port"
    int timeoutSeconds = 0;      // the wait that ran out, for a time-out
    bool connected = false;      // a connection to the server was made before it failed
    bool outcomeUnknown = false; // a write that may have reached the server
    QString detail;              // the library's text, kept for the second line
};

// The sentence for a failure, then the library's text on a line of its own.
QString TransportFailureText(const TransportFailure& f);

// The server's turning away of a new connection from an address that holds too many.
QString TooManyConnectionsText();
// Whether an HTTP answer is that refusal.
bool IsTooManyConnections(int status, const QString& serverText);
