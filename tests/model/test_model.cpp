// The record model, the date value and the time-log codec.
#include <QtTest>

#include "model/AuthCrypto.h"
#include "model/Model.h"
#include "model/TimeLog.h"

// Pins down the formats shared with the server and with stored data: table and column order, ISO
// text to and from the day-count date value, moments packed into one integer, and the password and
// signature functions. Expected results are written out as literals, so a matching mistake in an
// encoder and its decoder still shows. Slots whose names end in _data supply the rows for the slot
// of the same name, and no slot depends on another having run.
class TestModel : public QObject {
    Q_OBJECT
  private slots:
    void tablesInModelOrder() {
        QStringList names;
        for (const auto& t : ModelTables())
            names << t.name;
        // Compares the whole list, so an added, missing or moved table fails as well as a renamed
        // one.
        QCOMPARE(names, QStringList({"AuthGroup", "User", "MO", "Options", "Recs", "Diagnose", "Vrach",
                                     "Podtv", "Naprav", "LS", "LSDoz", "RecsLS"}));
        // Indexes count from zero, so the last of the twelve tables is 11. The lower-case spelling
        // shows that lookup ignores case, and an unknown name gives -1 instead of an index.
        QCOMPARE(ModelTableIndex(u"recsls"), 11);
        QCOMPARE(ModelTableIndex(u"Nothing"), -1);
    }

    // The server's positional batch adds ("SIMPLE") and the CSV import depend on this order.
    void recsColumnsInWireOrder() {
        const QString wire =
            "Created,Modified,SS,Polis,Fam,Im,Ot,Sex,Dr,Region,Locality,Street,House,Flat,MO,"
            "DateMO,VrachMO,DSPred,Podtv,ObslRG,ObslUzi,ObslFGDS,ObslKalon,ObslFLG,CommentMO,"
            "DateKOD,VrachKOD,DSOkon,Naprav,Stad,CommentKOD,MOCreator,DateKODOkon,LechHar,"
            "LechMesto,LechMetod,Rekomend,DateLSLastNazn,DateLSLastVipis,Status";
        QStringList cols;
        for (const auto& c : ModelTable(u"Recs")->columns)
            cols << c.name;
        QCOMPARE(cols.join(','), wire);
    }

    void otherColumnsAsTheServerSendsThem() {
        auto join = [](const char* table) {
            QStringList cols;
            for (const auto& c : ModelTable(QString::fromLatin1(table))->columns)
                cols << c.name;
            return cols.join(',');
        };
        QCOMPARE(join("User"),
                 "LogonName,DisplayName,PasswordHashHexa,GroupRights,Data,MO,Role,MOReadOnly,DateB,DateE");
        QCOMPARE(join("RecsLS"), "Source,Dest,DateNazn,DateOkon,Count,Doz,DateVipis,Comment");
        QCOMPARE(join("MO"), "Name,FullName,Address,Region,Login,TFOMSCode,DateB,DateE");
        // Column 0 is LogonName here and Source in RecsLS below, as the joined lists above have
        // just confirmed.
        QVERIFY(ModelTable(u"User")->columns[0].unique);
        QCOMPARE(ModelTable(u"RecsLS")->columns[0].references, "Recs");
    }

