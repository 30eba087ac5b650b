#include "Backup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "model/Model.h"

namespace orvista::server {

namespace {

// A connection of the backup, closed on every path.
struct BackupConnection {
    BackupConnection() = default;
    BackupConnection(const BackupConnection&) = delete;
    BackupConnection& operator=(const BackupConnection&) = delete;
    ~BackupConnection() { close(); }
    void close() {
        sqlite3_close_v2(db);
        db = nullptr;
    }
    QString error() const { return QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory"); }
    sqlite3* db = nullptr;
};

// The temporary copy and the files SQLite may have put beside it, removed unless kept.
struct BackupPartialFile {
    QByteArray path;
    bool keep = false;
    ~BackupPartialFile() {
        if (keep || path.isEmpty()) return;
        for (const char* suffix : {"", "-journal", "-wal", "-shm"})
            ::unlink((path + suffix).constData());
    }
};

QString backupSystemError(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

bool backupOpen(BackupConnection& c, const QByteArray& path, int flags) {
    if (sqlite3_open_v2(path.constData(), &c.db, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
        return false;
    // Locks are held for moments by the server's writers and checkpoints.
    sqlite3_busy_timeout(c.db, 10000);
    return true;
}

// The first column of every row of sql, as text; false when it cannot run.
bool backupRows(sqlite3* db, const QByteArray& sql, QStringList& rows) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &s, nullptr) != SQLITE_OK) {
        sqlite3_finalize(s);
        return false;
    }
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW)
        rows << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    return rc == SQLITE_DONE;
}

// The copy's own checks: SQLite's integrity check, then every table and column the server needs,
// with the rows of each table for the report.
Result<BackupSummary> checkCopy(const QByteArray& path) {
    BackupConnection c;
    if (!backupOpen(c, path, SQLITE_OPEN_READWRITE))
        return Error{QStringLiteral("копию не удалось открыть для проверки (SQLite: %1)").arg(c.error())};
    // One self-contained file: the copy carries the register's WAL mark, and a copy moved
    // without its -wal would lose nothing, but a single file is what a site expects to move.
    QStringList mode;
    if (!backupRows(c.db, "PRAGMA journal_mode=DELETE", mode) || mode.value(0) != QLatin1String("delete"))
        return Error{QStringLiteral("копию не удалось перевести в один файл (SQLite: %1)").arg(c.error())};
    QStringList integrity;
    if (!backupRows(c.db, "PRAGMA integrity_check", integrity))
        return Error{QStringLiteral("проверка целостности копии не выполнена (SQLite: %1)").arg(c.error())};
    if (integrity != QStringList{QStringLiteral("ok")})
        return Error{QStringLiteral("проверка целостности копии не пройдена: %1")
                         .arg(QStringList(integrity.mid(0, 5)).join(QStringLiteral("; ")))};
    BackupSummary summary;
    for (const TableDesc& t : ModelTables()) {
        QByteArray columns = "\"ID\"";
        for (const ColumnDesc& col : t.columns)
            columns += ",\"" + col.name.toUtf8() + '"';
        const QByteArray name = '"' + t.name.toUtf8() + '"';
        QStringList shape, count;
        if (!backupRows(c.db, "SELECT " + columns + " FROM " + name + " LIMIT 0", shape) ||
            !backupRows(c.db, "SELECT count(*) FROM " + name, count))
            return Error{
                QStringLiteral("в копии нет таблицы %1 или её столбцов (SQLite: %2)").arg(t.name, c.error())};
        summary.rows.append({t.name, count.value(0).toLongLong()});
    }
    c.close();
    struct stat st {};
    if (::stat(path.constData(), &st) == 0) summary.bytes = st.st_size;
    return summary;
}

bool syncPath(const QByteArray& path, int flags) {
    const int fd = ::open(path.constData(), flags | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Gives the checked copy its name, never over a file that appeared meanwhile.
int renameNoReplace(const QByteArray& from, const QByteArray& to) {
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without RENAME_NOREPLACE: a hard link fails on an existing name as well.
    if (::link(from.constData(), to.constData()) != 0) return errno;
    ::unlink(from.constData());
    return 0;
}

} // namespace

Result<BackupSummary> BackupRegister(const QString& dbPath, const QString& destPath) {
    const QByteArray source = QFile::encodeName(dbPath), dest = QFile::encodeName(destPath);
    struct stat st {};
    if (::stat(source.constData(), &st) != 0)
        return Error{QStringLiteral("нет файла регистра %1 (%2)").arg(dbPath, backupSystemError(errno))};
    if (::lstat(dest.constData(), &st) == 0)
        return Error{QStringLiteral("%1 уже существует; копия не пишется поверх файла, укажите новое имя")
                         .arg(destPath)};

    BackupConnection from;
    // Read-write so that the register's WAL index can be shared with its server; nothing is written.
    if (!backupOpen(from, source, SQLITE_OPEN_READWRITE))
        return Error{QStringLiteral("регистр %1 не открывается (SQLite: %2)").arg(dbPath, from.error())};
    QStringList tables;
    if (!backupRows(
            from.db,
            "SELECT name FROM sqlite_master WHERE type='table' AND name IN ('AuthGroup','User','Recs')",
            tables) ||
        tables.size() != 3)
        return Error{QStringLiteral("%1 не является регистром").arg(dbPath)};

    const QFileInfo destInfo(destPath);
    BackupPartialFile partial;
    partial.path = QFile::encodeName(
        QDir(destInfo.absolutePath())
            .filePath(QLatin1Char('.') + destInfo.fileName() + QStringLiteral(".partial-XXXXXX")));
    // mkstemp: a name of our own, readable by its owner only (a register holds patients' data).
    const int fd = ::mkstemp(partial.path.data());
    if (fd < 0) {
        const int err = errno;
        partial.path.clear();
        return Error{QStringLiteral("в папке %1 не удаётся создать файл копии (%2)")
                         .arg(destInfo.absolutePath(), backupSystemError(err))};
    }
    ::close(fd);

    {
        BackupConnection to;
        if (!backupOpen(to, partial.path, SQLITE_OPEN_READWRITE))
            return Error{QStringLiteral("файл копии не открывается (SQLite: %1)").arg(to.error())};
        sqlite3_backup* b = sqlite3_backup_init(to.db, "main", from.db, "main");
        if (!b) return Error{QStringLiteral("копирование не началось (SQLite: %1)").arg(to.error())};
        // All pages in one step: one read snapshot of the register, so the copy is the register as
        // of one commit; the server's writers go on meanwhile (WAL).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int rc;
        while ((rc = sqlite3_backup_step(b, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            if (std::chrono::steady_clock::now() > deadline) break;
            sqlite3_sleep(100);
        }
        const int finished = sqlite3_backup_finish(b);
        if (rc != SQLITE_DONE || finished != SQLITE_OK)
            return Error{QStringLiteral("копирование прервано (SQLite: %1)")
                             .arg(QString::fromUtf8(sqlite3_errstr(rc != SQLITE_DONE ? rc : finished)))};
        if (sqlite3_close(to.db) != SQLITE_OK)
            return Error{QStringLiteral("файл копии не закрывается (SQLite: %1)").arg(to.error())};
        to.db = nullptr;
    }
    from.close();

    auto summary = checkCopy(partial.path);
    if (!summary) return summary;
    if (!syncPath(partial.path, O_RDONLY))
        return Error{QStringLiteral("копия не записана на диск (%1)").arg(backupSystemError(errno))};
    if (const int err = renameNoReplace(partial.path, dest)) {
        if (err == EEXIST)
            return Error{QStringLiteral("%1 появился, пока снималась копия; копия не пишется поверх него")
                             .arg(destPath)};
        return Error{
            QStringLiteral("копия не переименована в %1 (%2)").arg(destPath, backupSystemError(err))};
    }
    partial.keep = true;
    // The new name itself on the disk.
    syncPath(QFile::encodeName(destInfo.absolutePath()), O_RDONLY | O_DIRECTORY);
    return summary;
}

} // namespace orvista::server
