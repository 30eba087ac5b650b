#pragma once
// The drug-line pages' controller: the lines of the open record on both pages, showing a line in
// the fields, and the frames' add, update, delete and clear.
#include <QObject>

#include <functional>

#include "model/Result.h"
#include "register/DrugLines.h"

class ResultTableModel;
class TClientApp;
class TfrDrugPage;
class TfrmMain;
class TSQLHttpClient;

class TDrugLines : public QObject {
    Q_OBJECT
  public:
    TDrugLines(TfrmMain& form, TClientApp& app);

    void setServer(SQLListQuery query, std::function<TSQLHttpClient*()> connection);
    // Every drug's name into both drug lists.
    Result<void> FillDrugLists();
    // The record's lines on both pages, the last line of each shown in its fields.
    Result<void> Load(qint64 recordId);

    // The frames' buttons: 0 add, 1 update, 2 delete, 4 clear; 3 shows the selected line.
    void ClientSubControlClick(TfrDrugPage& page, int code);

    TfrDrugPage& prescriptions() const { return *m_nazn.w; }
    TfrDrugPage& issues() const { return *m_vipis.w; }

  private:
    struct Page {
        TfrDrugPage* w = nullptr;
        ResultTableModel* model = nullptr;
        LineKind kind = LineKind::Prescription;
        qint64 drugId = -1; // the drug the list's text names
        bool suppressLineClick = false;
    };
    Page& pageOf(const TfrDrugPage& w) { return &w == m_nazn.w ? m_nazn : m_vipis; }
    Result<void> LoadDrugLines(Page& p);
    void EditDrugLine(Page& p, int mode);
    void DeleteDrugLine(Page& p);
    void ClearDrugLineFields(Page& p);
    void LookupDrug(Page& p);
    void LookupDosage(Page& p);
    void enableCommands(Page& p);
    void selectRow(Page& p, int row);
    int selectedRow(const Page& p) const;
    TSQLHttpClient* connection() const { return m_connection ? m_connection() : nullptr; }

    TfrmMain& m_form;
    TClientApp& m_app;
    SQLListQuery m_query;
    std::function<TSQLHttpClient*()> m_connection;
    Page m_nazn, m_vipis;
    qint64 m_recordId = 0;
};
