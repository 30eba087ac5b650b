/*
 * Loads semicolon-separated reference files and user accounts into the server's tables. A file's
 * bytes are decoded, cut into lines of fields and turned into typed records; one query then
 * fetches the rows already stored, and one batch carries the changes. Parsing finishes before
 * anything is sent, so a malformed line leaves the server untouched by that file. Reference rows
 * that exist are updated, while accounts that exist are skipped. SeedReferenceData runs the files
 * one after another and gathers their errors instead of stopping at the first.
 */
#include "ImportCSV.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <QStringDecoder>

#include "data/orm/RestClient.h"
#include "model/Model.h"
#include "platform/uFormats.h"

namespace {

// Windows-1251, bytes 0x80-0xFF (0x98 is unassigned).
const char16_t kCp1251[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410,
    0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A,
    0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444,
    0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F};

QString fromCp1251(const QByteArray& bytes) {
    QString s;
    s.reserve(bytes.size());
    for (const char c : bytes) {
        // char may be signed, and then a byte such as 0xC0 would be negative; as uchar it is 192
        // and picks table entry 64.
        const uchar u = uchar(c);
        s += u < 0x80 ? QChar(u) : QChar(kCp1251[u - 0x80]);
    }
    return s;
}

QString fileError(const QString& path, const QString& why) {
    return QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(), why);
}

QString lineError(const QString& path, int line, const QString& field, const QString& why) {
    return QStringLiteral("%1, line %2, field %3: %4")
        .arg(QFileInfo(path).fileName())
        .arg(line)
        .arg(field, why);
}

// An unreadable file is an error; an empty one succeeds with no lines, which the importers treat
// as nothing to add.
Result<QList<QStringList>> readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return Error{fileError(path, QStringLiteral("cannot be read: ") + f.errorString())};
    return ReadCSVLines(DecodeCSVText(f.readAll()));
}

// The length test keeps a lone quote, which both starts and ends with one, from being cut. One
// outer pair goes; quotes inside stay.
QString stripQuotes(const QString& s) {
    return s.size() >= 2 && s.startsWith(u'"') && s.endsWith(u'"') ? s.mid(1, s.size() - 2) : s;
}

// The batch's answer was lost: it may have been applied in full, in part (a transaction per
// group of rows) or not at all. Sending it again could store the rows twice, so the server is
// asked instead what it holds now.
QString unknownOutcome(TSQLHttpClient& client, const QString& table, qint64 rowsBefore,
                       const ImportCount& count) {
    // Copied before the COUNT query, because that request may replace the message the client
    // holds.
    QString text = client.LastErrorMessage();
    auto now = client.ExecuteList(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table));
    if (!now || now->RowCount() < 1)
        return text + QStringLiteral("; the server could not be asked how many rows it has committed: %1")
                          .arg(client.LastErrorMessage());
    // With 500 rows before the batch and 620 now, 120 count as committed. Rows deleted meanwhile
    // could make the difference negative, so it stops at 0.
    const qint64 committed = std::max<qint64>(0, now->GetAsInteger(1, 0) - rowsBefore);
    text += QStringLiteral("; the server has committed %1 of the %2 rows this file adds")
                .arg(committed)
                .arg(count.added);
    // An update leaves the number of rows as it was, so the count above says nothing about it.
    if (count.updated)
        text += QStringLiteral(" (whether its %1 updates were applied cannot be told)").arg(count.updated);
    return text + QStringLiteral("; seeding again adds only the missing rows");
}

