// Replays the captures of the reference server (protocol-traces/all-exchanges.jsonl) against
// orvista-server and compares status, Location, error bodies and JSON bodies. Requests are
// re-signed with this server's sessions; nonces, session ids and time stamps are not compared.
// The reference's accounts (Admin, Supervisor, User with "synopse") are made by the test: this
// server has no built-in ones.
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

#include <map>
#include <memory>
#include <zlib.h>

#include "Compression.h"
#include "TestServer.h"
#include "WireClient.h"
#include "model/AuthCrypto.h"

using namespace orvista::server;

namespace {

// A captured request or answer: its first line, headers and body.
struct HttpMessage : WireAnswer {
    // The request line or the status line. parseMessage() does not fill the inherited status;
    // replay() takes the expected one from this line.
    QByteArray startLine;
};

// Splits a raw message at its first blank line, which has to be there. The body is taken by
// position and left untouched, as it may be compressed bytes.
HttpMessage parseMessage(const QByteArray& raw) {
    HttpMessage m;
    const qsizetype end = raw.indexOf("\r\n\r\n");
    // Splitting at the line feed leaves a carriage return on each line; trimmed() takes it off
    // below.
    const QList<QByteArray> lines = raw.left(end).split('\n');
    m.startLine = lines.value(0).trimmed();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0) m.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
    }
    m.body = raw.mid(end + 4);
    return m;
}

QByteArray gunzip(const QByteArray& in) {
    z_stream z{};
    // Adding 16 to the window bits makes zlib expect a gzip header instead of its own.
    inflateInit2(&z, 16 + MAX_WBITS);
    // inflate() is called once, so the buffer has to hold the whole result: 500 bytes of input get
    // 11024 of room.
    QByteArray out(int(in.size()) * 20 + 1024, 0);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    inflate(&z, Z_FINISH);
    // Cuts off the unused zeros, so that the result can be compared byte for byte.
    out.resize(qsizetype(z.total_out));
    inflateEnd(&z);
    return out;
}

// The password hash shared by the three accounts. Logins use it, and replay() also looks for it in
// the expected bodies to blank it.
const QByteArray kSynopseHash = "67aeea294e1cb515236fd7829c55ec820ef888e8e221814d24d83b3dc4d825dd";

// One captured request with its answer. seq and step name it in failure messages, and replay()
// also picks its special cases by the text of step.
struct Exchange {
    int seq;
    QString step;
    HttpMessage request, response;
};

// A file that cannot be opened gives an empty list, which replay() reports as a failure; otherwise
// a missing capture would pass with nothing compared.
QList<Exchange> loadExchanges(const QString& path) {
    QList<Exchange> list;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return list;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.trimmed().isEmpty()) continue;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        // The messages are stored in Base64 because they are raw bytes, which JSON text cannot
        // hold.
        list.append({o.value("seq").toInt(), o.value("step").toString(),
                     parseMessage(QByteArray::fromBase64(o.value("request").toString().toLatin1())),
                     parseMessage(QByteArray::fromBase64(o.value("response").toString().toLatin1()))});
    }
    return list;
}

// Sends the raw bytes on a fresh socket and reads until the server closes (HTTP/1.0).
// Answer header names in order, without the two the HTTP library places itself: Content-Length
// (always last) and Connection (always first), nor this server's own extras (X-Orvista-…, a
// record's version), which the reference's clients never read.
QList<QByteArray> placedHeaderNames(const QList<QPair<QByteArray, QByteArray>>& headers) {
    // Keeps the order and drops the values, so two answers with different dates still compare
    // equal while a header moved or missing is found.
    QList<QByteArray> names;
    for (const auto& h : headers)
        if (h.first.compare("Content-Length", Qt::CaseInsensitive) != 0 &&
            h.first.compare("Connection", Qt::CaseInsensitive) != 0 && !h.first.startsWith("X-Orvista-"))
            names.append(h.first);
    return names;
}

} // namespace

class TestServerTraces : public QObject {
    Q_OBJECT

    QString tracesDir() const {
        // With the variable unset the path is relative to the working directory.
        return QDir(qEnvironmentVariable("ORVISTA_FIXTURES_DIR")).filePath(QStringLiteral("protocol-traces"));
    }

