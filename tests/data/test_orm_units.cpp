// Result tables, inline parameters, record JSON, batch bodies and CSV text, without a server.
#include <QFile>
#include <QtTest>

#include "OrmUnitFixtures.h"
#include "TraceFixtures.h"
#include "data/ImportCSV.h"
#include "data/orm/Batch.h"
#include "data/orm/InlineParams.h"
#include "data/orm/RecordJson.h"
#include "data/orm/SQLTable.h"
#include "data/orm/TransportError.h"
#include "model/Model.h"

namespace {

TDateTime iso(const char* s) {
    return TDateTime::fromIso(QString::fromLatin1(s)).value();
}

// The answer body of a trace exchange by its step name.
QByteArray answer(const QString& capture, const QString& step) {
    for (const auto& e : LoadTrace(capture))
        if (e.step == step) return HttpBody(e.response);
    return {};
}

} // namespace

class TestOrmUnits : public QObject {
    Q_OBJECT

  private slots:
    // Each way a request fails reads as one Russian sentence naming the server; the library's
    // words only follow on a line of their own.
    void transportFailureTexts_data() {
        QTest::addColumn<int>("curlCode"); // libcurl's stable numbers
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("unknown");
        QTest::addColumn<QString>("first");
        const QString at = QStringLiteral("10.0.0.5:8068");
        QTest::newRow("refused") << 7 << false << false
                                 << "Сервер " + at + " недоступен: подключиться к нему не удалось.";
        QTest::newRow("no such host")
            << 6 << false << false << "Сервер " + at + " не найден: проверьте имя сервера в настройках.";
        QTest::newRow("connect timed out")
            << 28 << false << false << "Сервер " + at + " недоступен: подключение не установлено за 60 с.";
        QTest::newRow("no answer in time") << 28 << true << false << "Сервер " + at + " не ответил за 60 с.";
        QTest::newRow("reset while sending")
            << 55 << true << false << "Связь с сервером " + at + " прервалась во время запроса.";
        QTest::newRow("reset while reading")
            << 56 << true << false << "Связь с сервером " + at + " прервалась во время запроса.";
        QTest::newRow("empty reply") << 52 << true << false
                                     << "Сервер " + at + " закрыл соединение, ничего не ответив.";
        QTest::newRow("TLS") << 35 << true << false << "Не удалось обменяться данными с сервером " + at + ".";
        QTest::newRow("write lost")
            << 56 << true << true
            << "Связь с сервером " + at +
                   " прервалась во время запроса. Выполнил ли сервер запрос, неизвестно; "
                   "повторно он не отправлялся.";
    }
    void transportFailureTexts() {
        QFETCH(int, curlCode);
        QFETCH(bool, connected);
        QFETCH(bool, unknown);
        QFETCH(QString, first);
        const QString detail = QStringLiteral("Recv failure: Connection reset by peer");
        const QString text =
            TransportFailureText({curlCode, QStringLiteral("10.0.0.5:8068"), 60, connected, unknown, detail});
        QCOMPARE(text, first + u'\n' + detail);
        QVERIFY(!TransportFailureText({curlCode, QStringLiteral("h:1"), 60, connected, unknown, {}})
                     .contains(u'\n'));
    }
    void tooManyConnectionsIsTheServersRefusal() {
        QVERIFY(IsTooManyConnections(503, QStringLiteral("HTTP 503 too many connections from your address")));
        QVERIFY(!IsTooManyConnections(503, QStringLiteral("HTTP 503 Service Unavailable")));
        QVERIFY(!IsTooManyConnections(400, QStringLiteral("too many connections from your address")));
    }
    // The same rows in the expanded and compact layouts read as the same table.
    void bothLayoutsReadAlike_data() {
        QTest::addColumn<QString>("step");
        for (const char* s :
             {"06-retrieve-where", "13-many-fillmany", "15-list-join", "17-list-date", "11-manyadd"})
            QTest::newRow(s) << QString::fromLatin1(s);
    }
    void bothLayoutsReadAlike() {
        QFETCH(QString, step);
        const QByteArray expanded = answer({}, step),
                         compact = answer(QStringLiteral("variant-noajaxjson"), step);
        QVERIFY(!expanded.isEmpty() && !compact.isEmpty());
        QString err;
        auto a = TSQLTableJSON::Parse(expanded, &err);
        QVERIFY2(a, qPrintable(err));
        auto b = TSQLTableJSON::Parse(compact, &err);
        QVERIFY2(b, qPrintable(err));
        QCOMPARE(a->FieldCount(), b->FieldCount());
        if (a->RowCount() == 0 && a->FieldCount() == 1) QCOMPARE(a->FieldName(0), QStringLiteral("ID"));
        QCOMPARE(a->RowCount(), b->RowCount());
        for (int r = 0; r <= a->RowCount(); ++r)
            for (int c = 0; c < a->FieldCount(); ++c) {
                if (r > 0 && a->FieldName(c).endsWith(QLatin1String("ed")))
                    continue; // the runs' own Created/Modified
                QCOMPARE(a->GetString(r, c), b->GetString(r, c));
                QCOMPARE(a->IsNull(r, c), b->IsNull(r, c));
            }
    }

