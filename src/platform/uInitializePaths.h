#pragma once
// Working folders beside the program file (each with a trailing separator).
#include <QString>
#include <initializer_list>

enum TPathDir { pdData = 0, pdImport = 1, pdExport = 2, pdDesktop = 3, pdBackUp = 4, pdInstall = 5 };

extern QString ProgramDir;
extern QString DataDir;
extern QString ImportDir;
extern QString ExportDir;
extern QString BackUpDir;
extern QString InstallDir;

QString PathDirName(TPathDir kind); // "data", "import", …
// The user's special folder of that kind (only pdDesktop today), with a trailing separator;
// a lone separator when the system cannot tell.
QString GetSystemFolder(TPathDir kind);
// Tests may point ProgramDir elsewhere before calling InitializePaths.
void SetProgramDirForTesting(const QString& dir);
void InitializePaths(std::initializer_list<TPathDir> kinds);
