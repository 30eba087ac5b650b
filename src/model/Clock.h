#pragma once
// The one source of "now" for the whole program, so tests can fix the moment.
#include <QDateTime>
#include <optional>

QDateTime NowLocal();
QDateTime NowUtc();
// Tests only: pin the clock to a local moment; std::nullopt returns to the system clock.
void SetClockForTesting(std::optional<QDateTime> local);
