#pragma once
// The export runner and the shell opener of produced files.
#include <QString>
#include <functional>

#include "model/Result.h"

// What an export reports besides its out path (the contract: the produced file's full path,
// or an empty text when no file was produced).
enum class ExportStatus {
    Produced,       // out holds the path
    NoData,         // no rows, or the statement failed
    TemplateFailed, // the open-failure message has been shown
    Failed,         // an error message has been shown (the file could not be written)
};
using ExportFunc = std::function<ExportStatus(QString& out)>;

// The window's side of an export, set by the GUI; the defaults print to stderr and do nothing
// with the cursor.
struct ExportUi {
    std::function<void()> busy;                        // hourglass
    std::function<void()> idle;                        // default cursor
    std::function<void(const QString&)> plainMessage;  // plain message box, application title
    std::function<void(const QString&)> errorMessage;  // the application's error display
};
void SetExportUi(ExportUi ui);
const ExportUi& CurrentExportUi();
void ShowPlainMessage(const QString& text);

// Runs the export under the busy cursor (restored whatever happens), then opens the produced
// file or says "Данные отсутствуют". Nothing escapes into the caller's event loop: a failure to
// open the file goes to the error display.
void RunExport(const ExportFunc& exportFunc);

// Opens the file with the program the desktop associates with it. On Linux: fails, saying why,
// when xdg-open is missing or no application is registered for the file's type (the desktop's
// open call reports success even then).
Result<void> ExecuteFile(const QString& path, const QString& params = {}, const QString& folder = {});
