#pragma once
// The export runner and the shell opener of produced files.
#include <QString>
#include <functional>

#include "model/Result.h"

// What an export hands back: the produced file's full path, or an empty path when the server
// answered with no rows. A failure says why (the server, status and message; the template; the
// output file), with ExportTemplateFailed as its code when the template could not be used.
using ExportResult = Result<QString>;
enum ExportErrorCode { ExportFailed = 0, ExportTemplateFailed = 1 };
using ExportFunc = std::function<ExportResult()>;

// The window's side of an export, set by the GUI; the defaults print to stderr and do nothing
// with the cursor.
struct ExportUi {
    std::function<void()> busy;                       // hourglass
    std::function<void()> idle;                       // default cursor
    std::function<void(const QString&)> plainMessage; // plain message box, application title
    std::function<void(const QString&)> errorMessage; // the application's error display
    std::function<Result<void>(const QString&)> open; // the produced file; unset: ExecuteFile
};
void SetExportUi(ExportUi ui);
const ExportUi& CurrentExportUi();
void ShowPlainMessage(const QString& text);

// Runs the export under the busy cursor (restored whatever happens), then opens the produced
// file or says "Данные отсутствуют". Nothing escapes into the caller's event loop: a template
// that cannot be used goes to the plain message box, any other failure (the export's or the
// file opener's) to the error display.
void RunExport(const ExportFunc& exportFunc);

// Opens the file with the program the desktop associates with it. On Linux: fails, saying why,
// when xdg-open is missing or no application is registered for the file's type (the desktop's
// open call reports success even then).
Result<void> ExecuteFile(const QString& path, const QString& params = {}, const QString& folder = {});