    void cellsAndAccessors() {
        // Trace 36: NULL, float, integer, quoted text, a blob as U+FFF0 + Base64, a huge float.
        auto t = TSQLTableJSON::Parse(answer({}, QStringLiteral("36-probe-select-literals")));
        QVERIFY(t);
        QCOMPARE(t->RowCount(), 1);
        QCOMPARE(t->FieldCount(), 6);
        QVERIFY(t->IsNull(1, t->FieldIndex(u"n")));
        QCOMPARE(t->GetString(1, u"n"), QString());
        QCOMPARE(t->GetAsFloat(1, t->FieldIndex(u"f")), 1.5);
        QCOMPARE(t->GetAsInteger(1, u"I"), 3);
        QCOMPARE(t->GetString(1, u"s"), QStringLiteral("it's"));
        QCOMPARE(t->GetU(1, t->FieldIndex(u"b")).toByteArray(), QByteArray("\xEF\xBF\xB0"
                                                                           "AP8Q"));
        QCOMPARE(t->GetString(1, u"inf"), QStringLiteral("1E301"));
        // Outside the table: empty and 0, never a crash.
        QCOMPARE(t->FieldIndex(u"nope"), -1);
        QCOMPARE(t->GetString(2, 0), QString());
        QCOMPARE(t->GetString(1, -1), QString());
        QCOMPARE(t->GetAsInteger(-1, 2), 0);
        QCOMPARE(t->GetDateTime(7, 7), TDateTime());
        QVERIFY(t->IsNull(1, 6));
        QVERIFY(t->GetColumnIntegers(9).empty());
        QCOMPARE(t->FieldType(2), FieldKind::Text);
        t->SetFieldType(u"i", FieldKind::Integer);
        QCOMPARE(t->FieldType(2), FieldKind::Integer);
    }

    void escapesAndDates() {
        auto t = TSQLTableJSON::Parse(QByteArray(escapesAndDatesJson()));
        QVERIFY(t);
        QCOMPARE(t->RowCount(), 2);
        QCOMPARE(t->GetString(1, 0), QStringLiteral("vé\"q"));
        QCOMPARE(t->GetString(1, 1), QString::fromUtf8("\xF0\x9F\x98\x80x"));
        QCOMPARE(t->GetString(1, 2), QStringLiteral("line1\r\nline2"));
        QCOMPARE(t->GetString(1, 3), QStringLiteral("Tab\tBack\\slash"));
        QCOMPARE(t->GetString(1, 4), QStringLiteral("/"));
        QCOMPARE(t->GetDateTime(2, 0), iso("2024-03-01T10:30:15"));
        QCOMPARE(t->GetDateTime(2, 1), TDateTime());
        QCOMPARE(t->GetDateTime(2, 2).time(), QTime(10, 30));
        QCOMPARE(t->GetDateTime(2, 3).time(), QTime(4, 5, 6, 789));
        QCOMPARE(t->GetDateTime(2, 4), iso("2021-02-03T04:05:06"));
        QCOMPARE(t->GetDateTime(1, 0), TDateTime()); // not a date
    }

    void blanksBetweenTokens() {
        auto t = TSQLTableJSON::Parse(spacedJson());
        QVERIFY(t);
        QCOMPARE(t->RowCount(), 2);
        QCOMPARE(t->GetString(0, 1), QStringLiteral("b"));
        QCOMPARE(t->GetString(1, 1), QStringLiteral("x y"));
        QCOMPARE(t->GetAsInteger(2, 0), 2);
        QVERIFY(t->IsNull(2, 1));
    }

