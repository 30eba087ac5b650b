// The client against the real captures: for the trace's clock, nonces and session, every
// request must be the real mORMot client's request byte for byte (bar the Host port), and the
// real server's answers must come out as the right values.
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>
#include <zlib.h>

#include "ReplayServer.h"
#include "TraceFixtures.h"
#include "data/orm/RestClient.h"
#include "model/Clock.h"
#include "model/Model.h"
#include "model/TimeLog.h"
#include "platform/uXMLModule.h"

namespace {

QByteArray normaliseHost(QByteArray raw, quint16 port) {
    raw.replace("Host: 127.0.0.1:" + QByteArray::number(port), "Host: 127.0.0.1:8067");
    return raw;
}

const QByteArray kAcceptEncoding = "Accept-Encoding: gzip, deflate\r\n";

QByteArray gzip(const QByteArray& data) {
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    QByteArray out(qsizetype(deflateBound(&z, uLong(data.size()))) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

TDateTime iso(const char* s) {
    return TDateTime::fromIso(QString::fromLatin1(s)).value();
}

TSQLRecs firstRecs() {
    TSQLRecs r;
    r.SS = QStringLiteral("123-456-789 00");
    r.Polis = QStringLiteral("7700000000000001");
    r.Fam = QStringLiteral("O'Brien");
    r.Im = QStringLiteral("Анна");
    r.Ot = QStringLiteral("Tab\tBack\\slash");
    r.Sex = QStringLiteral("F");
    r.Dr = iso("1970-05-17");
    r.Region = QStringLiteral("77");
    r.MO = 1;
    r.DateMO = iso("2024-03-01T10:30:15");
    r.DSPred = 5;
    r.ObslRG = iso("2024-02-20");
    r.CommentMO = QStringLiteral("line1\r\nline2");
    r.Status = 1;
    return r;
}

} // namespace

class TestOrmTrace : public QObject {
    Q_OBJECT

  private slots:
    void cleanup() {
        SetClockForTesting(std::nullopt);
        qunsetenv("ORVISTA_COMPRESSION");
    }

    // config.xml naming the server by its IPv6 address, the port on a line of its own as an
    // indenting editor leaves it: the client reaches the server there.
    void ipv6AddressFromConfig() {
        const QList<TraceExchange> trace = LoadTrace({}, 1, 1);
        QCOMPARE(trace.size(), 1);
        ReplayServer server(true);
        server.setAnswers({trace[0].response});
        QTemporaryDir dir;
        QFile cfg(dir.filePath(QStringLiteral("config.xml")));
        QVERIFY(cfg.open(QIODevice::WriteOnly));
        cfg.write("<config>\n  <connection>\n    <ip>::1</ip>\n    <port>\n      " +
                  QByteArray::number(server.port()) + "\n    </port>\n  </connection>\n</config>\n");
        cfg.close();
        const LoadedConfig config = LoadConfig(cfg.fileName());
        QCOMPARE(config.problem, QString());

        TSQLHttpClient c(config.server.address, config.server.port);
        QVERIFY2(c.ServerTimestampSynchronize(), qPrintable(c.LastErrorMessage()));
        const QList<QByteArray> requests = server.requests();
        QCOMPARE(requests.size(), 1);
        QVERIFY2(requests[0].startsWith("GET /root/Timestamp HTTP/1.1\r\n"), requests[0].constData());
        QVERIFY2(requests[0].contains("\r\nHost: [::1]:" + QByteArray::number(server.port()) + "\r\n"),
                 requests[0].constData());
    }

    void realClientScenario_data() {
        QTest::addColumn<QString>("capture");
        QTest::addColumn<bool>("expanded");
        QTest::addColumn<bool>("compressed");
        QTest::newRow("expanded lists") << QString() << true << false;
        QTest::newRow("compact lists (NoAJAXJSON)") << QStringLiteral("variant-noajaxjson") << false << false;
        // The reference server answers plain when asked for gzip: the same values come out.
        QTest::newRow("compressed answers asked") << QString() << true << true;
    }

    // Steps 01-26 of the capture, in its order.
    void realClientScenario() {
        QFETCH(QString, capture);
        QFETCH(bool, expanded);
        QFETCH(bool, compressed);
        qputenv("ORVISTA_COMPRESSION", compressed ? "on" : "off");
        const QList<TraceExchange> trace = LoadTrace(capture, 1, 28);
        QCOMPARE(trace.size(), 28);

        // The capture's moment, nonces and signature tick.
        const qint64 serverStamp = HttpBody(trace[0].response).toLongLong();
        const QDateTime utc = TimeLog::toDateTime(serverStamp);
        SetClockForTesting(QDateTime(utc.date(), utc.time(), Qt::UTC).toLocalTime());
        const auto clientNonce = QRegularExpression(QStringLiteral("ClientNonce=([0-9a-f]{64})"))
                                     .match(QString::fromLatin1(trace[2].request))
                                     .captured(1)
                                     .toLatin1();
        const quint32 tick = QRegularExpression(QStringLiteral("session_signature=[0-9a-f]{8}([0-9a-f]{8})"))
                                 .match(QString::fromLatin1(trace[3].request))
                                 .captured(1)
                                 .toUInt(nullptr, 16);
        QVERIFY(!clientNonce.isEmpty());

        ReplayServer server;
        QList<QByteArray> answers;
        for (const auto& e : trace)
            answers << e.response;
        server.setAnswers(answers);

        TSQLHttpClient c(QStringLiteral("127.0.0.1"), QString::number(server.port()));
        c.SetTickSourceForTesting([tick] { return quint64(tick) << 8; });
        c.SetClientNonceForTesting([clientNonce] { return clientNonce; });

        QVERIFY(c.ServerTimestampSynchronize()); // 01
        QCOMPARE(c.ServerTimestamp(), serverStamp);
        QVERIFY(c.SetUser(QStringLiteral("Admin"), QStringLiteral("synopse"))); // 02
        QCOMPARE(c.SessionGroup(), 1);
        QCOMPARE(c.SessionTimeoutMinutes(), 10);

        TSQLMO mo; // 03
        mo.Name = QStringLiteral("MO-1");
        mo.FullName = QStringLiteral("Hospital \"One\" / O'Hara");
        mo.Address = QStringLiteral("Street 1");
        mo.Region = QStringLiteral("77");
        mo.Login = QStringLiteral("mo1");
        mo.TFOMSCode = QStringLiteral("770001");
        mo.DateB = iso("2020-01-01");
        QCOMPARE(c.Add(mo), 1);
        QCOMPARE(mo.ID, 1);

        TSQLRecs rec = firstRecs(); // 04
        QCOMPARE(c.Add(rec), 1);
        QCOMPARE(rec.Created, serverStamp);

        TSQLRecs back; // 05
        QVERIFY(c.Retrieve(1, back));
        QCOMPARE(back.Fam, QStringLiteral("O'Brien"));
        QCOMPARE(back.Im, QStringLiteral("Анна"));
        QCOMPARE(back.Ot, QStringLiteral("Tab\tBack\\slash"));
        QCOMPARE(back.CommentMO, QStringLiteral("line1\r\nline2"));
        QCOMPARE(back.DateMO, iso("2024-03-01T10:30:15"));
        QVERIFY(!back.DateKOD.isSet());
        QCOMPARE(back.Modified, serverStamp);

        TSQLRecs byWhere; // 06
        QVERIFY(c.Retrieve(QStringLiteral("Fam=? AND Dr=? AND MO=? AND Status>=?"),
                           {"O'Brien", SQLValue::DateToSQL(iso("1970-05-17")), 1, 0.5}, byWhere));
        QCOMPARE(byWhere.ID, 1);
        QCOMPARE(byWhere.Dr, iso("1970-05-17"));

        auto fill = c.FillPrepare<TSQLRecs>(QStringLiteral("MO=? AND DateMO>=?"), // 07
                                            {1, SQLValue::DateToSQL(iso("2024-01-01"))});
        QCOMPARE(fill.Count(), 1);
        TSQLRecs one;
        QVERIFY(fill.FillOne(one));
        QCOMPARE(one.SS, QStringLiteral("123-456-789 00"));
        QVERIFY(!fill.FillOne(one));

        back.Locality = QStringLiteral("Town"); // 08
        back.DateKOD = iso("2024-04-02");
        back.Stad = QStringLiteral("II");
        QVERIFY(c.Update(back));
        back.DateLSLastNazn = iso("2024-04-03T08:00:00"); // 09
        QVERIFY(c.Update(back, QStringLiteral("DateLSLastNazn")));

        TSQLLS ls; // 10
        ls.Name = QStringLiteral("Drug-A");
        ls.Form = QStringLiteral("tab.");
        ls.DateB = iso("2023-01-01");
        QCOMPARE(c.Add(ls), 1);

        TSQLRecsLS line; // 11
        line.DateNazn = iso("2024-04-03");
        line.Count = 30;
        line.Doz = QStringLiteral("10 mg");
        line.Comment = QStringLiteral("first");
        QVERIFY(c.ManyAdd(line, 1, 1, true));
        QCOMPARE(line.ID, 1);
        QCOMPARE(c.DestGet<TSQLRecsLS>(1), std::vector<qint64>{1}); // 12
        auto many = c.FillMany<TSQLRecsLS>(1);                      // 13
        TSQLRecsLS l;
        QVERIFY(many.FillOne(l));
        QCOMPARE(l.Doz, QStringLiteral("10 mg"));
        QCOMPARE(l.DateNazn, iso("2024-04-03"));
        QCOMPARE(c.DestGetJoined<TSQLRecsLS>(QStringLiteral("LS.Name=?"), {"Drug-A"}, 1,
                                             QStringLiteral("LS")), // 14
                 std::vector<qint64>{1});

        auto join = c.ExecuteList(QStringLiteral( // 15
            "SELECT Recs.ID, Recs.Fam, Recs.DateMO, MO.Name FROM Recs, MO WHERE Recs.MO=MO.ID ORDER BY "
            "Recs.ID"));
        QVERIFY(join);
        QCOMPARE(join->FieldIndex(u"name"), 3);
        QCOMPARE(join->GetString(1, u"Name"), QStringLiteral("MO-1"));
        QVERIFY(c.ExecuteList(QStringLiteral( // 16
            "SELECT RecsLS.ID, LS.Name, RecsLS.Count, RecsLS.DateNazn FROM RecsLS JOIN LS ON "
            "LS.ID=RecsLS.Dest "
            "WHERE RecsLS.Source=:(1):")));
        auto dates = c.ExecuteList(QStringLiteral( // 17
            "SELECT ID, Fam, Date(DateMO), DateMO FROM Recs WHERE Date(DateMO) <= date('now') AND "
            "DateKODOkon = ''"));
        QVERIFY(dates);
        QCOMPARE(dates->GetDateTime(1, u"Date(DateMO)"), iso("2024-03-01"));
        QVERIFY(c.Execute(QStringLiteral("UPDATE Options SET Value='x' WHERE ID<0"))); // 18

        TSQLRestBatch batch(&c, QStringLiteral("Recs"), 100); // 19
        for (int i = 1; i <= 3; ++i) {
            TSQLRecs b;
            b.Fam = QStringLiteral("Batch%1").arg(i);
            b.Dr = iso(QStringLiteral("1980-01-0%1").arg(i).toLatin1());
            b.MO = 1;
            QCOMPARE(batch.Add(b), i - 1);
        }
        back.Status = 2;
        QCOMPARE(batch.Update(back), 3);
        std::vector<qint64> results;
        QCOMPARE(c.BatchSend(batch, results), 200);
        QCOMPARE(results, (std::vector<qint64>{2, 3, 4, 200}));

        TSQLAuthGroup dup; // 20
        dup.Ident = QStringLiteral("Admin");
        dup.SessionTimeout = 10;
        QCOMPARE(c.Add(dup), 0);
        QCOMPARE(c.LastErrorCode(), 400);
        QByteArray resp; // 21
        QCOMPARE(c.CallBack("DELETE", QStringLiteral("blob"), {}, resp, QStringLiteral("Recs"), 1), 200);
        QVERIFY(c.Delete<TSQLRecs>(1)); // 22
        TSQLRecs missing;               // 23
        QVERIFY(!c.Retrieve(1, missing));
        QCOMPARE(missing.ID, 0);
        QCOMPARE(c.LastErrorCode(), 404);
        QVERIFY(!c.ExecuteList(QStringLiteral("SELECT NoSuchColumn FROM Recs"))); // 24
        QCOMPARE(c.LastErrorMessage(), QStringLiteral("HTTP 400 Bad Request"));
        c.SessionClose(); // 25
        QVERIFY(!c.HasSession());
        QVERIFY(!c.Retrieve(1, missing)); // 26
        QCOMPARE(c.LastErrorCode(), 403);

        const QList<QByteArray> sent = server.requests();
        QCOMPARE(sent.size(), trace.size());
        for (int i = 0; i < trace.size(); ++i) {
            const QByteArray got = normaliseHost(sent[i], server.port());
            QByteArray expected = trace[i].request;
            // Where the framework's client set to compress names its encodings: last.
            if (compressed) expected.insert(expected.indexOf("\r\n\r\n") + 2, kAcceptEncoding);
            if (got != expected) {
                qWarning().noquote() << "step" << trace[i].step << "\nsent:\n"
                                     << got << "\nexpected:\n"
                                     << expected;
                QFAIL("request differs from the trace");
            }
        }
        Q_UNUSED(expanded);
    }

    // Compression is asked of a server elsewhere, not of one on this machine, where unpacking
    // costs more than the bytes saved; On and Off (and the environment's word) decide outright.
    void compressionByAddress_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("asks");
        QTest::newRow("IPv4 loopback") << QStringLiteral("127.0.0.1") << false;
        QTest::newRow("another loopback") << QStringLiteral("127.8.0.2") << false;
        QTest::newRow("localhost") << QStringLiteral("LocalHost") << false;
        QTest::newRow("IPv6 loopback") << QStringLiteral("::1") << false;
        QTest::newRow("IPv6 loopback in brackets") << QStringLiteral("[::1]") << false;
        QTest::newRow("mapped IPv4 loopback") << QStringLiteral("::ffff:127.0.0.1") << false;
        QTest::newRow("a LAN address") << QStringLiteral("10.20.0.5") << true;
        QTest::newRow("IPv6 address") << QStringLiteral("fe80::1") << true;
        QTest::newRow("a name") << QStringLiteral("register.oblast.local") << true;
    }
    void compressionByAddress() {
        QFETCH(QString, host);
        QFETCH(bool, asks);
        QCOMPARE(AsksCompressedAnswers(host), asks);
        QVERIFY(AsksCompressedAnswers(host, AnswerCompression::On));
        QVERIFY(!AsksCompressedAnswers(host, AnswerCompression::Off));
        qputenv("ORVISTA_COMPRESSION", asks ? "off" : "ON");
        QCOMPARE(AsksCompressedAnswers(host), !asks);
    }

    // A gzip'd answer (the list of step 15, as orvista-server packs it) arrives decoded, the wire
    // count telling the packed size; a plain one after it on the same connection stays as it is;
    // an encoding nobody asked for is a failure, not a body of bytes.
    void compressedAnswerDecoded() {
        const QList<TraceExchange> trace = LoadTrace({}, 17, 17);
        QCOMPARE(trace.size(), 1);
        const QByteArray plain = HttpBody(trace[0].response);
        QByteArray list = plain;
        while (list.size() < 4096) // big enough to be worth packing
            list += plain;
        const QByteArray packed = gzip(list);
        auto answer = [](const QByteArray& body, const QByteArray& encoding) {
            QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=UTF-8\r\n";
            if (!encoding.isEmpty()) head += "Content-Encoding: " + encoding + "\r\n";
            return head + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        };
        ReplayServer server;
        server.setAnswers({answer(packed, "gzip"), answer(plain, {}), answer(packed, "synlz")});
        auto t = CreateHttpTransport(QStringLiteral("127.0.0.1"), QString::number(server.port()), {},
                                     AnswerCompression::On);
        const HttpResponse a = t->Request("GET", "root", "SELECT 1");
        QCOMPARE(a.status, 200);
        QCOMPARE(a.contentEncoding, QByteArray("gzip"));
        QCOMPARE(a.body, list);
        QCOMPARE(a.wireBytes, packed.size());
        const HttpResponse b = t->Request("GET", "root", "SELECT 1");
        QCOMPARE(b.status, 200);
        QCOMPARE(b.contentEncoding, QByteArray());
        QCOMPARE(b.body, plain);
        QCOMPARE(b.wireBytes, plain.size());
        const HttpResponse c = t->Request("GET", "root", "SELECT 1");
        QCOMPARE(c.status, 0);
        QVERIFY(!c.error.isEmpty());
        const QList<QByteArray> sent = server.requests();
        QCOMPARE(sent.size(), 3);
        QVERIFY2(sent[0].contains("\r\n" + kAcceptEncoding + "\r\n"), sent[0].constData());
    }

    // A kept-alive connection the server has dropped is retried once, transparently.
    void brokenKeepAliveIsRetried() {
        const QList<TraceExchange> trace = LoadTrace({}, 1, 1);
        QCOMPARE(trace.size(), 1);
        ReplayServer server;
        server.setAnswers({trace[0].response, trace[0].response});
        TSQLHttpClient c(QStringLiteral("127.0.0.1"), QString::number(server.port()));
        QVERIFY(c.ServerTimestampSynchronize());
        server.dropConnections();
        QTest::qWait(50);
        QVERIFY2(c.ServerTimestampSynchronize(), qPrintable(c.LastErrorMessage()));
    }

    // A server silent for longer than the short wait: a list read (GET with its SQL) waits for
    // its answer; a write gives up with its outcome unknown, and so does the clock.
    void slowServer_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("url");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("answered");
        QTest::newRow("list read") << QByteArray("GET") << QByteArray("root")
                                   << QByteArray("SELECT ID FROM MO") << true;
        // A write without a body: libcurl counts a body's bytes as traffic for a few seconds.
        QTest::newRow("delete") << QByteArray("DELETE") << QByteArray("root/MO/1") << QByteArray() << false;
        QTest::newRow("clock") << QByteArray("GET") << QByteArray("root/Timestamp") << QByteArray() << false;
    }
    void slowServer() {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, url);
        QFETCH(QByteArray, body);
        QFETCH(bool, answered);
        ReplayServer server;
        const QByteArray answer = "[{\"ID\":1}]";
        server.setAnswers(
            {"HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=UTF-8\r\nContent-Length: " +
             QByteArray::number(answer.size()) + "\r\n\r\n" + answer});
        // Longer than libcurl's few seconds of averaging, in which a request's own bytes count.
        server.setDelayMs(8000);
        ConnectionTimeouts t;
        t.connectMs = 5000;
        t.sendMs = t.receiveMs = 1000;
        t.readMs = 20000;
        auto transport = CreateHttpTransport(QStringLiteral("127.0.0.1"), QString::number(server.port()), t);
        const HttpResponse r = transport->Request(method, url, body);
        if (answered) {
            QCOMPARE(r.status, 200);
            QCOMPARE(r.body, answer);
            return;
        }
        QCOMPARE(r.status, 0);
        QVERIFY2(r.error.contains(QStringLiteral("не ответил за 1 с")), qPrintable(r.error));
        QCOMPARE(r.outcomeUnknown, method != "GET");
        QCOMPARE(server.requests().size(), 1); // never sent again
    }

    // A read by ID keeps the row version a server offers, only as a plain bounded token, and an
    // update sends it back as its condition; a refused condition is a failed update with 412.
    void rowVersion_data() {
        QTest::addColumn<QByteArray>("header"); // the read's header line, "" none
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<int>("putStatus");
        QTest::newRow("offered, then refused")
            << QByteArray("X-Orvista-Row-Version: 3fa9c01d\r\n") << QByteArray("3fa9c01d") << 412;
        QTest::newRow("offered, any case")
            << QByteArray("x-orvista-row-version:ABC123\r\n") << QByteArray("ABC123") << 200;
        QTest::newRow("not offered") << QByteArray() << QByteArray() << 200;
        QTest::newRow("not a plain token")
            << QByteArray("X-Orvista-Row-Version: ab;c, X-Other: 1\r\n") << QByteArray() << 200;
        QTest::newRow("too long") << "X-Orvista-Row-Version: " + QByteArray(200, 'a') + "\r\n"
                                  << QByteArray() << 200;
    }
    void rowVersion() {
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, version);
        QFETCH(int, putStatus);
        const QList<TraceExchange> trace = LoadTrace({}, 1, 1);
        QCOMPARE(trace.size(), 1);
        const QByteArray row = R"({"ID":5,"Fam":"X"})";
        const QByteArray put = putStatus == 412 ? QByteArray("{\"errorCode\":412}") : QByteArray();
        ReplayServer server;
        server.setAnswers({trace[0].response,
                           "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=UTF-8\r\n" + header +
                               "Content-Length: " + QByteArray::number(row.size()) + "\r\n\r\n" + row,
                           "HTTP/1.1 " + QByteArray::number(putStatus) +
                               (putStatus == 200 ? " OK" : " Precondition Failed") +
                               "\r\nContent-Length: " + QByteArray::number(put.size()) + "\r\n\r\n" + put});
        TSQLHttpClient c(QStringLiteral("127.0.0.1"), QString::number(server.port()));
        TSQLRecs r;
        QVERIFY2(c.Retrieve(5, r), qPrintable(c.LastErrorMessage()));
        QCOMPARE(c.LastRowVersion(), version);
        QCOMPARE(c.Update(r, {}, c.LastRowVersion()), putStatus == 200);
        QCOMPARE(c.LastErrorCode(), putStatus == 200 ? 0 : putStatus);
        const QList<QByteArray> requests = server.requests();
        QCOMPARE(requests.size(), 3);
        QVERIFY2(requests[2].startsWith("PUT /root/Recs/5 HTTP/1.1\r\n"), requests[2].constData());
        QCOMPARE(requests[2].contains("\r\nX-Orvista-If-Row-Version: " + version + "\r\n"),
                 !version.isEmpty());
        QCOMPARE(requests[2].contains("If-Row-Version"), !version.isEmpty());
    }

    void unreachableServerIsAnErrorValue() {
        TSQLHttpClient c(QStringLiteral("127.0.0.1"), QStringLiteral("1"));
        QVERIFY(!c.ServerTimestampSynchronize());
        QCOMPARE(c.LastErrorCode(), 0);
        QVERIFY2(c.LastErrorMessage().contains(QLatin1String("refused"), Qt::CaseInsensitive),
                 qPrintable(c.LastErrorMessage()));
        TSQLRecs r;
        QVERIFY(!c.Retrieve(1, r));
        QVERIFY(!c.ExecuteList(QStringLiteral("SELECT 1")));
        QCOMPARE(c.Add(r), 0);
        QVERIFY(!c.SetUser(QStringLiteral("Admin"), QStringLiteral("x")));
    }
};

QTEST_GUILESS_MAIN(TestOrmTrace)
#include "test_orm_trace.moc"
