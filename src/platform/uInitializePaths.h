#pragma once
// Working folders beside the program file (each with a trailing separator).
#include <QString>

enum TPathDir { pdData = 0, pdImport = 1, pdExport = 2, pdDesktop = 3, pdBackUp = 4, pdInstall = 5 };

QString PathDirName(TPathDir kind); // "data", "import", …
// The user's special folder of that kind (only pdDesktop today), with a trailing separator;
// a lone separator when the system cannot tell.
QString GetSystemFolder(TPathDir kind);
// The folder of the running program's file, with a trailing separator.
QString ProgramFolder();
// The folder of that kind in programDir, created when missing; pdDesktop gives the user's desktop.
// A folder that cannot be created is still named: the caller that uses it fails later.
QString WorkingFolder(const QString& programDir, TPathDir kind);
