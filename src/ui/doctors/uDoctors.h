#pragma once
// The doctors directory page's controller, and the settings page's maintenance commands.
#include <QObject>

#include <functional>
#include <memory>

#include "model/Result.h"
#include "register/Doctors.h"
#include "register/uClientAppSQL.h"

class QComboBox;
class ResultTableModel;
class TClientApp;
class TfrDoctors;
class TfrmMain;
class TSQLHttpClient;

class TDoctorsController : public QObject {
    Q_OBJECT
  public:
    // currentMO: the organisation whose doctors the MO edition keeps; the Admin edition keeps
    // every organisation's and chooses one for each doctor it adds.
    TDoctorsController(TfrmMain& form, TClientApp& app, SQLListQuery query,
                       std::function<TSQLHttpClient*()> connection, qint64 currentMO);

    // Reads the organisations (Admin), the name suggestions and the directory.
    Result<void> Open();
    void btnAddVrachClick();
    void btnEditVrachClick();
    void btnDelVrachClick();

    ResultTableModel* model() const { return m_model; }
    qint64 currentId() const; // 0 without a selected row

  private:
    bool allOrganisations() const;
    Result<void> refresh(qint64 selectId);
    void rowChanged();
    DoctorFields typed() const;
    qint64 chosenMO() const; // -1 when the Admin edition has none chosen
    bool checkTyped();
    void tell(const QString& text);
    void markFrame(QWidget* control, bool valid);
    TSQLHttpClient* connection() const { return m_connection ? m_connection() : nullptr; }

    TfrmMain& m_form;
    TfrDoctors* m_page;
    TClientApp& m_app;
    SQLListQuery m_query;
    std::function<TSQLHttpClient*()> m_connection;
    qint64 m_currentMO;
    ResultTableModel* m_model;
};

// Button1Click, Button2Click and btnAddUserClick: each over a privileged connection of its own.
class TMaintenanceCommands : public QObject {
    Q_OBJECT
  public:
    enum class Account { Service, DefaultAdmin };
    using Opener = std::function<Result<std::unique_ptr<TSQLHttpClient>>(Account)>;
    // Without an opener: OpenPrivilegedConnection with the deployment's accounts. dataDir
    // (with a trailing separator) defaults to the working data folder.
    TMaintenanceCommands(TClientApp& app, QObject* parent, Opener open = {},
                         std::function<QString()> dataDir = {});

    void Button1Click();    // doctor positions to IDs, the default administrator
    void Button2Click();    // data/corrections.sql, the service account
    void btnAddUserClick(); // data/doctors.csv, the service account

  private:
    void run(Account account, const std::function<Result<QString>(TSQLHttpClient&)>& work);

    TClientApp& m_app;
    Opener m_open;
    std::function<QString()> m_dataDir;
};
