#pragma once
// The doctors directory page's controller.
#include <QObject>

#include "model/Result.h"
#include "register/Doctors.h"
#include "register/uClientAppSQL.h"

class DoctorsPage;
class QWidget;
class ResultTableModel;
class ScreenHost;
class TSQLHttpClient;

class DoctorsController : public QObject {
    Q_OBJECT
  public:
    // The MO edition keeps the doctors of the host's organisation; the Admin edition keeps every
    // organisation's and chooses one for each doctor it adds.
    DoctorsController(DoctorsPage& page, ScreenHost& host);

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
    TSQLHttpClient* connection() const;
    const SQLListQuery& query() const;

    DoctorsPage* m_page;
    ScreenHost& m_host;
    ResultTableModel* m_model;
};
