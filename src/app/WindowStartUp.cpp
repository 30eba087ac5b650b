#include "WindowStartUp.h"

#include <QApplication>
#include <QDebug>

#include "data/Connection.h"
#include "data/Options.h"
#include "model/uClientAppConst.h"
#include "platform/uFormats.h"
#include "platform/uInitializePaths.h"
#include "platform/uMutex.h"
#include "platform/uXMLModule.h"
#include "reports/ReportSource.h"
#include "reports/uExecute.h"
#include "ui/common/BusyCursor.h"
#include "ui/common/InfoBox.h"
#include "ui/common/fmClientMessage.h"
#include "ui/common/uResource.h"
#include "ui/main/fmMain.h"
#include "ui/main/fmMenuSort.h"
#include "ui/main/uClientApp.h"

MainWindow::MainWindow() = default;
MainWindow::~MainWindow() {
    sortPopup.reset();
    app.reset();
    form.reset();
}

bool VersionAccepted(float program, float demanded) {
    return program >= demanded; // false for NaN as well
}

QString OutdatedVersionText(float demanded) {
    return QStringLiteral("Вы используйте устаревшую версию программы, скачайте с сайта ТАРИСОН "
                          "обновление до версии: ") +
           FormatFixed(3, demanded);
}

QString ServerNotAnsweringText() {
    return QStringLiteral("Удаленный сервер не отвечает. \n\rПроверьте поключение к ведомственной сети.");
}

namespace {

TClientApp::Services registerServices(TfrmMessage& messages) {
    TClientApp::Services s;
    s.storedYearIndex = [&messages] {
        if (!ServerConnection) return 0;
        BusyCursor busy;
        const Result<QString> stored =
            ReadOption(*ServerConnection, QStringLiteral("CurrentYear"), 0, CurrentMO);
        if (!stored) {
            // The window still works on every year; the user is told why the setting is missing.
            messages.ShowModalForm(msgtError, QStringLiteral("Ошибка!"),
                                   QStringLiteral("Не удалось прочитать отчётный год: ") + stored.error());
            return 0;
        }
        return ReportingYearIndex(stored.value());
    };
    s.storeYearIndex = [](int index) -> Result<void> {
        if (!ServerConnection) return Error{QStringLiteral("no server connection")};
        BusyCursor busy;
        return WriteOption(*ServerConnection, QStringLiteral("CurrentYear"), index, CurrentMO);
    };
    s.reportSource = [] { return DefaultReportSource(); };
    s.list = [](const QString& sql) -> Result<std::unique_ptr<TSQLTableJSON>> {
        if (!ServerConnection) return Error{QStringLiteral("no server connection")};
        return ServerConnection->Select(sql);
    };
    s.connection = [] { return ServerConnection.get(); };
    s.currentMO = CurrentMO;
    s.openMaintenance = [](MaintenanceAccount which) -> Result<std::unique_ptr<TSQLHttpClient>> {
        const DeploymentSettings* d = Deployment();
        if (!d) return Error{QStringLiteral("настройки развёртывания (deployment.ini) не прочитаны")};
        auto account = which == MaintenanceAccount::Service ? d->serviceAccount() : d->defaultAdminAccount();
        if (!account) return account.failure();
        return OpenPrivilegedConnection(account.value());
    };
    s.dataDir = [] { return DataDir; };
    return s;
}

void setExportUi(TfrmMessage& messages, MainWindow& window) {
    ExportUi ui;
    ui.busy = [] { QApplication::setOverrideCursor(Qt::WaitCursor); };
    ui.idle = [] { QApplication::restoreOverrideCursor(); };
    ui.plainMessage = [&window](const QString& text) {
        ShowInformationBox(AppTitle, text, window.form.get());
    };
    ui.errorMessage = [&messages](const QString& text) {
        messages.ShowModalForm(msgtError, QStringLiteral("Ошибка!"), text);
    };
    ui.open = CurrentExportUi().open; // kept: tests open nothing
    SetExportUi(std::move(ui));
}

} // namespace

StartOutcome StartWindow(TfrmMessage& messages, MainWindow& window) {
    bool connected;
    {
        BusyCursor busy;
        connected = ConnectToServer(cmNormal);
    }
    if (!connected) {
        qWarning().noquote() << "orvista:" << LastConnectionError();
        messages.ShowModalForm(msgtError, QStringLiteral("Ошибка!"), ServerNotAnsweringText());
        return StartOutcome::NotConnected;
    }
    const Result<float> demanded = ServerVersionAtConnect();
    if (!demanded) {
        messages.ShowModalForm(msgtError, QStringLiteral("Ошибка!"),
                               QStringLiteral("Не удалось проверить версию программы: сервер хранит "
                                              "требуемую версию в неверном виде. Обратитесь к "
                                              "администратору регистра.\n") +
                                   demanded.error());
        return StartOutcome::VersionUnreadable;
    }
    if (!VersionAccepted(ProgramVersion, demanded.value())) {
        messages.ShowModalForm(msgtError, QStringLiteral("Внимание"), OutdatedVersionText(demanded.value()));
        return StartOutcome::VersionRefused;
    }
    messages.setLoginHandler([](const QString& login, const QString& password) {
        BusyCursor busy;
        return CheckLogin(login, password);
    });
    if (messages.ShowModalForm(msgtLogin, QStringLiteral("Авторизация")) != 1)
        return StartOutcome::LoginCancelled;

    window.form = std::make_unique<TfrmMain>();
    window.app = std::make_unique<TClientApp>(*window.form, EditionRole(), AppTitle, ProgramVersion,
                                              &messages, registerServices(messages));
    setExportUi(messages, window);
    window.app->FormCreate();
    window.app->AfterCreate();
    window.form->show();
    window.app->OpenRegister();
    window.sortPopup = std::make_unique<TfrmMenuSort>(window.form.get());
    window.app->setSortPopup(window.sortPopup.get());
    return StartOutcome::Running;
}

int RunWindow() {
    LoadApplicationFonts();
    if (!AcquireSingleInstance(AppTitle)) {
        // Nothing else runs, and nothing is written: the other copy owns config.xml.
        ShowInformationBox(AppTitle, QStringLiteral("Внимание! Программа уже запущена."));
        return 0;
    }
    int code = 0;
    {
        TfrmMessage messages(AppTitle);
        MainWindow window;
        if (StartWindow(messages, window) == StartOutcome::Running) code = QApplication::exec();
    }
    SaveConfig();
    return code;
}
