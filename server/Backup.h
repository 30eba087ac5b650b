#pragma once
// A copy of a register taken while its server keeps serving it, checked before it gets its name.
#include <QList>
#include <QPair>
#include <QString>

#include "model/Result.h"

namespace orvista::server {

struct BackupSummary {
    qint64 bytes = 0;
    QList<QPair<QString, qint64>> rows; // rows of every register table in the copy
};

// Copies the register dbPath into destPath with SQLite's online backup (one read snapshot: every
// commit answered before the copy began is in it; writers are not held up), then checks the copy
// (integrity_check, every table and column of the model). The copy is written under a temporary
// name beside destPath and renamed only once it passed; destPath must not exist. Messages are
// for the site's administrator, in Russian.
Result<BackupSummary> BackupRegister(const QString& dbPath, const QString& destPath);

} // namespace orvista::server
