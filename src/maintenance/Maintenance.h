#pragma once
// The administrator's one-time maintenance runs without the window: doctor positions turned
// into doctor IDs, the deployment's correction statements, and the doctors seeding list. The
// window opens the privileged connection and hands it in.
#include <QString>
#include <vector>

#include "model/Result.h"
#include "model/uClientAppConst.h"

class TSQLHttpClient;

// ---- doctor positions to IDs

// The two doctor references of a register record.
struct DoctorRefs {
    qint64 vrachMO = 0, vrachKOD = 0;
    friend bool operator==(const DoctorRefs&, const DoctorRefs&) = default;
};
// A stored position p in 1..n names the p-th doctor of its list (IDs in list order); any other
// value stays. Each reference is compared once, with the value it had before the conversion.
DoctorRefs ConvertDoctorPositions(DoctorRefs stored, const std::vector<qint64>& doctorsOfMO,
                                  const std::vector<qint64>& dispensaryDoctors);
// The doctor IDs of an organisation in position order (family name, given name, patronymic).
QString DoctorPositionsSQL(qint64 mo);

struct PositionsRun {
    int records = 0;   // register records stepped through
    int converted = 0; // records written back
};
// Every register record, converted and written back when a reference changed. Stops at the
// first failure, its error telling how many records were written before it.
Result<PositionsRun> ConvertDoctorPositionsOnServer(TSQLHttpClient& client);

// ---- correction statements

struct CorrectionStatement {
    int line = 0; // 1-based line of the file
    QString sql;
    friend bool operator==(const CorrectionStatement&, const CorrectionStatement&) = default;
};
// One statement per line; blank lines and lines starting with "--" (after blanks) are skipped.
std::vector<CorrectionStatement> ParseCorrections(const QString& text);

struct CorrectionsFile {
    bool exists = false;
    std::vector<CorrectionStatement> statements;
};
// A missing file is no error (nothing to correct); an unreadable one is.
Result<CorrectionsFile> ReadCorrectionsFile(const QString& path);
// Runs the statements in order; the count that ran. The first one the server refuses stops the
// run, its error naming the line and how many ran before.
Result<int> RunCorrections(TSQLHttpClient& client, const std::vector<CorrectionStatement>& statements);

// ---- doctors seeding

struct DoctorSeedRow {
    int line = 0;
    qint64 mo = 0;
    QString fam, im, ot, spec;
};
// doctors.csv: a heading line, then MO;Fam;Im;Ot;Spec, as the other seed files (';' between
// fields, no quoting, BOM / UTF-8 / Windows-1251). Texts are upper-cased and trimmed, as the
// directory page stores them; blank lines are skipped. Every line is checked before anything
// is sent: a short line or an organisation that is not a positive number names file, line
// and field.
Result<std::vector<DoctorSeedRow>> ParseDoctorsCSV(const QString& text, const QString& fileName);
Result<std::vector<DoctorSeedRow>> ReadDoctorsCSV(const QString& path);

struct SeedCount {
    int added = 0;
    int present = 0; // identical doctor stored already
};
// AddDoctorIfAbsent for each row in order. The first failure stops, its error naming the line
// and the counts so far; running it again adds only what is missing.
Result<SeedCount> SeedDoctors(TSQLHttpClient& client, const std::vector<DoctorSeedRow>& rows);
