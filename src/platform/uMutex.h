#pragma once
// One running copy per user: a lock file in the user's runtime folder named from the title.
// A copy that crashed leaves no stuck lock (the lock is stale once its process is gone).
#include <QString>
#include <functional>

// True when this process is the only copy; the lock is held until the process ends.
bool AcquireSingleInstance(const QString& name);
// As the start-up needs it: when another copy runs, call onRefused (the GUI shows its box there)
// and end the process with exit code 0.
void CheckSingleInstance(const QString& name, const std::function<void()>& onRefused);