    // The reference's three default accounts, made through the protocol by the first administrator.
    static bool addReferenceAccounts(TestServer& server) {
        WireClient admin(server.host(), server.port());
        if (!admin.login("Admin", kSynopseHash)) return false;
        // replay() compares the logonid of each login with the captured one, so the order in which
        // the accounts are made counts.
        for (const auto& [name, group] : {std::pair{"Supervisor", 2}, std::pair{"User", 3}}) {
            // The two-string arg() fills %1, which occurs twice, and %2 in one pass, leaving %3
            // for the group.
            const QByteArray body =
                QStringLiteral(R"({"LogonName":"%1","DisplayName":"%1","PasswordHashHexa":"%2",)"
                               R"("GroupRights":%3,"MO":0,"Role":0,"MOReadOnly":0,"DateB":"","DateE":""})")
                    .arg(QLatin1String(name), QLatin1String(kSynopseHash))
                    .arg(group)
                    .toUtf8();
            if (admin.call("POST", "/root/User", body).status != 201) return false;
        }
        // Signs the setup session out before the replay begins; the answer is not checked.
        admin.call("GET", "/root/Auth?UserName=Admin&Session=" + QByteArray::number(admin.session()));
        return true;
    }

    // Plays one capture against a server of its own, in the captured order, since later answers
    // depend on the rows and sessions made by earlier requests. Each request goes one of four
    // ways: raw HTTP/1.0, login, signed or unsigned. Answers not settled on the spot then go
    // through the common comparison.
    void replay(const QString& file, const QStringList& serverArgs) {
        const QList<Exchange> exchanges = loadExchanges(file);
        QVERIFY2(!exchanges.isEmpty(), qPrintable(file));
        auto server = TestServer::startInit(QStringLiteral("Admin"), kSynopseHash, serverArgs);
        QVERIFY2(server, qPrintable(TestServer::lastError()));
        QVERIFY(addReferenceAccounts(*server));

        std::map<quint32, std::shared_ptr<WireClient>> byTraceSession; // trace session id -> our client
        // Never signs in; it sends the requests that carry no signature in the capture.
        std::shared_ptr<WireClient> plain = std::make_shared<WireClient>(server->host(), server->port());
        // Three groups of eight hex digits: session id, nonce and the signature proper. The
        // pattern is tied to the end of the target, so chopping the match leaves the bare address.
        static const QRegularExpression sigRe(
            QStringLiteral("[?&]session_signature=([0-9a-f]{8})([0-9a-f]{8})([0-9a-f]{8})$"));
        static const QRegularExpression sessionParam(QStringLiteral("Session=(\\d+)"));

        for (const Exchange& ex : exchanges) {
            const QString where = QStringLiteral("#%1 %2").arg(ex.seq).arg(ex.step);
            const QList<QByteArray> start = ex.request.startLine.split(' ');
            const QByteArray verb = start.value(0);
            QByteArray target = start.value(1);
            const QByteArray version = start.value(2);
            const int expectedStatus = ex.response.startLine.split(' ').value(1).toInt();
            WireAnswer got;

            // Goes out on a socket of its own with just a Host header. The start of the status
            // line and the header names are compared, the body is not.
            if (version == "HTTP/1.0") {
                const QByteArray raw = RawExchange(
                    server->port(), ex.request.startLine + "\r\nHost: 127.0.0.1\r\n\r\n", 5, false);
                QVERIFY2(raw.startsWith("HTTP/1.0 200"), qPrintable(where + ": " + raw.left(40)));
                QCOMPARE(placedHeaderNames(parseMessage(raw).headers),
                         placedHeaderNames(ex.response.headers));
                continue;
            }
            if (target.startsWith("/root/Auth?UserName=") && target.contains("&Password=")) {
                // The fixed beginning of the target is 20 characters long, so for
                // "UserName=Admin&" the "&" is at 25 and 5 characters are taken.
                const QByteArray user = target.mid(20, target.indexOf('&') - 20);
                auto client = std::make_shared<WireClient>(server->host(), server->port());
                // The captured password cannot be sent again, as it belongs to the reference's
                // nonces, so the client logs in afresh. Where the capture was refused, a wrong
                // hash is used on purpose, and that answer goes on to the common comparison.
                const bool wrongPassword = expectedStatus != 200;
                const bool ok = client->login(
                    user, wrongPassword ? AuthCrypto::PasswordHashHexa("wrong") : kSynopseHash, &got);
                QCOMPARE(ok, !wrongPassword);
                if (ok) {
                    const QJsonObject want = QJsonDocument::fromJson(ex.response.body).object();
                    QJsonObject have = QJsonDocument::fromJson(got.body).object();
                    const QString traceResult = want.value("result").toString();
                    QVERIFY2(QRegularExpression(QStringLiteral("^\\d+\\+[0-9A-F]{64}$"))
                                 .match(have.value("result").toString())
                                 .hasMatch(),
                             qPrintable(where));
                    // The number before the "+" is decimal here and hexadecimal in the signatures:
                    // a login answered "12+…" is found again by a request whose signature begins
                    // 0000000c.
                    byTraceSession[traceResult.left(traceResult.indexOf('+')).toUInt()] = client;
                    for (const char* key :
                         {"logonid", "logonname", "logondisplay", "logongroup", "timeout", "version"})
                        QVERIFY2(have.value(key) == want.value(key), qPrintable(where + " key " + key));
                    // Checks that no field is missing or extra; the values that differ from run to
                    // run were left out above.
                    QCOMPARE(have.keys(), want.keys());
                    continue;
                }
            } else if (const auto m = sigRe.match(QString::fromLatin1(target)); m.hasMatch()) {
                const quint32 traceSession = m.captured(1).toUInt(nullptr, 16);
                const quint32 traceNonce = m.captured(2).toUInt(nullptr, 16);
                target.chop(m.capturedLength(0));
                auto it = byTraceSession.find(traceSession);
                QVERIFY2(it != byTraceSession.end(), qPrintable(where + ": unknown session"));
                WireClient& c = *it->second;
                // Has to be done before signing, because the signature is made over the target
                // with the session number in it.
                if (const auto s = sessionParam.match(QString::fromLatin1(target)); s.hasMatch())
                    target.replace("Session=" + s.captured(1).toLatin1(),
                                   "Session=" + QByteArray::number(c.session()));
                // A captured nonce of 1 is sent as 1 again; for the others -1 is passed in place
                // of the captured number.
                QByteArray signedTarget = c.sign(target, traceNonce == 1 ? 1 : -1);
                if (ex.step.contains(QLatin1String("bad-signature"))) {
                    // Swaps the last digit for another valid hex digit, so the signature keeps its
                    // form and is wrong in value alone.
                    char& last = signedTarget[signedTarget.size() - 1];
                    last = last == '0' ? '1' : '0';
                }
                // Passed on just where the capture has them. Accept-Encoding bears on the encoding
                // compared below, and Content-Encoding must go with the body, which is sent as the
                // captured bytes.
                QList<QPair<QByteArray, QByteArray>> extra;
                if (const QByteArray ae = ex.request.header("Accept-Encoding"); !ae.isEmpty())
                    extra.append({"Accept-Encoding", ae});
                if (const QByteArray ua = ex.request.header("User-Agent"); !ua.isEmpty())
                    extra.append({"User-Agent", ua});
                if (const QByteArray ce = ex.request.header("Content-Encoding"); !ce.isEmpty())
                    extra.append({"Content-Encoding", ce});
                got = c.raw(verb, signedTarget, ex.request.body, extra);
            } else {
                got = plain->raw(verb, target, ex.request.body);
            }

            // The reference lets its User-group account (no role) add an organisation and delete
            // organisations by a condition; here only the Admin group writes either. The probe
            // deletes its row again at once, so the capture goes on from the same register.
            if (ex.step == QLatin1String("64-probe-user-add-mo") ||
                ex.step == QLatin1String("65-probe-user-delete-where")) {
                // The expected answer here is this server's own refusal, so the captured one is
                // not compared.
                QVERIFY2(got.status == 403 && got.body.contains("Нет прав на изменение"),
                         qPrintable(where + ": " + QString::fromUtf8(got.body)));
                continue;
            }
            QVERIFY2(got.status == expectedStatus,
                     qPrintable(QStringLiteral("%1: status %2, expected %3, body %4")
                                    .arg(where)
                                    .arg(got.status)
                                    .arg(expectedStatus)
                                    .arg(QString::fromUtf8(got.body))));
            // A Location carries the ID of the new row, so rows have to be numbered as in the
            // capture; one added too many or too few shows up here.
            QCOMPARE(got.header("Location"), ex.response.header("Location"));
            // The reference's answer headers in its order, and Keep-Alive said on HTTP/1.1.
            QCOMPARE(placedHeaderNames(got.headers), placedHeaderNames(ex.response.headers));
            QCOMPARE(got.header("Connection"), ex.response.header("Connection"));
            QCOMPARE(got.header("Content-Type"), ex.response.header("Content-Type"));

            QByteArray want = ex.response.body;
            QByteArray have = got.body;
            const QByteArray encoding = ex.response.header("Content-Encoding");
            // Same encoding as the reference (SynLZ preferred, gzip, or none); bodies compared decoded.
            QCOMPARE(got.header("Content-Encoding"), encoding);
            // A body that is not compressed, or that SynLZ cannot unpack, comes back as it is and
            // is compared in that form.
            auto decode = [](const QByteArray& body, const QByteArray& enc) {
                if (enc == "gzip") return gunzip(body);
                std::string plain;
                if (enc == "synlz" && SynLZDecompress(body.toStdString(), 1 << 24, plain))
                    return QByteArray::fromStdString(plain);
                return body;
            };
            // One encoding serves both sides, as the check above has shown them to be equal.
            want = decode(want, encoding);
            have = decode(have, encoding);
            if (ex.step.contains(QLatin1String("timestamp"))) {
                if (ex.step.contains(QLatin1String("info"))) {
                    const QJsonObject o = QJsonDocument::fromJson(have).object();
                    QVERIFY(o.contains("nowutc") && o.value("timestamp").toInteger() > 0);
                } else {
                    // toLongLong() gives 0 for text that is not a number, so this refuses such
                    // text as well.
                    QVERIFY(have.toLongLong() > 0);
                }
                continue;
            }
            // The first step of a login, told from the second by the lack of a Password and from
            // signing out by the lack of a Session. The nonce differs each time, so its form alone
            // is checked: 64 lower-case hex digits.
            if (target.startsWith("/root/Auth?UserName=") && !target.contains("Session=") &&
                !target.contains("&Password=")) {
                QVERIFY2(QRegularExpression(QStringLiteral("^\\{\"result\":\"[0-9a-f]{64}\"\\}$"))
                             .match(QString::fromLatin1(have))
                             .hasMatch(),
                         qPrintable(where));
                continue;
            }
            // This and the replacements below change the expected text and never the answer
            // received, so the server itself has to send "0" here.
            if (expectedStatus == 500) // the exception's address is the reference's own
                want.replace(QRegularExpression(QStringLiteral("\"Address\":\"[0-9a-f]+\""))
                                 .match(QString::fromLatin1(want))
                                 .captured(0)
                                 .toLatin1(),
                             "\"Address\":\"0\"");
            // An unknown name is answered as a wrong password is (the reference tells them apart).
            if (ex.step.contains(QLatin1String("unknown-user")))
                want.replace("Unknown user (2)", "Invalid password (3)");
            // No group reads the password hash here (the reference shows it to the Admin and
            // Supervisor groups).
            want.replace("\"" + kSynopseHash + "\"", "null");
            // All three texts go into one arg() call, so a percent sign in a body is not taken for
            // a placeholder.
            QVERIFY2(have == want,
                     qPrintable(QStringLiteral("%1\n got: %2\nwant: %3")
                                    .arg(where, QString::fromUtf8(have), QString::fromUtf8(want))));
        }
    }

  private slots:
    void referenceCapture() { replay(tracesDir() + "/all-exchanges.jsonl", {}); }
    void referenceCaptureClientCompression() {
        replay(tracesDir() + "/variant-client-compression/all-exchanges.jsonl", {});
    }
    // Compares the captured variant with a server started with --compact-lists; the other two
    // captures run without options.
    void referenceCaptureCompactLists() {
        replay(tracesDir() + "/variant-noajaxjson/all-exchanges.jsonl", {QStringLiteral("--compact-lists")});
    }
};

// A QCoreApplication is enough here too, as the test uses sockets and files but no windows.
QTEST_GUILESS_MAIN(TestServerTraces)
#include "test_server_traces.moc"
