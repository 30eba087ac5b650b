#include "uMutex.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>
#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace {
std::unique_ptr<QLockFile> g_lock; // held until the process ends

QString lockPath(const QString& name) {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath();
    QDir().mkpath(dir);
    // USER may be empty (services, containers): the uid keeps copies of different users apart.
    return dir + u'/' + name + u'-' + QString::number(getuid()) + QStringLiteral(".lock");
}
} // namespace

bool AcquireSingleInstance(const QString& name) {
    if (g_lock) return true;
    auto lock = std::make_unique<QLockFile>(lockPath(name));
    // Stale time 0: a lock is only honoured while its process lives, so a crash never blocks us.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) return false;
    g_lock = std::move(lock);
    return true;
}

void CheckSingleInstance(const QString& name, const std::function<void()>& onRefused) {
    if (AcquireSingleInstance(name)) return;
    if (onRefused) onRefused();
    std::_Exit(0); // nothing else runs: no configuration is written
}
