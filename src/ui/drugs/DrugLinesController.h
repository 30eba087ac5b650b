#pragma once
// The drug-line pages' controller: the lines of the open record on both pages, showing a line in
// the fields, and the frames' add, update, delete and clear.
#include <QObject>

#include <functional>

#include "model/Result.h"
#include "register/DrugLines.h"

class DrugLinePage;
class PageControl;
class ResultTableModel;
class ScreenHost;
class TSQLHttpClient;

class DrugLinesController : public QObject {
    Q_OBJECT
  public:
    // Builds both pages into the window's page control; the window is reached through host.
    DrugLinesController(PageControl& pages, ScreenHost& host);
    // Every drug's name into both drug lists.
    Result<void> FillDrugLists();
    // The record's lines on both pages, the last line of each shown in its fields.
    Result<void> Load(qint64 recordId);

    // The frames' buttons: 0 add, 1 update, 2 delete, 4 clear; 3 shows the selected line.
    void ClientSubControlClick(DrugLinePage& page, int code);

    DrugLinePage& prescriptions() const { return *m_nazn.w; }
    DrugLinePage& issues() const { return *m_vipis.w; }

  private:
    struct Page {
        DrugLinePage* w = nullptr;
        ResultTableModel* model = nullptr;
        LineKind kind = LineKind::Prescription;
        qint64 drugId = -1; // the drug the list's text names
        bool suppressLineClick = false;
    };
    Page& pageOf(const DrugLinePage& w) { return &w == m_nazn.w ? m_nazn : m_vipis; }
    Result<void> LoadDrugLines(Page& p);
    void EditDrugLine(Page& p, int mode);
    void DeleteDrugLine(Page& p);
    void ClearDrugLineFields(Page& p);
    void LookupDrug(Page& p);
    void LookupDosage(Page& p);
    void enableCommands(Page& p);
    void selectRow(Page& p, int row);
    int selectedRow(const Page& p) const;
    TSQLHttpClient* connection() const;
    const SQLListQuery& query() const;

    PageControl& m_pageControl;
    ScreenHost& m_host;
    Page m_nazn, m_vipis;
    qint64 m_recordId = 0;
};
