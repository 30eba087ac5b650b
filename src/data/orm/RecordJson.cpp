/*
 * Supplies the non-template pieces that the record writer in the header calls for each field:
 * quoted strings, keys and the field-list test.
 */
#include "RecordJson.h"

namespace RecordJson {

void AppendString(QByteArray& out, QStringView text) {
    const QByteArray u = text.toUtf8();
    out += '"';
    for (const char c : u) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (uchar(c) < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[uchar(c) >> 4];
                out += hex[uchar(c) & 15];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

// The name is copied without escaping, so it must hold no quote, backslash or control character.
void AppendKey(QByteArray& out, const char* name) {
    out += '"';
    out += name;
    out += "\":";
}

bool InFieldList(const QStringList& fields, const char* name) {
    const QLatin1String n(name);
    // Trimming each entry lets a list split from "A, B" match B.
    for (const QString& f : fields)
        if (f.trimmed().compare(n, Qt::CaseInsensitive) == 0) return true;
    return false;
}

} // namespace RecordJson