// Gives an empty string on success and the finished message otherwise. rowsBefore must be the
// table's row count from before the batch, since unknownOutcome subtracts it.
QString sendBatch(TSQLHttpClient& client, TSQLRestBatch& batch, const QString& path, ImportCount& count,
                  qint64 rowsBefore) {
    std::vector<qint64> results;
    const int status = client.BatchSend(batch, results);
    // Tested before the plain refusal: a lost answer also has a status other than 200 and would
    // otherwise be reported as rows refused.
    if (status != 200 && client.LastOutcomeUnknown())
        return fileError(path, unknownOutcome(client, batch.Table(), rowsBefore, count));
    if (status != 200)
        return fileError(path,
                         QStringLiteral("the server refused the rows: %1").arg(client.LastErrorMessage()));
    // A batch answered with 200 can still hold refused rows, each marked by a 0: results of 14, 0,
    // 15 report 1 refused row.
    const auto failed = std::count(results.begin(), results.end(), 0);
    if (failed) {
        count.added -= int(failed);
        return fileError(path, QStringLiteral("the server refused %1 of the rows").arg(failed));
    }
    return {};
}

// The server compares logon names as the framework's text columns do: ASCII letters without
// case, every other character as it is.
QString logonKey(const QString& name) {
    // QLocale's toUpper would fold Cyrillic too, so "Иванов" and "ИВАНОВ" would share a key
    // although the server keeps them apart. Here "ivan" becomes "IVAN" and Cyrillic stays as
    // typed.
    QString k = name;
    for (QChar& c : k)
        if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - u'a' + u'A');
    return k;
}

// True for TSQLLSDoz, whose rows are told apart by Form and Doz together: the same Doz under two
// forms makes two rows.
template <class T> constexpr bool kIdentifiedByPair = std::is_same_v<T, TSQLLSDoz>;

} // namespace

// A byte order mark decides at once; without one, strict UTF-8 is tried and then Windows-1251.
// That order matters: the Windows-1251 conversion never fails, so tried earlier it would turn
// valid UTF-8 Cyrillic into wrong letters.
QString DecodeCSVText(const QByteArray& bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE")) {
        QStringDecoder d(QStringConverter::Utf16LE);
        return d(bytes.mid(2));
    }
    if (bytes.startsWith("\xFE\xFF")) {
        QStringDecoder d(QStringConverter::Utf16BE);
        return d(bytes.mid(2));
    }
    // Stateless makes a sequence cut off at the end of the bytes count as an error, instead of
    // being held back for a next call.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8(bytes);
    if (!utf8.hasError()) return text;
    return fromCp1251(bytes);
}

