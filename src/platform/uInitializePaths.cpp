#include "uInitializePaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
QString withSeparator(const QString& dir) {
    return dir.endsWith(u'/') ? dir : dir + u'/';
}
} // namespace

QString PathDirName(TPathDir kind) {
    static const char* const ids[] = {"pdData", "pdImport", "pdExport", "pdDesktop", "pdBackUp", "pdInstall"};
    if (kind < pdData || kind > pdInstall) return QString();
    return QString::fromLatin1(ids[kind]).mid(2).toLower();
}

QString GetSystemFolder(TPathDir kind) {
    QString path;
    if (kind == pdDesktop) path = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (path.isEmpty()) return QStringLiteral("/");
    QDir().mkpath(path);
    return withSeparator(path);
}

QString ProgramFolder() {
    QString dir;
    if (QCoreApplication::instance())
        dir = QCoreApplication::applicationDirPath();
    else
        dir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', 0, -2);
    return withSeparator(dir);
}

QString WorkingFolder(const QString& programDir, TPathDir kind) {
    if (kind == pdDesktop) return GetSystemFolder(pdDesktop);
    const QString path = withSeparator(programDir) + PathDirName(kind) + u'/';
    QDir().mkpath(path);
    return path;
}
