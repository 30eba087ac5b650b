#pragma once
// The register's own tables.
#include <vector>

#include "Record.h"

struct TSQLOptions : TSQLRecord {
    static constexpr const char* TableName = "Options";
    qint64 MO = 0; // 0 = global option
    QString Name;
    QString Value;
    static const std::vector<FieldInfo<TSQLOptions>>& fields();
};

struct TSQLRecordWithModTime : TSQLRecord {
    qint64 Created = 0;  // time-log
    qint64 Modified = 0; // time-log
};

struct TSQLPerson : TSQLRecordWithModTime {
    QString SS, Polis, Fam, Im, Ot, Sex;
    TDateTime Dr;
    QString Region, Locality, Street, House, Flat;
};

struct TSQLRecs : TSQLPerson {
    static constexpr const char* TableName = "Recs";
    qint64 MO = 0;
    TDateTime DateMO;
    qint64 VrachMO = 0;
    qint64 DSPred = 0;
    qint64 Podtv = 0;
    TDateTime ObslRG, ObslUzi, ObslFGDS, ObslKalon, ObslFLG;
    QString CommentMO;
    TDateTime DateKOD;
    qint64 VrachKOD = 0;
    qint64 DSOkon = 0;
    qint64 Naprav = 0;
    QString Stad;
    QString CommentKOD;
    qint64 MOCreator = 0;
    TDateTime DateKODOkon;
    qint64 LechHar = 0;   // index into LechHarList(), see uClientAppConst.h
    qint64 LechMesto = 0; // index into LechMestoList()
    qint64 LechMetod = 0; // index into LechMetodList()
    QString Rekomend;
    TDateTime DateLSLastNazn;
    TDateTime DateLSLastVipis;
    qint64 Status = 0;
    static const std::vector<FieldInfo<TSQLRecs>>& fields();
};

struct TSQLDiagnose : TSQLRecord {
    static constexpr const char* TableName = "Diagnose";
    QString Code;
    QString Desc;
    static const std::vector<FieldInfo<TSQLDiagnose>>& fields();
};

struct TSQLVrach : TSQLRecord {
    static constexpr const char* TableName = "Vrach";
    qint64 MO = 0;
    QString Fam, Im, Ot, Spec;
    static const std::vector<FieldInfo<TSQLVrach>>& fields();
};

struct TSQLPodtv : TSQLRecord {
    static constexpr const char* TableName = "Podtv";
    QString Name;
    static const std::vector<FieldInfo<TSQLPodtv>>& fields();
};

struct TSQLNaprav : TSQLRecord {
    static constexpr const char* TableName = "Naprav";
    QString Name;
    static const std::vector<FieldInfo<TSQLNaprav>>& fields();
};

struct TSQLLS : TSQLRecord {
    static constexpr const char* TableName = "LS";
    QString Name;
    QString Form;
    TDateTime DateB, DateE;
    static const std::vector<FieldInfo<TSQLLS>>& fields();
};

struct TSQLLSDoz : TSQLRecord {
    static constexpr const char* TableName = "LSDoz";
    QString Form;
    QString Doz;
    static const std::vector<FieldInfo<TSQLLSDoz>>& fields();
};

// A drug line: the pivot between a register record (Source) and a drug (Dest).
struct TSQLRecsLS : TSQLRecord {
    static constexpr const char* TableName = "RecsLS";
    qint64 Source = 0;
    qint64 Dest = 0;
    TDateTime DateNazn;
    TDateTime DateOkon;
    qint64 Count = 0;
    QString Doz;
    TDateTime DateVipis;
    QString Comment;
    bool isIssue() const { return DateVipis.isSet(); }
    static const std::vector<FieldInfo<TSQLRecsLS>>& fields();
};
