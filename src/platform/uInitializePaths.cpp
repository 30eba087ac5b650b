#include "uInitializePaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString ProgramDir;
QString DataDir;
QString ImportDir;
QString ExportDir;
QString BackUpDir;
QString InstallDir;

namespace {
QString g_programDirOverride;

QString withSeparator(const QString& dir) {
    return dir.endsWith(u'/') ? dir : dir + u'/';
}

QString programDir() {
    if (!g_programDirOverride.isEmpty()) return withSeparator(g_programDirOverride);
    QString dir;
    if (QCoreApplication::instance())
        dir = QCoreApplication::applicationDirPath();
    else
        dir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', 0, -2);
    return withSeparator(dir);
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

void SetProgramDirForTesting(const QString& dir) {
    g_programDirOverride = dir;
}

void InitializePaths(std::initializer_list<TPathDir> kinds) {
    ProgramDir = programDir();
    for (TPathDir kind : kinds) {
        const QString path = ProgramDir + PathDirName(kind) + u'/';
        // A folder that cannot be created is passed over: the caller that uses it fails later.
        switch (kind) {
        case pdData:
            DataDir = path;
            QDir().mkpath(path);
            break;
        case pdImport:
            ImportDir = path;
            QDir().mkpath(path);
            break;
        case pdExport:
            ExportDir = path;
            QDir().mkpath(path);
            break;
        case pdBackUp:
            BackUpDir = path;
            QDir().mkpath(path);
            break;
        case pdInstall:
            InstallDir = path;
            QDir().mkpath(path);
            break;
        case pdDesktop:
            ExportDir = GetSystemFolder(pdDesktop);
            break;
        }
    }
}
