// Pure parts of the server and ServerCore in-process: inline parameters, rights text, JSON
// values, session signatures with their slack and time-outs.
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

#include "AccessRights.h"
#include "Compression.h"
#include "InlineParams.h"
#include "JsonWriter.h"
#include "ServerCore.h"
#include "Setup.h"
#include "data/model/AuthCrypto.h"

// Lets lists of SqlValue travel through the data table as a column type that QFETCH can read back.
Q_DECLARE_METATYPE(SqlValue)

namespace {
// Lets SQLite itself produce the value: the expression is selected in an empty in-memory database
// and column 0 of the row goes through Json::appendColumn. An expression that does not compile
// leaves s null and the result empty, so the comparison in jsonValues fails. The statement is
// finalized first because sqlite3_close refuses to close a database with open statements.
std::string json(const char* sqlExpr) {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, (std::string("SELECT ") + sqlExpr).c_str(), -1, &s, nullptr);
    std::string out;
    if (s && sqlite3_step(s) == SQLITE_ROW) Json::appendColumn(out, s, 0);
    sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
}
} // namespace

class TestServerUnits : public QObject {
    Q_OBJECT
private slots:
    void inlineParameters_data() {
        QTest::addColumn<QByteArray>("sql");
        QTest::addColumn<QByteArray>("expectedSql");
        QTest::addColumn<QList<SqlValue>>("params");
        using V = SqlValue;
        QTest::newRow("integer") << QByteArray("x=:(123):") << QByteArray("x=?") << QList<V>{V::integer(123)};
        // 1099511627776 is 2 to the power of 40, so a 32-bit integer would lose it. The two values
        // must also keep their order, since each ? is bound by position.
        QTest::newRow("negative and int64") << QByteArray("a=:(-5): b=:(1099511627776):") << QByteArray("a=? b=?")
                                            << QList<V>{V::integer(-5), V::integer(1099511627776LL)};
        // An exponent or a decimal point makes the value real even when it is a whole number:
        // -1.25e3 is bound as real -1250, not as an integer.
        QTest::newRow("doubles") << QByteArray(":(0.5):,:(1E20):,:(-1.25e3):") << QByteArray("?,?,?")
                                 << QList<V>{V::real(0.5), V::real(1e20), V::real(-1250)};
        // Inside single quotes only the doubled '' stands for one quote; the double quotes are
        // ordinary text. The next row has it the other way round.
        QTest::newRow("quoted") << QByteArray("x=:('O''Hara \"q\"'):") << QByteArray("x=?") << QList<V>{V::text("O'Hara \"q\"")};
        QTest::newRow("double-quoted") << QByteArray("x=:(\"dq\"\"x\"):") << QByteArray("x=?") << QList<V>{V::text("dq\"x")};
        QTest::newRow("empty string") << QByteArray("x=:(''):") << QByteArray("x=?") << QList<V>{V::text("")};
        QTest::newRow("null") << QByteArray("x=:(null):") << QByteArray("x=?") << QList<V>{V::null()};
        // The text holds both :( and ): itself, so the end of the parameter can only be looked for
        // after the closing quote.
        QTest::newRow("markers inside a string") << QByteArray("x=:('a:(b):c'):") << QByteArray("x=?") << QList<V>{V::text("a:(b):c")};
        // The three bytes in front are a marker that is removed before binding. The literal is
        // split in two because a hex escape takes every hex digit that follows, so \xB1 would
        // swallow the 2024.
        QTest::newRow("date marker dropped") << QByteArray("d=:('\xEF\xBF\xB1" "2024-03-01'):") << QByteArray("d=?")
                                             << QList<V>{V::text("2024-03-01")};
        QTest::newRow("date-time, milliseconds dropped") << QByteArray("d=:('\xEF\xBF\xB1" "2024-03-01T10:30:15.250'):")
                                                         << QByteArray("d=?") << QList<V>{V::text("2024-03-01T10:30:15")};
        // After its own marker the rest is Base64: AP8Q gives the bytes 00 FF 10. The expected
        // string needs its explicit length 3, since it starts with a zero byte and would otherwise
        // be empty.
        QTest::newRow("blob marker") << QByteArray("b=:('\xEF\xBF\xB0" "AP8Q'):") << QByteArray("b=?")
                                     << QList<V>{V::blob(std::string("\x00\xff\x10", 3))};
        // It is all or nothing: one unreadable parameter leaves the readable :(1): in place too
        // and gives an empty list, so text and parameters cannot get out of step.
        QTest::newRow("unreadable: statement as written") << QByteArray("SELECT :(12x): AS bad, :(1):")
                                                          << QByteArray("SELECT :(12x): AS bad, :(1):") << QList<V>{};
        QTest::newRow("unterminated string") << QByteArray("x=:('abc):") << QByteArray("x=:('abc):") << QList<V>{};
        QTest::newRow("no parameters") << QByteArray("SELECT 1") << QByteArray("SELECT 1") << QList<V>{};
    }
    void inlineParameters() {
        QFETCH(QByteArray, sql);
        QFETCH(QByteArray, expectedSql);
        QFETCH(QList<SqlValue>, params);
        const InlineSql r = ExtractInlineParameters(sql.toStdString());
        QCOMPARE(QByteArray::fromStdString(r.sql), expectedSql);
        QCOMPARE(QList<SqlValue>(r.params.begin(), r.params.end()), params);
    }

