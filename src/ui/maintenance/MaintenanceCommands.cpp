#include "MaintenanceCommands.h"

#include <QPushButton>

#include "MaintenancePanel.h"
#include "data/orm/RestClient.h"
#include "maintenance/Maintenance.h"
#include "ui/common/BusyCursor.h"
#include "ui/common/ScreenHost.h"
#include "ui/common/fmClientMessage.h"

MaintenanceCommands::MaintenanceCommands(MaintenancePanel& panel, ScreenHost& host, MaintenanceOpener open,
                                         QString dataDir)
    : m_host(host), m_open(std::move(open)), m_dataDir(std::move(dataDir)) {
    connect(panel.Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(panel.Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(panel.btnAddUser, &QPushButton::clicked, this, [this] { btnAddUserClick(); });
}

void MaintenanceCommands::run(MaintenanceAccount account,
                              const std::function<Result<QString>(TSQLHttpClient&)>& work) {
    Result<QString> done = QString();
    {
        BusyCursor busy;
        auto client =
            m_open
                ? m_open(account)
                : Result<std::unique_ptr<TSQLHttpClient>>(Error{QStringLiteral("нет соединения с сервером")});
        // The connection closes its session when it goes, before the message is shown.
        done = client ? work(**client) : Result<QString>(client.failure());
    }
    if (!done) return m_host.ShowError(done.error());
    if (TfrmMessage* messages = m_host.messages())
        messages->ShowModalForm(msgtError, QStringLiteral("Готово"), done.value());
}

void MaintenanceCommands::Button1Click() {
    run(MaintenanceAccount::DefaultAdmin, [](TSQLHttpClient& client) -> Result<QString> {
        const auto converted = ConvertDoctorPositionsOnServer(client);
        if (!converted) return converted.failure();
        return QStringLiteral("Номера врачей заменены кодами: записей просмотрено %1, изменено %2.")
            .arg(converted->records)
            .arg(converted->converted);
    });
}

void MaintenanceCommands::Button2Click() {
    const QString path = m_dataDir + QStringLiteral("corrections.sql");
    run(MaintenanceAccount::Service, [&path](TSQLHttpClient& client) -> Result<QString> {
        const auto file = ReadCorrectionsFile(path);
        if (!file) return file.failure();
        if (!file->exists) return QStringLiteral("Исправлять нечего: файла %1 нет.").arg(path);
        if (file->statements.empty())
            return QStringLiteral("Исправлять нечего: в файле %1 нет команд.").arg(path);
        const auto ran = RunCorrections(client, file->statements);
        if (!ran) return ran.failure();
        return QStringLiteral("Исправления выполнены: команд %1.").arg(ran.value());
    });
}

void MaintenanceCommands::btnAddUserClick() {
    const QString path = m_dataDir + QStringLiteral("doctors.csv");
    run(MaintenanceAccount::Service, [&path](TSQLHttpClient& client) -> Result<QString> {
        const auto rows = ReadDoctorsCSV(path);
        if (!rows) return rows.failure();
        const auto seeded = SeedDoctors(client, rows.value());
        if (!seeded) return seeded.failure();
        return QStringLiteral("Справочник врачей дополнен из %1: добавлено %2, уже были %3.")
            .arg(path)
            .arg(seeded->added)
            .arg(seeded->present);
    });
}