    void isoToDateValue_data() {
        QTest::addColumn<QString>("iso");
        QTest::addColumn<QDateTime>("expected"); // invalid = 0
        QTest::addColumn<QString>("backToIso");
        QTest::newRow("empty") << "" << QDateTime() << "";
        QTest::newRow("date") << "1970-05-17" << QDateTime(QDate(1970, 5, 17), QTime(0, 0)) << "1970-05-17";
        QTest::newRow("moment") << "2024-03-01T10:30:15" << QDateTime(QDate(2024, 3, 1), QTime(10, 30, 15))
                                << "2024-03-01T10:30:15";
        // The value itself keeps the .789; only the text loses it, cut and not rounded, so 06.789
        // is written as 06 and not 07.
        QTest::newRow("milliseconds dropped on output")
            << "2021-02-03T04:05:06.789" << QDateTime(QDate(2021, 2, 3), QTime(4, 5, 6, 789))
            << "2021-02-03T04:05:06";
        QTest::newRow("basic form") << "20210203T040506" << QDateTime(QDate(2021, 2, 3), QTime(4, 5, 6))
                                    << "2021-02-03T04:05:06";
        // 24:00 on the 14th is midnight of the 15th, and a value at midnight is written as a date
        // alone.
        QTest::newRow("hour 24 rolls over")
            << "2018-03-14T24:00:00" << QDateTime(QDate(2018, 3, 15), QTime(0, 0)) << "2018-03-15";
        QTest::newRow("second 60 rolls over")
            << "2018-03-14T10:59:60" << QDateTime(QDate(2018, 3, 14), QTime(11, 0, 0))
            << "2018-03-14T11:00:00";
        // 01:30 less five hours is 20:30 on the previous day. The output carries no offset, so the
        // original zone cannot be recovered from it.
        QTest::newRow("offset to UTC")
            << "2018-03-14T01:30:00+05:00" << QDateTime(QDate(2018, 3, 13), QTime(20, 30))
            << "2018-03-13T20:30:00";
        QTest::newRow("Z") << "2018-03-14T01:30:00Z" << QDateTime(QDate(2018, 3, 14), QTime(1, 30))
                           << "2018-03-14T01:30:00";
        // This day lies one before day zero, so its number is negative, yet the time must still
        // read 06:00 forward from midnight and not 18:00.
        QTest::newRow("before 1899 keeps a positive time")
            << "1899-12-29T06:00:00" << QDateTime(QDate(1899, 12, 29), QTime(6, 0)) << "1899-12-29T06:00:00";
    }
    void isoToDateValue() {
        QFETCH(QString, iso);
        QFETCH(QDateTime, expected);
        QFETCH(QString, backToIso);
        const auto v = TDateTime::fromIso(iso);
        QVERIFY(v.has_value());
        // An unset value is a successful parse: has_value is true and isSet is false. Unreadable
        // text, tested below, gives no value at all.
        if (!expected.isValid()) {
            QVERIFY(!v->isSet());
        } else {
            QCOMPARE(v->toQDateTime(), expected);
            QCOMPARE(*v, TDateTime::fromQDateTime(expected));
        }
        // Compared with its own column and not with the input, because output is normalised: basic
        // form, offsets and rolled-over times do not come back as typed.
        QCOMPARE(v->toIso(), backToIso);
    }

    void unreadableIsoIsAnErrorValue_data() {
        QTest::addColumn<QString>("text");
        // Hour 25 is refused although hour 24 is accepted above. The last entry is basic form with
        // a single digit for the hour, so accepting basic form must not let a cut-off time
        // through.
        for (const char* t : {"2018-02-30", "2018-13-01", "garbage", "2018-03-14T25:00:00",
                              "2018-03-14X10:00", "2018-03", "2018-03-14T10:00:00+99:00", "20180314T1"})
            QTest::newRow(t) << QString::fromLatin1(t);
    }
    void unreadableIsoIsAnErrorValue() {
        QFETCH(QString, text);
        QVERIFY(!TDateTime::fromIso(text).has_value());
    }

    void dateValueIsDaysSince1899() {
        QCOMPARE(TDateTime::fromDate(QDate(1899, 12, 30)).days(), 0.0);
        QCOMPARE(TDateTime::fromDate(QDate(2014, 1, 1)).days(), 41640.0);
        QCOMPARE(TDateTime::fromDateAndTime(QDate(2014, 1, 1), QTime(12, 0)).days(), 41640.5);
        QCOMPARE(TDateTime(41640.5).toIso(), "2014-01-01T12:00:00");
        // A value below one day has no date part and is written with a leading T: 0.4375 of 24
        // hours is 10.5 hours, or 10:30.
        QCOMPARE(TDateTime(0.4375).toIso(), "T10:30:00"); // time only
        QCOMPARE(TDateTime::fromIso(u"T10:30:00")->days(), 0.4375);
    }

