#pragma once
// The patient information page's text: who the patient is, where they were referred from and by
// whom, the diagnoses, what the dispensary recorded, the treatment's result and every drug line.
#include <QString>
#include <vector>

#include "model/DateTime.h"
#include "model/uData.h"
#include "register/RecordCard.h"

struct DrugLineInfo {
    TDateTime dateNazn, dateOkon, dateVipis;
    QString drug, dosage, comment;
    qint64 count = 0;
};

// What the text is made of, read for the record of the list's current row.
struct PatientInfo {
    TSQLRecs rec;
    QString organisation; // the record's MO name
    QString vrachMO, vrachKOD;
    CardDiagnoses diagnoses;
    QString podtv, naprav;
    std::vector<DrugLineInfo> lines; // in the server's order
};

// The page's text as HTML: headed sections, a line per fact, "—" for what is not recorded,
// every text escaped.
QString PatientInfoHtml(const PatientInfo& info);