    void rightsText_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        // The built-in groups go through the same round trip as the texts below, so a change to
        // one of their rights strings is tested without touching this table.
        for (const DefaultGroup& g : DefaultGroups()) QTest::newRow(g.ident) << QByteArray(g.rights) << true;
        QTest::newRow("single tables") << QByteArray("1,3,5,0,0,0,0") << true;
        QTest::newRow("garbage") << QByteArray("x,1-2,0") << false;
        QTest::newRow("reversed range") << QByteArray("0,5-3,0,0,0,0") << false;
    }
    void rightsText() {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        const auto r = AccessRights::parse(text.toStdString());
        QCOMPARE(r.has_value(), valid);
        // toString() must give back the very same text, not merely an equal set of rights: 1,3,5
        // stays a list and is not rewritten.
        if (valid) QCOMPARE(QByteArray::fromStdString(r->toString()), text);
    }
    void rightsMeaning() {
        const auto user = AccessRights::parse(DefaultGroups()[2].rights);
        QVERIFY(user);
        // Tables are counted from 0 here, so 0 and 1 are the two closed tables. The parsed text
        // comes from DefaultGroups() by position, which makes the order of that list part of the
        // test.
        QVERIFY(!user->can(Verb::Get, 0) && !user->can(Verb::Get, 1)); // AuthGroup, User
        QVERIFY(user->can(Verb::Get, 2) && user->can(Verb::Delete, 11));
        QVERIFY(user->has(reUrlEncodedDelete) && !user->has(reSQL) && !user->has(reSQLSelectWithoutTable));
        const auto guest = AccessRights::parse(DefaultGroups()[3].rights);
        QVERIFY(guest->can(Verb::Get, 4) && !guest->can(Verb::Post, 4) && !guest->can(Verb::Put, 4));
    }

    void jsonValues_data() {
        QTest::addColumn<QByteArray>("expr");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("null") << QByteArray("NULL") << QByteArray("null");
        QTest::newRow("integral double") << QByteArray("-1.25e3") << QByteArray("-1250");
        QTest::newRow("fraction") << QByteArray("1.5") << QByteArray("1.5");
        // Exponents are written with a capital E and no plus sign, so SQLite's own text for the
        // number would not match.
        QTest::newRow("large exponent") << QByteArray("1e300*10") << QByteArray("1E301");
        QTest::newRow("small exponent") << QByteArray("1e-7") << QByteArray("1E-7");
        // The smallest 64-bit integer has no positive counterpart, so a writer that negates first
        // and prints the digits afterwards would overflow.
        QTest::newRow("int64") << QByteArray("-9223372036854775808") << QByteArray("-9223372036854775808");
        QTest::newRow("blob") << QByteArray("x'00ff10'") << QByteArray("\"\xEF\xBF\xB0" "AP8Q\"");
        QTest::newRow("blob padding") << QByteArray("x'0001'") << QByteArray("\"\xEF\xBF\xB0" "AAE=\"");
        QTest::newRow("escapes") << QByteArray("'a\"b\\c' || char(9,13,10,1,31) || 'Анна'")
                                 << QByteArray("\"a\\\"b\\\\c\\t\\r\\n\\u0001\\u001fАнна\"");
        // Escapes found by the 8-byte scan at every position of a long run.
        QTest::newRow("late escape") << QByteArray("'0123456789abcdef' || char(10) || 'xyz0123456789\"'")
                                     << QByteArray("\"0123456789abcdef\\nxyz0123456789\\\"\"");
        // These UTF-8 bytes are all 0x80 or above, apart from the space. Taken as signed chars
        // they would be negative and look smaller than 0x20, that is, like control characters.
        QTest::newRow("high bytes are not escapes") << QByteArray("'ÿÿÿÿÿÿÿÿ ¡¢'") << QByteArray("\"ÿÿÿÿÿÿÿÿ ¡¢\"");
    }
    void jsonValues() {
        QFETCH(QByteArray, expr);
        QFETCH(QByteArray, expected);
        QCOMPARE(QByteArray::fromStdString(json(expr.constData())), expected);
    }

    // SynLZ request bodies: the two compressed bodies of the reference captures decode, damaged
    // or oversized ones are refused.
    void synLZ() {
        const QString dir = qEnvironmentVariable("ORVISTA_SHARED_DIR") + "/protocol-traces/";
        // Picks the line of a JSON-lines capture with the given seq, decodes the Base64 message
        // and returns what follows the blank line after the HTTP headers. A missing file or seq
        // gives an empty array, which the QVERIFY below turns into a failure.
        auto bodyOf = [&](const QString& file, int seq, const char* part) {
            QFile f(dir + file);
            if (!f.open(QIODevice::ReadOnly)) return QByteArray();
            for (const QByteArray& line : f.readAll().split('\n')) {
                const QJsonObject o = QJsonDocument::fromJson(line).object();
                if (o.value("seq").toInt() != seq) continue;
                const QByteArray message = QByteArray::fromBase64(o.value(part).toString().toLatin1());
                return message.mid(message.indexOf("\r\n\r\n") + 4);
            }
            return QByteArray();
        };
        const QByteArray answer = bodyOf("all-exchanges.jsonl", 54, "response");
        const QByteArray batch = bodyOf("variant-client-compression/all-exchanges.jsonl", 21, "request");
        QVERIFY(!answer.isEmpty() && !batch.isEmpty());
        std::string plain;
        QVERIFY(SynLZDecompress(answer.toStdString(), 1 << 20, plain));
        QCOMPARE(plain.size(), size_t(3152));
        QVERIFY(plain.starts_with("[{\"PasswordHashHexa\":\"67aeea29") && plain.ends_with("\"Fam\":\"Batch3\"}]\n"));
        QVERIFY(SynLZDecompress(batch.toStdString(), 1 << 20, plain));
        QVERIFY(plain.starts_with("{\"Recs\":[\"automaticTransactionPerRow\",100,\"SIMPLE\",[") && plain.ends_with("\"Status\":2}]}"));
        QVERIFY(QJsonDocument::fromJson(QByteArray::fromStdString(plain)).isObject());

        // The plain text is 3152 bytes, so a limit of 3000 must refuse a body that decoded well
        // just above.
        QVERIFY(!SynLZDecompress(answer.toStdString(), 3000, plain)); // larger than allowed
        // Offset 2 lies in the 8-byte header, the others in the data behind it, up to the last
        // byte. XOR with a nonzero value is sure to change the byte.
        for (qsizetype at : {qsizetype(2), qsizetype(9), qsizetype(40), answer.size() - 1}) {
            QByteArray broken = answer;
            broken[at] = char(broken[at] ^ 0x5a);
            QVERIFY(!SynLZDecompress(broken.toStdString(), 1 << 20, plain));
        }
        QVERIFY(!SynLZDecompress(answer.left(100).toStdString(), 1 << 20, plain));
        // An empty body is not the packed form of empty text; that one is covered by the "empty"
        // row of synLZRoundTrip and must decode.
        QVERIFY(!SynLZDecompress("", 1 << 20, plain));
    }

    void synLZRoundTrip_data() {
        QTest::addColumn<QByteArray>("plain");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("short") << QByteArray("ab");
        QTest::newRow("repeats short and long") << QByteArray("abcabcabcabc") + QByteArray(300, 'x') + QByteArray(5000, 'y') + "abc";
        QByteArray json;
        // A record takes about 55 bytes, as each Cyrillic letter counts two, so 3000 of them make
        // some 164 KB and pass the 32 KB mark several times.
        for (int i = 0; i < 3000; ++i) json += "{\"ID\":" + QByteArray::number(i) + ",\"Fam\":\"ИВАНОВ\",\"DateMO\":\"2024-03-01\"},";
        QTest::newRow("list JSON over 32 KB") << json;
        QByteArray noise(70000, 0);
        quint32 x = 12345;
        // A fixed seed makes the noise the same in every run, so a failure can be repeated. The
        // top byte is used because the low bits of such a generator follow short cycles.
        for (auto& c : noise) c = char((x = x * 1103515245u + 12345u) >> 24);
        QTest::newRow("incompressible") << noise;
        QTest::newRow("exactly 32 literals") << QByteArray("0123456789abcdefghijklmnopqrstuv");
    }
    void synLZRoundTrip() {
        QFETCH(QByteArray, plain);
        const std::string packed = SynLZCompress(plain.constData(), size_t(plain.size()));
        std::string back;
        // The extra byte keeps the limit above zero for the empty row.
        QVERIFY(SynLZDecompress(packed, size_t(plain.size()) + 1, back));
        QCOMPARE(QByteArray::fromStdString(back), plain);
        // Only the list JSON gets here: its 3000 "ID" keys supply the letter I. The row of repeats
        // is about 5300 bytes long, and the noise holds too few of both letters to be asked for
        // compression.
        if (plain.size() > 10000 && plain.count('x') + plain.count('I') > 1000) QVERIFY(packed.size() < size_t(plain.size()) / 3);
    }

    // Damaged streams whose outer hash was recomputed still reach the decoder: it must stay
    // within its buffers and refuse them (run under the sanitizers to see it).
    void synLZDamagedStreams() {
        QByteArray plain;
        for (int i = 0; i < 200; ++i) plain += "{\"ID\":" + QByteArray::number(i % 17) + ",\"Name\":\"MO-1\"},";
        const std::string good = SynLZCompress(plain.constData(), size_t(plain.size()));
        quint32 x = 99;
        int refused = 0;
        for (int round = 0; round < 3000; ++round) {
            std::string bad = good;
            // One to four bytes are changed per round, always from offset 8 on, so the header
            // stays as it was. The XOR value lies between 1 and 255 and therefore never leaves a
            // byte unchanged by a single edit.
            for (int k = 0; k < 1 + round % 4; ++k) {
                x = x * 1103515245u + 12345u;
                const size_t at = 8 + (x >> 8) % (bad.size() - 8);
                bad[at] = char(bad[at] ^ (1 + (x >> 3) % 255));
            }
            // Every seventh stream is also cut, to between 8 bytes and one less than its full
            // length, so the decoder meets input that ends in the middle of an element or has no
            // data at all.
            if (round % 7 == 0) bad.resize(8 + (x >> 5) % (bad.size() - 8));
            // Bytes 4 to 7 hold the hash of everything after the header. It must be computed last,
            // after the edits and the cut; otherwise the stream would be refused on that hash and
            // the decoder would never run.
            const unsigned h = Hash32(reinterpret_cast<const unsigned char*>(bad.data() + 8), bad.size() - 8);
            std::memcpy(bad.data() + 4, &h, 4);
            std::string out;
            // A damaged stream may still be accepted, for instance when two edits cancel out, so
            // the test does not demand refusal each time. What it does demand is output within the
            // limit.
            if (!SynLZDecompress(bad, size_t(plain.size()) * 2, out)) ++refused;
            else QVERIFY(out.size() <= size_t(plain.size()) * 2);
        }
        QVERIFY(refused > 2900); // the plain-data hash catches what the structure does not
    }

    void columnNames() {
        // A table prefix and enclosing quotes are dropped and RowID is reported as ID, but an
        // expression such as Date(DateMO) keeps its full text.
        QCOMPARE(Json::answerColumnName("Recs.Fam"), std::string("Fam"));
        QCOMPARE(Json::answerColumnName("RowID"), std::string("ID"));
        QCOMPARE(Json::answerColumnName("Date(DateMO)"), std::string("Date(DateMO)"));
        QCOMPARE(Json::answerColumnName("\"PasswordHashHexa\""), std::string("PasswordHashHexa"));
    }

    // Signatures: nonce slack, the first request after login, expiry, close.
    void sessionSignatures() {
        Sessions sessions;
        const QByteArray hash = AuthCrypto::PasswordHashHexa(QStringLiteral("pw"));
        QByteArray result;
        const auto now = Sessions::Clock::now();
        // The clock is pinned so that the steps of 9, 18 and 29 minutes below are exact and need
        // no waiting.
        sessions.setNowForTesting(now);
        const Session s = sessions.create(1, QStringLiteral("A"), 1, AccessRights{}, 10, hash, result);
        QVERIFY(QRegularExpression(QStringLiteral("^\\d+\\+[0-9A-F]{64}$")).match(QString::fromLatin1(result)).hasMatch());
        // The key is derived from the login answer and the password hash, as a client would do it,
        // so the test signs without asking Sessions for a secret.
        const quint32 key = AuthCrypto::SessionPrivateKey(result, hash);
        // Signs the URL as it is before the parameter is added; check() therefore has to cut
        // session_signature off again, whether it follows ? or &. The nonce is padded to 8 hex
        // digits, so 5000 is signed as 00001388. With corrupt set, one bit of the signature is
        // wrong.
        auto url = [&](const QByteArray& u, quint32 nonce, bool corrupt = false) {
            const QByteArray n = QByteArray::number(nonce, 16).rightJustified(8, '0');
            quint32 sig = AuthCrypto::UrlSignature(key, n, u);
            if (corrupt) sig ^= 1;
            return u + (u.contains('?') ? "&" : "?") + "session_signature=" + AuthCrypto::SignatureParameter(s.id, nonce, sig);
        };
        // The slack is counted from the highest nonce seen, not from the last one. After 5000,
        // both 4981 and 4980 pass; 4979 is 21 ticks back and fails, though it is only one below
        // the nonce accepted just before it.
        QVERIFY(sessions.check(url("root/Recs/1", 5000)));    // any nonce first
        QVERIFY(sessions.check(url("root/Recs/1", 4981)));    // 19 ticks back: inside the slack
        QVERIFY(sessions.check(url("root/Recs/1", 4980)));
        QVERIFY(!sessions.check(url("root/Recs/1", 4979)));   // more than 5 s back
        QVERIFY(!sessions.check(url("root/Recs/1", 6000, true)));
        // The signature was made for Recs/2, so using it for Recs/3 must fail: the path is part of
        // what is signed.
        QVERIFY(!sessions.check(url("root/Recs/2", 6000) .replace("Recs/2", "Recs/3")));
        QVERIFY(sessions.check(url("root/MO?where=Name%3D%3A('x')%3A", 6001)));
        QVERIFY(!sessions.check("root/Recs/1"));
        sessions.setNowForTesting(now + std::chrono::minutes(9));
        QVERIFY(sessions.check(url("root/Recs/1", 7000)));    // the timer restarts with each request
        sessions.setNowForTesting(now + std::chrono::minutes(18));
        // 18 minutes after login is past the limit of 10, but only 9 after the previous request,
        // so it passes. The next step, at 29, is 11 minutes after this one.
        QVERIFY(sessions.check(url("root/Recs/1", 7001)));
        sessions.setNowForTesting(now + std::chrono::minutes(29));
        QVERIFY(!sessions.check(url("root/Recs/1", 7002)));   // idle longer than 10 minutes
        // The refused request also removed the expired session; it is not merely marked as such.
        QCOMPARE(sessions.count(), size_t(0));
    }

    // Bad input through ServerCore: the reference's error answer and no change.
    void badInputChangesNothing() {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("r.db"));
        const QByteArray hash = AuthCrypto::PasswordHashHexa(QStringLiteral("pw"));
        QVERIFY(InitRegister(db, QStringLiteral("Admin"), hash));
        QString error;
        ServerCore core(Store::open(db, false, &error), ServerOptions{});
        // Sign in through the core itself.
        const HttpResponse round1 = core.handle({"GET", "/root/Auth?UserName=Admin", {}});
        // Skips the 11 characters in front of the value in the JSON answer and takes the
        // 64-character server nonce. The second answer is cut at the same offset, up to the
        // closing quote.
        const QByteArray nonce = QByteArray::fromStdString(round1.body).mid(11, 64);
        const QByteArray cn(64, 'c');
        const QByteArray digest = AuthCrypto::HandshakeDigest("root", nonce, cn, "Admin", hash);
        const HttpResponse round2 =
            core.handle({"GET", ("/root/Auth?UserName=Admin&Password=" + digest + "&ClientNonce=" + cn).toStdString(), {}});
        QCOMPARE(round2.status, 200);
        const QByteArray result = QByteArray::fromStdString(round2.body).mid(11).split('"').value(0);
        const quint32 sid = result.left(result.indexOf('+')).toUInt();
        const quint32 key = AuthCrypto::SessionPrivateKey(result, hash);
        quint32 tick = 100;
        // Each call raises the tick, so the nonces only go up and none is refused for its age.
        // target.mid(1) drops the leading slash, because the signed text starts at "root", as in
        // sessionSignatures.
        auto call = [&](const char* verb, const QByteArray& target, const QByteArray& body = {}) {
            const QByteArray n = QByteArray::number(++tick, 16).rightJustified(8, '0');
            const QByteArray signedTarget = target + (target.contains('?') ? "&" : "?") + "session_signature=" +
                                            AuthCrypto::SignatureParameter(sid, tick, AuthCrypto::UrlSignature(key, n, target.mid(1)));
            return core.handle({verb, signedTarget.toStdString(), body.toStdString()});
        };
        // Gives the table one row, so that a wrongly executed update or delete has something to
        // change and the PUT to MO/1 has a target.
        QCOMPARE(call("POST", "/root/MO", R"({"Name":"keep"})").status, 201);
        // Answers to SQL arrive in large, while single records and blobs below are read from body.
        auto state = [&] {
            HttpResponse r = call("GET", "/root", "SELECT * FROM MO");
            return r.large.str();
        };
        const std::string before = state();
        struct Case {
            const char* verb;
            QByteArray target, body;
            int status;
        };
        // Several batches begin with a valid entry and fail on a later one, so they pass only if
        // the first is undone or never written. The single 500 is the batch that adds another
        // "Admin" group, which is well formed and fails only when it is carried out; the other
        // cases are answered with 400.
        const Case cases[] = {
            {"POST", "/root/MO", R"({"Name":)", 400},
            {"POST", "/root/MO", R"([1,2])", 400},
            {"POST", "/root/MO", R"({"NoSuchField":1})", 400},
            {"POST", "/root/MO", R"({"Name":{"x":1}})", 400},
            {"POST", "/root/NoSuchTable", R"({})", 400},
            {"PUT", "/root/MO/1", R"({"Name":)", 400},
            {"PUT", "/root/MO/abc", R"({"Name":"x"})", 400},
            {"GET", "/root/MO/1/NoSuchBlob", {}, 400},
            {"GET", "/root", "SELEC nonsense", 400},
            {"GET", "/root", "", 400},
            {"PUT", "/root/MO/Batch", R"({"MO":["POST",{"Name":"a"},"POST"]})", 400},
            {"PUT", "/root/MO/Batch", R"({"Recs":["POST",{"Fam":"a"}]})", 400},
            {"PUT", "/root/Batch", R"(["POST",{"Name":"no table"}])", 400},
            {"PUT", "/root/Batch", R"(["POST@MO",{"Name":"a"},"BOGUS@MO",{}])", 400},
            {"PUT", "/root/Batch", R"(["POST@MO",{"Name":"a"},"PUT@MO",{"Name":"no id"}])", 400},
            {"PUT", "/root/Batch", R"(["POST@MO",{"Name":"a"},"POST@AuthGroup",{"Ident":"Admin"}])", 500},
            {"POST", "/root", "{\"not\":\"sql\"}", 400},
            {"POST", "/root", "UPDATE NoSuchTable SET x=1", 400},
            {"DELETE", "/root/MO", {}, 400},
            {"GET", "/other/MO/1", {}, 400},
        };
        for (const Case& c : cases) {
            const HttpResponse r = call(c.verb, c.target, c.body);
            QVERIFY2(r.status == c.status, qPrintable(QStringLiteral("%1 %2: %3").arg(c.verb, c.target).arg(r.status)));
            // Compared after each case, so that a change is reported at the request that caused
            // it.
            QCOMPARE(state(), before);
        }
        // Unsigned, wrongly signed, unknown session: 403, nothing done.
        QCOMPARE(core.handle({"POST", "/root/MO", R"({"Name":"x"})"}).status, 403);
        QCOMPARE(core.handle({"POST", "/root/MO?session_signature=00000001000000010000000", R"({"Name":"x"})"}).status, 403);
        QCOMPARE(core.handle({"POST", "/root/MO?session_signature=zzzzzzzzzzzzzzzzzzzzzzzz", R"({"Name":"x"})"}).status, 403);
        QCOMPARE(state(), before);

        // A delete sets every reference to the row to 0 and removes nothing else.
        QCOMPARE(call("POST", "/root/Recs", R"({"Fam":"P"})").status, 201);
        QCOMPARE(call("POST", "/root/LS", R"({"Name":"D"})").status, 201);
        QCOMPARE(call("POST", "/root/RecsLS", R"({"Source":1,"Dest":1,"Count":2})").status, 201);
        QCOMPARE(call("POST", "/root/User", R"({"LogonName":"U","MO":1,"GroupRights":3})").status, 201);
        // Recs 1 was the Source of the link row, so Source becomes 0, while Dest 1 points to the
        // LS row and stays. Deleting MO 1 likewise clears the user's MO and leaves GroupRights 3
        // alone.
        QCOMPARE(call("DELETE", "/root/Recs/1").status, 200);
        QCOMPARE(call("DELETE", "/root/MO/1").status, 200);
        QCOMPARE(call("GET", "/root", "SELECT Source,Dest,Count FROM RecsLS").large.str(),
                 std::string("[{\"Source\":0,\"Dest\":1,\"Count\":2}]\n"));
        QCOMPARE(call("GET", "/root", "SELECT MO,GroupRights FROM User WHERE LogonName='U'").large.str(),
                 std::string("[{\"MO\":0,\"GroupRights\":3}]\n"));
        // Blob fields: left out of the record, read and written on their own URI.
        QCOMPARE(call("PUT", "/root/User/2/Data", QByteArray("\x00\x01zz", 4)).status, 200);
        // The length 4 is needed because the data starts with a zero byte. The same bytes must
        // come back, with no JSON or text conversion on the way.
        QCOMPARE(call("GET", "/root/User/2/Data").body, std::string("\x00\x01zz", 4));
        QVERIFY(call("GET", "/root/User/2").body.find("Data") == std::string::npos);
        QCOMPARE(call("DELETE", "/root/User/2/blob").status, 200); // the registered method, not the field
        QCOMPARE(call("GET", "/root/User/2/Data").body, std::string("\x00\x01zz", 4));
        // Update of one field by WHERE.
        QCOMPARE(call("PUT", "/root/LS?setname=Form&set=%27tab.%27&wherename=Name&where=%27D%27").status, 200);
        // The quotes sent as %27 mark the values as SQL strings and are not stored: Form holds
        // tab. without them. The condition matched the row created above with the name D.
        QCOMPARE(call("GET", "/root", "SELECT Form FROM LS").large.str(), std::string("[{\"Form\":\"tab.\"}]\n"));
    }
};

QTEST_GUILESS_MAIN(TestServerUnits)
#include "tst_server_units.moc"