    // The packed form holds, from the lowest bit, 6 bits of seconds, 6 of minutes, 5 of hours, 5
    // of day less one, 4 of month less one, then the year. For 2024-03-01 10:30:15 that is 2024 <<
    // 26, plus 2 << 22, plus 0 << 17, plus 10 << 12, plus 30 << 6, plus 15, giving 135836772239.
    void timeLog_data() {
        QTest::addColumn<qint64>("packed");
        QTest::addColumn<QDateTime>("moment");
        QTest::newRow("2015-12-01 08:43:45")
            << Q_INT64_C(135270533869) << QDateTime(QDate(2015, 12, 1), QTime(8, 43, 45));
        QTest::newRow("2024-03-01 10:30:15")
            << Q_INT64_C(135836772239) << QDateTime(QDate(2024, 3, 1), QTime(10, 30, 15));
        QTest::newRow("2024-03-01 00:00")
            << Q_INT64_C(135836729344) << QDateTime(QDate(2024, 3, 1), QTime(0, 0));
        // The one row whose day field is not zero: the 15th is stored as 14, so a day counted from
        // one would show up only here.
        QTest::newRow("2026-12-15 01:57:39")
            << Q_INT64_C(136010538599) << QDateTime(QDate(2026, 12, 15), QTime(1, 57, 39));
    }
    void timeLog() {
        QFETCH(qint64, packed);
        QFETCH(QDateTime, moment);
        QCOMPARE(TimeLog::fromDateTime(moment), packed);
        QCOMPARE(TimeLog::toDateTime(packed), moment);
        // The overload taking the date value must pack to the same integer, so the trip through
        // fractional days may not lose a second.
        QCOMPARE(TimeLog::fromDateTime(TDateTime::fromQDateTime(moment)), packed);
    }

    void timeLogRejectsMalformed() {
        QVERIFY(!TimeLog::toDateTime(0).isValid());
        QVERIFY(!TimeLog::toDateTime(-5).isValid());
        // Day 31 of February.
        const qint64 bad = qint64(30) << 17 | qint64(1) << 22 | qint64(2024) << 26;
        // Each field fits its bits, so only a calendar check can refuse this one. Failure is an
        // invalid QDateTime from one decoder and an unset date value from the other.
        QVERIFY(!TimeLog::toDateTime(bad).isValid());
        QVERIFY(!TimeLog::toTDateTime(bad).isSet());
    }

    // Values checked against a real server's User table and its handshake.
    void passwordHashAndSignature() {
        QCOMPARE(AuthCrypto::PasswordHashHexa("synopse"),
                 QByteArray("67aeea294e1cb515236fd7829c55ec820ef888e8e221814d24d83b3dc4d825dd"));
        // Each of the three numbers takes eight lower-case hex digits, padded with zeros: 0x9ce
        // becomes 000009ce. Without the padding the 24 characters could not be split back into
        // their parts.
        QCOMPARE(AuthCrypto::SignatureParameter(0x1a61f72d, 0x9ce, 0x1b3612ec),
                 QByteArray("1a61f72d000009ce1b3612ec"));
        TSQLUser u;
        u.SetPasswordPlain("synopse");
        // SetPasswordPlain must leave the hash in the field, not the plain text, which the next
        // line shows is not taken for a hash.
        QVERIFY(AuthCrypto::LooksLikePasswordHash(u.PasswordHashHexa.toLatin1()));
        QVERIFY(!AuthCrypto::LooksLikePasswordHash("synopse"));

        // Both the handshake digest and the session key below start from this hash, never from the
        // plain password.
        const QByteArray hash = AuthCrypto::PasswordHashHexa("synopse");
        QCOMPARE(AuthCrypto::HandshakeDigest(
                     "root", "40d691d47bbff9dfe5ac46e5be08fa0d0cf4e9139d903655216485618e1915c7",
                     "50babbde5191f716edc6b9feaffb6e6c2bb9091e8df99496b040421add3aec21", "Admin", hash),
                 QByteArray("78125bf89804309123e77335a45387c24ccdc11e529fd3d515949825df375fd0"));
        const quint32 key = AuthCrypto::SessionPrivateKey(
            "6594876+AFA52AB41D812416F2C85479BA6589DCF21A7EE65B3F7C904AC8BA1024914EA9", hash);
        // The key is not compared on its own, so a mismatch here can come from SessionPrivateKey
        // as well as from UrlSignature.
        QCOMPARE(AuthCrypto::UrlSignature(key, "000017d5", "root/Recs/1"), 0xa4489be7u);
    }
};

// Defines main for this test, so it needs an executable separate from the card field test, which
// defines its own.
QTEST_GUILESS_MAIN(TestModel)
#include "test_model.moc"
