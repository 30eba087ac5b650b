#pragma once
// The register list on tsList: its statement from the filters, the grid over the answer, the
// row kept across reloads, the count, and the search typed into the list.
#include <QObject>

#include <memory>

#include "model/Result.h"
#include "register/uClientAppSQL.h"

class ResultTableModel;
class TClientApp;
class TfrmMain;
class TSQLTableJSON;

class RegisterList : public QObject {
    Q_OBJECT
  public:
    RegisterList(TfrmMain& form, TClientApp& app);
    ~RegisterList() override;

    // The category captions and the districts the register holds; item 0 of each lists everything.
    Result<void> FillFilters();
    // Runs the list statement and shows its answer. A failure is shown and the previous list stays.
    Result<void> RefreshRegisterList();

    ResultTableModel* model() const { return m_model; }
    const TSQLTableJSON* table() const;
    int rowCount() const;
    int currentRow() const; // the view's row, -1 without one
    void setCurrentRow(int row);
    qint64 currentId() const; // 0 without a current row

    // Search: the text typed into the box finds the first matching record in the list.
    Result<void> FindInList(const QString& text);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void dgListDblClick();
    bool dgListKeyPress(const QString& text);
    void edtSearchEnter();
    void edtSearchExit();
    void edtSearchKeyUp();
    void endSearch(bool keepRow);

    TfrmMain& m_form;
    TClientApp& m_app;
    ResultTableModel* m_model;
    int m_rowBeforeSearch = -1;
    bool m_filling = false; // filters being filled: their changes reload nothing
};
