/*
 * Supplies JSON texts as raw bytes. Two functions build lists of TableCase, which pair a text with
 * the row count a reader must report; the others return single texts. Apart from a lone record,
 * good texts come in two layouts: a list of objects that repeats its keys, and a compact object
 * whose values array holds the field names first and then the cells row by row.
 */
#pragma once
// JSON cases for test_orm_table, kept out of the test source (moc cannot read raw strings).
#include <QByteArray>
#include <vector>

// Field names are not counted as a row: a compact text with names alone has 0 rows, which is still
// a table, unlike -1. A good case that leaves out onePass claims the one-pass reader.
struct TableCase {
    const char* name;
    QByteArray json;
    int rows;            // -1: not a table
    bool onePass = true; // the one-pass reader takes it (else it hands it to the general reader)
};

// Answers the one-pass reader takes, and corner cases it must hand to the general reader.
inline std::vector<TableCase> fastReaderCases() {
    // Hand-over is expected for a later row with other keys, an escaped key in a list, a lone
    // object and a blank between rows. The key ab after a catches a check that compares only a
    // prefix; the 48-byte names that differ in their last byte catch one that stops after 32.
    return {
        {"plain",
         QByteArray(R"([{"ID":1,"Fam":"O'Brien"},{"ID":2,"Fam":"Анна"}])"
                    "\n"),
         2},
        {"other keys later", QByteArray(R"([{"a":1,"b":"x"},{"c":2,"d":"y"},{"a":3,"b":"z"}])"), 3, false},
        {"key that extends a key", QByteArray(R"([{"a":1,"b":2},{"ab":1,"b":2}])"), 2, false},
        {"shorter key later", QByteArray(R"([{"ab":1,"b":2},{"a":1,"b":2}])"), 2, false},
        {"escaped key", QByteArray(R"([{"a\"b":1,"c":2},{"a\"b":3,"c":4}])"), 2, false},
        {"long keys",
         QByteArray(R"([{"AVeryLongFieldNameThatIsLongerThanThirtyTwoBytes":1,"x":2},)"
                    R"({"AVeryLongFieldNameThatIsLongerThanThirtyTwoBytes":3,"x":4}])"),
         2},
        {"long key differs at its end",
         QByteArray(R"([{"AVeryLongFieldNameThatIsLongerThanThirtyTwoBytes":1},)"
                    R"({"AVeryLongFieldNameThatIsLongerThanThirtyTwoBytez":3}])"),
         2, false},
        {"nulls and literals", QByteArray(R"([{"a":null,"b":true,"c":-1.5E3},{"a":"","b":false,"c":null}])"),
         2},
        {"nested quotes", QByteArray(R"([{"a":"\"","b":"x\"y\"z"},{"a":"\\","b":"\\\""}])"), 2},
        {"escapes at block edges",
         QByteArray(
             R"([{"a":"0123456789abcde\"0123456789abcdef\\0123456789abcdefghijklmnopqrstuvwxyz\n"},)"
             R"({"a":"0123456789abcdefghijklmnopqrstu\u00e9vwxyz0123456789abcdefghijklmnopqrstuvwx\t"}])"),
         2},
        {"escapes in names",
         QByteArray(R"({"fieldCount":2,"values":["a\"b","c\u00e9",1,"x\\y"],"rowCount":1})"), 1},
        {"compact", QByteArray(R"({"fieldCount":2,"values":["ID","Fam",1,"Анна",2,null],"rowCount":2})"), 2},
        {"compact, names only", QByteArray(R"({"fieldCount":1,"values":["ID"],"rowCount":0})"), 0},
        {"single record", QByteArray(R"({"ID":1,"Fam":"x\"y"})"), 1, false},
        // Strings resolved in place before the blank that hands the answer over: the general
        // reader must see them as received.
        {"escapes before a blank",
         QByteArray(R"([{"a":"x\"y","b":"\u00e9\\"},{"a":"p\\q\/","b":"r"}, {"a":"z","b":"\"s"}])"), 3,
         false},
        {"trailing blanks", QByteArray("[{\"a\":1}]\r\n \t"), 1},
    };
}

// Damaged answers beyond a cut: none may give a table.
inline std::vector<TableCase> brokenCases() {
    // The text contains a zero byte, where a QByteArray built without a length would stop. The
    // size passed below leaves out only the terminator.
    static const char zero[] = "[{\"a\":\"x\"},{\"a\":\"y\0\"}]";
    // In the rowCount case one field makes a,1,2 a name and two rows, while the count says 1.
    return {
        {"control character in a string", QByteArray("[{\"a\":\"x\ty\"},{\"a\":\"z\"}]"), -1},
        {"control character after a backslash", QByteArray("[{\"a\":\"x\"},{\"a\":\"z\\\n\"}]"), -1},
        {"zero byte", QByteArray(zero, sizeof zero - 1), -1},
        {"row with one more field", QByteArray(R"([{"a":1},{"a":2,"b":3}])"), -1},
        {"value is an object", QByteArray(R"([{"a":1},{"a":{}}])"), -1},
        {"bad literal", QByteArray(R"([{"a":1},{"a":nul}])"), -1},
        {"two values", QByteArray(R"([{"a":1},{"a":"x""y"}])"), -1},
        {"text after the list", QByteArray(R"([{"a":1}]x)"), -1},
        {"compact count is not a number", QByteArray(R"({"fieldCount":x,"values":["a",1],"rowCount":1})"),
         -1},
        {"compact rowCount lies", QByteArray(R"({"fieldCount":1,"values":["a",1,2],"rowCount":1})"), -1},
        {"compact fieldCount zero", QByteArray(R"({"fieldCount":0,"values":["a"],"rowCount":0})"), -1},
    };
}

// Complete as returned, with escapes, two-byte letters and literals as places to cut. Losing only
// the final newline still leaves a whole list.
inline QByteArray cutExpandedJson() {
    return QByteArray(R"([{"ID":1,"Fam":"O\"Brien","n":null},{"ID":22,"Fam":"Анна\\","n":true}])"
                      "\n");
}

inline QByteArray cutCompactJson() {
    return QByteArray(R"({"fieldCount":2,"values":["ID","Fam",1,"a\"b",2,null],"rowCount":2})");
}

// Resolved, the second value ends in a single backslash; in the third the surrogate pair becomes
// one character of four UTF-8 bytes, followed by a slash.
inline QByteArray escapedValuesJson() {
    return QByteArray(R"([{"a":"x","b":1},{"a":"v\u00e9\"q\\","b":2},{"a":"\ud83d\ude00\/","b":3}])");
}