// A line ends at \r\n, \n or a lone \r. Quotes have no meaning here: a semicolon inside them still
// separates fields. Blank lines in the middle stay as one empty field, so that index plus 1
// remains the line number in the file.
QList<QStringList> ReadCSVLines(const QString& text) {
    QList<QStringList> lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    // i runs one past the last character so that a last line without a break is stored too.
    // "a;b\r\nc" has n = 6: [a, b] is stored at i = 3, the \n is stepped over, and [c] is stored
    // at i = 6.
    for (qsizetype i = 0; i <= n; ++i) {
        if (i < n && text[i] != u'\r' && text[i] != u'\n') continue;
        lines.push_back(text.mid(start, i - start).split(u';'));
        if (i + 1 < n && text[i] == u'\r' && text[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    // A final line break leaves nothing after it.
    if (!lines.isEmpty() && lines.last().size() == 1 && lines.last().first().isEmpty()) lines.removeLast();
    return lines;
}

template <class T>
Result<ImportCount> ImportTableCSV(TSQLHttpClient& client, const QString& fileName, const QString& keyColumn,
                                   bool strip, int rowsPerTransaction) {
    const auto read = readFile(fileName);
    if (!read) return Error{read.error()};
    const QList<QStringList>& lines = read.value();
    // Cells are matched to fields by position and the header is not compared, so a file's columns
    // must stand in the order of T::fields().
    const auto& fields = T::fields();
    const int columns = int(fields.size());
    const QLocale locale;

    // Every line is read and checked before anything is sent.
    std::vector<T> records;
    // Index 0 is the header, so lines[ln] is line ln + 1 of the file, the number given in errors.
    for (int ln = 1; ln < lines.size(); ++ln) {
        const QStringList& f = lines[ln];
        if (f.size() == 1 && f[0].trimmed().isEmpty()) continue; // blank line
        if (f.size() < columns)
            return Error{
                // f.size() is also the index of the first absent field: with 2 fields where 4 are
                // expected, fields[2] names the third column. Surplus fields are ignored.
                lineError(fileName, ln + 1, QString::fromLatin1(fields[size_t(f.size())].name),
                          QStringLiteral("missing (%1 fields, %2 expected)").arg(f.size()).arg(columns))};
        T rec;
        for (int i = 0; i < columns; ++i) {
            QString value = locale.toUpper(f[i]);
            // Nothing is trimmed before this, so a quoted value followed by a space keeps its
            // quotes.
            if (strip) value = stripQuotes(value);
            const auto& info = fields[size_t(i)];
            QString error;
            // info.member is a variant of member pointers; visit passes on the one this field
            // holds, and its type selects the branch at compile time. Text keeps its outer spaces,
            // dates and numbers are trimmed first.
            std::visit(
                [&](auto member) {
                    using M = std::remove_cvref_t<decltype(rec.*member)>;
                    if constexpr (std::is_same_v<M, QString>) {
                        rec.*member = value;
                    } else if constexpr (std::is_same_v<M, TDateTime>) {
                        // ls.csv carries dates as a person types them; other files ISO-8601.
                        const auto d = std::is_same_v<T, TSQLLS> ? ParseDateTime(value.trimmed())
                                                                 : TDateTime::fromIso(value.trimmed());
                        if (d)
                            rec.*member = *d;
                        else
                            error = QStringLiteral("\"%1\" is not a date").arg(f[i]);
                    } else if constexpr (std::is_same_v<M, qint64>) {
                        bool ok = false;
                        // toLongLong gives 0 on failure as well, so ok is what tells a real 0 from
                        // an empty or wrong cell.
                        rec.*member = value.trimmed().toLongLong(&ok);
                        if (!ok) error = QStringLiteral("\"%1\" is not a number").arg(f[i]);
                    }
                },
                info.member);
            if (!error.isEmpty())
                return Error{lineError(fileName, ln + 1, QString::fromLatin1(info.name), error)};
        }
        records.push_back(std::move(rec));
    }
    ImportCount count;
    // A file with just a header ends here, without a request to the server.
    if (records.empty()) return count;

    // The rows already stored, keyed as they are stored (upper-cased): one query for the file.
    const QString table = QString::fromLatin1(T::TableName);
    const QString key = kIdentifiedByPair<T> ? QStringLiteral("Form,Doz") : keyColumn;
    auto existing = client.ExecuteList(QStringLiteral("SELECT ID,%1 FROM %2").arg(key, table));
    if (!existing)
        return Error{fileError(
            fileName, QStringLiteral("cannot read table %1: %2").arg(table, client.LastErrorMessage()))};
    QHash<QString, qint64> ids;
    // Keys compare as the import stores them, upper-cased, so a key typed in lower case finds
    // its row instead of adding another on every run.
    for (int r = existing->RowCount(); r >= 1; --r) { // the first row of a key wins
        QString k = locale.toUpper(existing->GetString(r, 1));
        // The zero character keeps the parts apart: without it "AB" with "C" and "A" with "BC"
        // would be one key. The key of each record below must be built the same way.
        if (kIdentifiedByPair<T>) k += QChar(0) + locale.toUpper(existing->GetString(r, 2));
        // insert replaces an earlier entry, hence the countdown: a key found in rows 2 and 7 is
        // set from row 7 first and then from row 2, which stays.
        ids.insert(k, existing->GetAsInteger(r, 0));
    }
    // indexOf gives -1 for a column it does not find, and max turns that into field 0.
    const int keyField = kIdentifiedByPair<T> ? 0 : std::max(0, DescribeTable<T>().indexOf(keyColumn));

    TSQLRestBatch batch(&client, table, rowsPerTransaction);
    for (T& rec : records) {
        QString k;
        std::visit(
            [&](auto member) {
                using M = std::remove_cvref_t<decltype(rec.*member)>;
                if constexpr (std::is_same_v<M, QString>) k = rec.*member;
            },
            fields[size_t(keyField)].member);
        if constexpr (kIdentifiedByPair<T>) k = rec.Form + QChar(0) + rec.Doz;
        // value gives 0 for a key that is not in the hash, so 0 means no stored row and the record
        // is added.
        const qint64 id = ids.value(k);
        if (id) {
            rec.ID = id;
            batch.Update(rec);
            ++count.updated;
        } else {
            batch.Add(rec);
            ++count.added;
        }
    }
    const QString error = sendBatch(client, batch, fileName, count, existing->RowCount());
    if (!error.isEmpty()) return Error{error};
    return count;
}

// The template's body is in this source file, so other sources can link to it just for the types
// instantiated here; a new table type needs its own line.
template Result<ImportCount> ImportTableCSV<TSQLMO>(TSQLHttpClient&, const QString&, const QString&, bool,
                                                    int);
template Result<ImportCount> ImportTableCSV<TSQLDiagnose>(TSQLHttpClient&, const QString&, const QString&,
                                                          bool, int);
template Result<ImportCount> ImportTableCSV<TSQLLS>(TSQLHttpClient&, const QString&, const QString&, bool,
                                                    int);
template Result<ImportCount> ImportTableCSV<TSQLLSDoz>(TSQLHttpClient&, const QString&, const QString&, bool,
                                                       int);
template Result<ImportCount> ImportTableCSV<TSQLPodtv>(TSQLHttpClient&, const QString&, const QString&, bool,
                                                       int);
template Result<ImportCount> ImportTableCSV<TSQLNaprav>(TSQLHttpClient&, const QString&, const QString&, bool,
                                                        int);

// Unlike the reference tables, names and passwords are taken as typed, neither upper-cased nor
// trimmed. As there, the first line is a header and one bad line rejects the whole file.
Result<ImportCount> ImportLoginsCSV(TSQLHttpClient& client, const QString& fileName) {
    const auto read = readFile(fileName);
    if (!read) return Error{read.error()};
    const QList<QStringList>& lines = read.value();
    static const char* const names[] = {"DisplayName", "LogonName", "password", "GroupRights", "MO", "Role"};
    std::vector<TSQLUser> users;
    for (int ln = 1; ln < lines.size(); ++ln) {
        const QStringList& f = lines[ln];
        if (f.size() == 1 && f[0].trimmed().isEmpty()) continue;
        if (f.size() < 6)
            return Error{lineError(fileName, ln + 1, QString::fromLatin1(names[f.size()]),
                                   QStringLiteral("missing (%1 fields, 6 expected)").arg(f.size()))};
        TSQLUser u;
        u.DisplayName = f[0];
        u.LogonName = f[1];
        u.SetPasswordPlain(f[2]);
        // The pointers follow the column order, so cell f[3 + i], title names[3 + i] and
        // numbers[i] belong together. They point into u and must not be used after it is moved
        // into the list.
        qint64* numbers[] = {&u.GroupRights, &u.MO, &u.Role};
        for (int i = 0; i < 3; ++i) {
            bool ok = false;
            *numbers[i] = f[3 + i].trimmed().toLongLong(&ok);
            if (!ok)
                return Error{lineError(fileName, ln + 1, QString::fromLatin1(names[3 + i]),
                                       QStringLiteral("\"%1\" is not a number").arg(f[3 + i]))};
        }
        u.MOReadOnly = 0;
        u.DateB = TDateTime::fromDate(QDate(2014, 1, 1));
        users.push_back(std::move(u));
    }
    ImportCount count;
    if (users.empty()) return count;
    // LogonName is unique on the server: a name it has already would make it refuse the
    // whole batch, so the stored names are looked up first, like the keys of the other files.
    auto existing = client.ExecuteList(QStringLiteral("SELECT ID,LogonName FROM User"));
    if (!existing)
        return Error{
            fileError(fileName, QStringLiteral("cannot read table User: %1").arg(client.LastErrorMessage()))};
    QSet<QString> taken;
    for (int r = 1; r <= existing->RowCount(); ++r)
        taken.insert(logonKey(existing->GetString(r, 1)));
    TSQLRestBatch batch(&client, QStringLiteral("User"), 1000);
    for (TSQLUser& u : users) {
        // A stored account is never updated, so seeding again leaves its password and rights
        // alone. count.skipped also receives names repeated within the file.
        if (taken.contains(logonKey(u.LogonName))) {
            count.skipped << u.LogonName;
            continue;
        }
        taken.insert(logonKey(u.LogonName)); // a name twice in the file: the first line wins
        batch.Add(u);
        ++count.added;
    }
    const QString error = sendBatch(client, batch, fileName, count, existing->RowCount());
    if (!error.isEmpty()) return Error{error};
    return count;
}

// Files imported before or after a failing one keep their rows; the result is an error if at least
// one failed. progress may be null.
Result<void> SeedReferenceData(TSQLHttpClient& client, const QString& dataDir, QStringList* progress) {
    QStringList errors;
    auto report = [&](const QString& file, const Result<ImportCount>& r) {
        if (!r) {
            errors << r.error();
            if (progress) *progress << r.error();
        } else if (progress) {
            QString line = QStringLiteral("%1: %2 added, %3 updated").arg(file).arg(r->added).arg(r->updated);
            if (!r->skipped.isEmpty()) {
                // With 23 skipped names the line gives the number 23, the first 20 names and "and
                // 3 more".
                constexpr qsizetype kNamed = 20;
                QStringList named = r->skipped.mid(0, kNamed);
                if (r->skipped.size() > kNamed)
                    named << QStringLiteral("and %1 more").arg(r->skipped.size() - kNamed);
                line += QStringLiteral(", %1 skipped (exist already: %2)")
                            .arg(r->skipped.size())
                            .arg(named.join(u", "));
            }
            *progress << line;
        }
    };
    // The parts are simply joined, so dataDir must end with a separator: "data" would give
    // "datalogins.csv".
    const auto path = [&](const char* f) { return dataDir + QLatin1String(f); };
    report(QStringLiteral("logins.csv"), ImportLoginsCSV(client, path("logins.csv")));
    report(QStringLiteral("MO.csv"),
           ImportTableCSV<TSQLMO>(client, path("MO.csv"), QStringLiteral("Name"), false, 100));
    report(QStringLiteral("MKB10.csv"),
           ImportTableCSV<TSQLDiagnose>(client, path("MKB10.csv"), QStringLiteral("Code"), false, 100));
    report(QStringLiteral("ls.csv"),
           ImportTableCSV<TSQLLS>(client, path("ls.csv"), QStringLiteral("Name"), false, 100));
    // The key column named here has no effect, because this table is matched by Form and Doz.
    report(QStringLiteral("doz.csv"),
           ImportTableCSV<TSQLLSDoz>(client, path("doz.csv"), QStringLiteral("Doz"), false, 100));
    report(QStringLiteral("podtv.csv"),
           ImportTableCSV<TSQLPodtv>(client, path("podtv.csv"), QStringLiteral("Name"), false, 100));
    report(QStringLiteral("naprav.csv"),
           ImportTableCSV<TSQLNaprav>(client, path("naprav.csv"), QStringLiteral("Name"), false, 100));
    if (!errors.isEmpty()) return Error{errors.join(QStringLiteral("; "))};
    return {};
}
