#include "uExecute.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>
#include <exception>

#ifdef Q_OS_WIN
#include <objbase.h>
#include <shellapi.h>
#include <windows.h>
#endif

namespace {
ExportUi& ui() {
    static ExportUi u;
    return u;
}
} // namespace

void SetExportUi(ExportUi u) {
    ui() = std::move(u);
}
const ExportUi& CurrentExportUi() {
    return ui();
}

void ShowPlainMessage(const QString& text) {
    if (ui().plainMessage)
        ui().plainMessage(text);
    else
        QTextStream(stderr) << text << '\n';
}

static void showError(const QString& text) {
    if (ui().errorMessage)
        ui().errorMessage(text);
    else
        QTextStream(stderr) << text << '\n';
}

void RunExport(const ExportFunc& exportFunc) {
    if (ui().busy) ui().busy();
    ExportResult result = QString();
    try {
        result = exportFunc();
    } catch (const std::exception& e) {
        if (ui().idle) ui().idle();
        showError(QString::fromUtf8(e.what()));
        return;
    }
    if (ui().idle) ui().idle();
    if (!result) {
        if (result.errorCode() == ExportTemplateFailed)
            ShowPlainMessage(result.error());
        else
            showError(result.error());
    } else if (!result->isEmpty()) {
        const Result<void> opened = ui().open ? ui().open(*result) : ExecuteFile(*result);
        if (!opened) showError(opened.error());
    } else {
        ShowPlainMessage(QStringLiteral("Данные отсутствуют"));
    }
}

Result<void> ExecuteFile(const QString& path, const QString& params, const QString& folder) {
    Q_ASSERT(!path.isEmpty());
#ifdef Q_OS_WIN
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI | SEE_MASK_UNICODE;
    const std::wstring file = path.toStdWString(), args = params.toStdWString(), dir = folder.toStdWString();
    info.lpFile = file.c_str();
    info.lpParameters = params.isEmpty() ? nullptr : args.c_str();
    info.lpDirectory = folder.isEmpty() ? nullptr : dir.c_str();
    info.nShow = SW_SHOWNORMAL;
    const BOOL ok = ShellExecuteExW(&info);
    const DWORD err = ok ? 0 : GetLastError();
    if (SUCCEEDED(init)) CoUninitialize();
    if (!ok)
        return Error{QStringLiteral("Не удалось открыть файл %1: %2").arg(path, qt_error_string(int(err)))};
    return {};
#else
    Q_UNUSED(params);
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return Error{QStringLiteral("Файл сохранён, но открыть его нечем: не найдена программа xdg-open.\n%1")
                         .arg(path)};
    // The desktop's open call answers "done" even when nothing can show the file: ask first.
    const QString mime = QFileInfo(path).suffix().compare(QLatin1String("xls"), Qt::CaseInsensitive) == 0
                             ? QStringLiteral("application/vnd.ms-excel")
                             : QString();
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (!mime.isEmpty() && !xdgMime.isEmpty()) {
        QProcess q;
        q.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), mime});
        q.waitForFinished(10000);
        if (q.readAllStandardOutput().trimmed().isEmpty())
            return Error{QStringLiteral(
                             "Файл сохранён, но открыть его нечем: нет программы для таблиц Excel (%1).\n%2")
                             .arg(mime, path)};
    }
    QProcess p;
    p.setProgram(opener);
    p.setArguments({path});
    if (!folder.isEmpty()) p.setWorkingDirectory(folder);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    if (!p.startDetached())
        return Error{QStringLiteral("Не удалось открыть файл %1: %2").arg(path, p.errorString())};
    return {};
#endif
}
