#pragma once
// The framework's packed 64-bit time stamp (Created/Modified): bits 0-5 seconds, 6-11 minutes,
// 12-16 hours, 17-21 day-1, 22-25 month-1, 26 and up the year. Values compare in time order
// but are not contiguous: never subtract them.
#include <QDateTime>
#include <QtGlobal>

#include "DateTime.h"

namespace TimeLog {
qint64 fromDateTime(const QDateTime& dt); // wall-clock fields as they are
qint64 fromDateTime(TDateTime dt);
QDateTime toDateTime(qint64 v);  // invalid for 0 or a malformed value
TDateTime toTDateTime(qint64 v); // 0 for 0 or a malformed value
} // namespace TimeLog