    void recordsFromAnswers() {
        // A single record object (trace 32) with NULL columns; the ID under either name.
        TSQLOptions o;
        auto one = TSQLTableJSON::Parse(answer({}, QStringLiteral("32-probe-get-null-fields")));
        QVERIFY(one);
        QVERIFY(RecordJson::Read(*one, 1, o));
        QCOMPARE(o.ID, 100);
        QCOMPARE(o.MO, 0);
        QCOMPARE(o.Name, QString());
        QCOMPARE(o.Value, QStringLiteral("vé\"q"));
        auto rowId = TSQLTableJSON::Parse(rowIdJson());
        QVERIFY(rowId && RecordJson::Read(*rowId, 1, o));
        QCOMPARE(o.ID, 6);
        QVERIFY(!RecordJson::Read(*rowId, 2, o));
        auto empty = TSQLTableJSON::Parse(answer({}, QStringLiteral("11-manyadd")));
        QVERIFY(empty);
        QCOMPARE(empty->RowCount(), 0);
        QCOMPARE(empty->FieldIndex(u"id"), 0);
        auto none = TSQLTableJSON::Parse("[]");
        QVERIFY(none);
        QCOMPARE(none->FieldCount(), 0);
    }

    void malformedAnswers_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("Bad Request");
        QTest::newRow("ragged rows") << QByteArray(raggedRowsJson());
        QTest::newRow("short later row") << QByteArray(shortLaterRowJson());
        QTest::newRow("values do not fill") << QByteArray(valuesDoNotFillJson());
        QTest::newRow("rowCount lies") << QByteArray(rowCountLiesJson());
        QTest::newRow("nested value") << QByteArray(nestedValueJson());
        QTest::newRow("array of numbers") << QByteArray("[1,2]");
        QTest::newRow("empty object") << QByteArray("{}");
        QTest::newRow("truncated") << QByteArray(truncatedJson());
        QTest::newRow("batch answer") << QByteArray("[2,3,4,200]");
    }
    void malformedAnswers() {
        QFETCH(QByteArray, json);
        QString err;
        QVERIFY(!TSQLTableJSON::Parse(json, &err));
        QVERIFY(err.startsWith(QLatin1String("malformed result table")));
    }

    // The framework's own renderings (inline-parameter-forms.txt) are the oracle.
    void inlineParameters() {
        QFile f(TraceDir() + QStringLiteral("/inline-parameter-forms.txt"));
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
        QHash<QString, QString> expected;
        for (const QByteArray& line : f.readAll().split('\n')) {
            const qsizetype bar = line.indexOf(" | ");
            if (bar > 0)
                expected.insert(QString::fromUtf8(line.left(bar)).trimmed(),
                                QString::fromUtf8(line.mid(bar + 3)));
        }
        const TDateTime moment = TDateTime::fromDateAndTime(QDate(2024, 3, 1), QTime(10, 30, 15, 250));
        const struct {
            const char* label;
            SQLValue value;
        } cases[] = {
            {"integer 123", 123},
            {"integer -5", -5},
            {"Int64 2^40", qint64(1) << 40},
            {"double 0.5", 0.5},
            {"double 1/3", 1.0 / 3},
            {"double 1e20", 1e20},
            {"double 1e-7", 1e-7},
            {"double 2.0", 2.0},
            {"boolean true", true},
            {"string O'Hara \"q\"", "O'Hara \"q\""},
            {"empty string", ""},
            {"UTF-8 string", QStringLiteral("А")},
            {"string with :( ): inside", "a:(b):c"},
            {"DateToSQL(2024-03-01)", SQLValue::DateToSQL(iso("2024-03-01"))},
            {"DateTimeToSQL(10:30:15)", SQLValue::DateTimeToSQL(iso("2024-03-01T10:30:15"))},
            {"DateTimeToSQL(.250,WithMS)", SQLValue::DateTimeToSQL(moment, true)},
            {"DateToSQL(0)", SQLValue::DateToSQL(TDateTime())},
        };
        for (const auto& c : cases) {
            const QString label = QString::fromUtf8(c.label);
            QVERIFY2(expected.contains(label), c.label);
            QCOMPARE(FormatUTF8(QStringLiteral("x=?"), {}, {c.value}), expected.value(label));
        }
        QCOMPARE(FormatUTF8(QStringLiteral("% = ?"), {"Fam"}, {"a"}),
                 expected.value(QStringLiteral("% and ? mixed")));
        // More markers than values stay as they are.
        QCOMPARE(FormatUTF8(QStringLiteral("a=? and b=?"), {}, {1}), QStringLiteral("a=:(1): and b=?"));
        QCOMPARE(FormatUTF8(QStringLiteral("x=?"), {}, {SQLValue()}), QStringLiteral("x=:(null):"));
    }

    void sqlFromSelectWhere() {
        QCOMPARE(SQLFromSelectWhere("MO", "ID,Name", ""), QStringLiteral("SELECT ID,Name FROM MO"));
        QCOMPARE(SQLFromSelectWhere("MO", "ID", "Name=:('a'):"),
                 QStringLiteral("SELECT ID FROM MO WHERE Name=:('a'):"));
        QCOMPARE(SQLFromSelectWhere("MO", "ID", "order by Name"),
                 QStringLiteral("SELECT ID FROM MO order by Name"));
        QCOMPARE(
            RecordJson::SimpleFieldsCSV<TSQLRecs>(false),
            QStringLiteral(
                "Created,Modified,SS,Polis,Fam,Im,Ot,Sex,Dr,Region,Locality,Street,House,Flat,MO,DateMO,"
                "VrachMO,DSPred,Podtv,ObslRG,ObslUzi,ObslFGDS,ObslKalon,ObslFLG,CommentMO,DateKOD,VrachKOD,"
                "DSOkon,Naprav,Stad,CommentKOD,MOCreator,DateKODOkon,LechHar,LechMesto,LechMetod,Rekomend,"
                "DateLSLastNazn,DateLSLastVipis,Status"));
        QCOMPARE(RecordJson::SimpleFieldsCSV<TSQLUser>(true),
                 QStringLiteral(
                     "ID,LogonName,DisplayName,PasswordHashHexa,GroupRights,MO,Role,MOReadOnly,DateB,DateE"));
    }

    void recordJsonForms() {
        TSQLMO mo;
        mo.Name = QStringLiteral("x");
        mo.DateB = TDateTime::fromDateAndTime(QDate(2024, 3, 1), QTime(10, 30, 15, 250)); // ms are dropped
        QCOMPARE(RecordJson::Write(mo, RecordJson::Mode::AddWithID), QByteArray(moWithIdJson()));
        mo.DateB = iso("T10:30:00");
        QCOMPARE(RecordJson::Write(mo, RecordJson::Mode::Add), QByteArray(moTimeOnlyJson()));
        TSQLUser u; // the blob never travels
        u.LogonName = QStringLiteral("A\x01");
        u.Data = "blob";
        QCOMPARE(RecordJson::Write(u, RecordJson::Mode::UpdateFields, {QStringLiteral("logonname")}),
                 QByteArray(userLogonNameJson()));
        QVERIFY(!RecordJson::Write(u, RecordJson::Mode::Add).contains("Data"));
    }

    void batchWithoutTable() {
        TSQLRestBatch b(nullptr, QString());
        TSQLMO mo;
        mo.Name = QStringLiteral("B1");
        QCOMPARE(b.Add(mo), 0);
        QCOMPARE(b.Delete(QStringLiteral("MO"), 999), 1);
        mo.ID = 2;
        QCOMPARE(b.Update(mo), 2);
        QCOMPARE(b.Url("root"), QByteArray("root/Batch"));
        QCOMPARE(b.Body(), QByteArray(batchWithoutTableBody()));
        TSQLRestBatch recs(nullptr, QStringLiteral("Recs"), 100);
        QCOMPARE(recs.Add(mo), -1); // another table's record does not fit
        QCOMPARE(recs.Body(), QByteArray(emptyRecsBatchBody()));
    }

    void csvText_data() {
        QTest::addColumn<QByteArray>("bytes");
        const QString text = QStringLiteral("Код;Описание\r\nC00;Рак \"губы\"");
        QByteArray le("\xFF\xFE", 2), be("\xFE\xFF", 2);
        for (const QChar c : text) {
            le += char(c.unicode() & 0xFF);
            le += char(c.unicode() >> 8);
            be += char(c.unicode() >> 8);
            be += char(c.unicode() & 0xFF);
        }
        QTest::newRow("UTF-8 with BOM") << "\xEF\xBB\xBF" + text.toUtf8();
        QTest::newRow("UTF-8 without BOM") << text.toUtf8();
        QTest::newRow("UTF-16 LE") << le;
        QTest::newRow("UTF-16 BE") << be;
        QTest::newRow("Windows-1251") << QByteArray(
            "\xCA\xEE\xE4;\xCE\xEF\xE8\xF1\xE0\xED\xE8\xE5\r\nC00;\xD0\xE0\xEA \"\xE3\xF3\xE1\xFB\"");
    }
    void csvText() {
        QFETCH(QByteArray, bytes);
        QCOMPARE(DecodeCSVText(bytes), QStringLiteral("Код;Описание\r\nC00;Рак \"губы\""));
    }

    void csvLines() {
        const auto lines = ReadCSVLines(QStringLiteral("h1;h2\r\na;b\nc;\"d;e\"\rf\r\n"));
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[1], (QStringList{"a", "b"}));
        QCOMPARE(lines[2], (QStringList{"c", "\"d", "e\""})); // no quoting: ';' always separates
        QCOMPARE(lines[3], QStringList{"f"});
        QCOMPARE(ReadCSVLines(QStringLiteral("only header")).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestOrmUnits)
#include "test_orm_units.moc"
