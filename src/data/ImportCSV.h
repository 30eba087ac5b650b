#pragma once
// Seeding a new server with reference data and accounts from the CSV files of the data folder.
// A file that cannot be read in full (missing, short line, bad date or number) stops with a
// message naming the file, the line and the field, and nothing of that file is sent.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include "model/Result.h"

class TSQLHttpClient;

// BOM first (UTF-8, UTF-16 LE/BE); otherwise valid UTF-8, else Windows-1251.
QString DecodeCSVText(const QByteArray& bytes);
// Lines split at CR LF, LF or CR, fields at ';' (no quoting).
QList<QStringList> ReadCSVLines(const QString& text);

struct ImportCount {
    int added = 0;
    int updated = 0;
    QStringList skipped; // lines left out, each named (accounts that exist already)
};

// One table file (T = TSQLMO, TSQLDiagnose, TSQLLS, TSQLLSDoz, TSQLPodtv, TSQLNaprav): field i
// fills column i, upper-cased; the row whose key column equals the first field (as stored,
// that is upper-cased) is updated, otherwise a row is added. LSDoz rows are identified by the
// pair (Form, Doz).
template <class T>
Result<ImportCount> ImportTableCSV(TSQLHttpClient& client, const QString& fileName, const QString& keyColumn,
                                   bool stripQuotes, int rowsPerTransaction);
// Accounts: DisplayName; LogonName; password; GroupRights; MO; Role. A logon name the server
// has already (compared as the server compares them, ASCII letters without case), or one
// repeated in the file, is skipped: an existing account, its password included, is never
// changed from the file.
Result<ImportCount> ImportLoginsCSV(TSQLHttpClient& client, const QString& fileName);
// The seeding run: logins.csv, MO.csv, MKB10.csv, ls.csv, doz.csv, podtv.csv, naprav.csv from
// dataDir (with trailing separator). Every file is tried; the messages of the files that
// failed are joined in the error. progress gets one line per file. When the answer to a file's
// batch is lost, its error says how many of the file's new rows the server holds since.
Result<void> SeedReferenceData(TSQLHttpClient& client, const QString& dataDir,
                               QStringList* progress = nullptr);
