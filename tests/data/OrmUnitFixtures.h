/*
 * Returns small JSON texts, one per function: escapes and date strings, rows with unequal keys,
 * compact objects whose counts disagree with their values, a string cut short, and bodies for
 * records and batches. The functions take no input and share no state, so the order of calls does
 * not matter.
 */
#pragma once
// JSON and text fixtures kept out of the test source (moc cannot read raw strings).
#include <QByteArray>

inline QByteArray escapesAndDatesJson() {
    return QByteArray(
        R"([{"a":"v\u00e9\"q","b":"\ud83d\ude00x","c":"line1\r\nline2","d":"Tab\tBack\\slash","e":"\/"},)"
        R"({"a":"2024-03-01T10:30:15","b":"","c":"T10:30:00","d":"2021-02-03T04:05:06.789","e":"20210203T040506"}])"
        "\n");
}

inline QByteArray rowIdJson() {
    return QByteArray(R"([{"RowID":6,"Name":"x"}])");
}

inline QByteArray raggedRowsJson() {
    return QByteArray(R"([{"a":1},{"a":1,"b":2}])");
}

// After the two names one value is left, where a row of two fields needs two.
inline QByteArray valuesDoNotFillJson() {
    return QByteArray(R"({"fieldCount":2,"values":["a","b",1],"rowCount":1})");
}

inline QByteArray rowCountLiesJson() {
    return QByteArray(R"({"fieldCount":1,"values":["a",1],"rowCount":2})");
}

inline QByteArray nestedValueJson() {
    return QByteArray(R"({"fieldCount":1,"values":["a",[1]],"rowCount":1})");
}

inline QByteArray truncatedJson() {
    return QByteArray(R"([{"ID":1,"Fam":"O'Br)");
}

inline QByteArray moWithIdJson() {
    return QByteArray(
        R"({"RowID":0,"Name":"x","FullName":"","Address":"","Region":"","Login":"","TFOMSCode":"",)"
        R"("DateB":"2024-03-01T10:30:15","DateE":""})");
}

inline QByteArray moTimeOnlyJson() {
    return QByteArray(R"({"Name":"x","FullName":"","Address":"","Region":"","Login":"","TFOMSCode":"",)"
                      R"("DateB":"T10:30:00","DateE":""})");
}

inline QByteArray userLogonNameJson() {
    return QByteArray(R"({"LogonName":"A\u0001"})");
}

// SIMPLE gives eight values by position, as many as PUT names besides RowID; DELETE carries a bare
// ID.
inline QByteArray batchWithoutTableBody() {
    return QByteArray(R"(["SIMPLE@MO",["B1","","","","","","",""],"DELETE@MO",999,)"
                      R"("PUT@MO",{"RowID":2,"Name":"B1","FullName":"","Address":"","Region":"",)"
                      R"("Login":"","TFOMSCode":"","DateB":"","DateE":""}])");
}

inline QByteArray emptyRecsBatchBody() {
    return QByteArray(R"({"Recs":["automaticTransactionPerRow",100]})");
}

inline QByteArray shortLaterRowJson() {
    return QByteArray(R"([{"a":1,"b":2},{"a":1}])");
}

// Blanks, a tab and line ends stand between tokens, where JSON allows them, while the space inside
// "x y" belongs to the value.
inline QByteArray spacedJson() {
    return QByteArray("[ {\"a\" : 1 , \"b\" : \"x y\" } ,\r\n {\"a\":2,\"b\":null}\t]\n");
}
