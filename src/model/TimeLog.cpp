#include "TimeLog.h"

namespace TimeLog {

qint64 fromDateTime(const QDateTime& dt) {
    if (!dt.isValid()) return 0;
    const QDate d = dt.date();
    const QTime t = dt.time();
    return qint64(t.second()) | qint64(t.minute()) << 6 | qint64(t.hour()) << 12 | qint64(d.day() - 1) << 17 |
           qint64(d.month() - 1) << 22 | qint64(d.year()) << 26;
}

qint64 fromDateTime(TDateTime dt) {
    return dt.isSet() ? fromDateTime(dt.toQDateTime()) : 0;
}

QDateTime toDateTime(qint64 v) {
    if (v <= 0) return {};
    const QDate d(int(v >> 26), int((v >> 22) & 15) + 1, int((v >> 17) & 31) + 1);
    const QTime t(int((v >> 12) & 31), int((v >> 6) & 63), int(v & 63));
    if (!d.isValid() || !t.isValid()) return {};
    return QDateTime(d, t);
}

TDateTime toTDateTime(qint64 v) {
    return TDateTime::fromQDateTime(toDateTime(v));
}

} // namespace TimeLog
