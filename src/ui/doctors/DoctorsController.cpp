/*
 * Connects the doctors grid and its entry fields to the server's directory. Open fills the
 * suggestion lists and ends in refresh, which loads the table, selects a row and lets rowChanged
 * copy that row into the fields. The three button handlers check the input or the row, run their
 * queries under a BusyCursor, report the outcome and call refresh again, so that the grid shows
 * what the server holds. The role of the host decides between one organisation and all of them.
 */
#include "DoctorsController.h"

#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include "DoctorsPage.h"
#include "data/orm/RestClient.h"
#include "register/RegisterStore.h"
#include "register/uValidators.h"
#include "ui/common/BusyCursor.h"
#include "ui/common/ResultTableModel.h"
#include "ui/common/ScreenHost.h"
#include "ui/common/WidgetKit.h"
#include "ui/common/fmClientMessage.h"

namespace {
const QString kNoConnection = QStringLiteral("нет соединения с сервером");
const QString kIdentical = QStringLiteral("Такой врач уже есть в справочнике этой организации.");
} // namespace

DoctorsController::DoctorsController(DoctorsPage& page, ScreenHost& host)
    : m_page(&page), m_host(host),
      m_model(new ResultTableModel(DoctorDirectoryColumns(host.role() == urAdmin), this)) {
    connect(m_page->btnAddVrach, &QPushButton::clicked, this, [this] { btnAddVrachClick(); });
    connect(m_page->btnEditVrach, &QPushButton::clicked, this, [this] { btnEditVrachClick(); });
    connect(m_page->btnDelVrach, &QPushButton::clicked, this, [this] { btnDelVrachClick(); });
    // setModel gives the view a new selection model, so the selectionModel() connection below has
    // to come after it.
    m_page->dgVrach->setModel(m_model);
    // The grid columns and this panel take the role once, here; the queries ask for it at each
    // call.
    m_page->pnlVrachMO->setVisible(allOrganisations());
    // Only this page's own handlers: a row here is a doctor, never a register record to open.
    connect(m_page->dgVrach->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { rowChanged(); });
    // A model reset drops the current row without a currentRowChanged, so the buttons need this
    // second signal to go off.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { rowChanged(); });
}

TSQLHttpClient* DoctorsController::connection() const {
    return m_host.registerAccess().client();
}

// Fetched from the host at each use and not kept here. It can be an empty function, which Open and
// the button handlers report as no connection before they call it.
const SQLListQuery& DoctorsController::query() const {
    return m_host.registerAccess().query;
}

bool DoctorsController::allOrganisations() const {
    return m_host.role() == urAdmin;
}

qint64 DoctorsController::currentId() const {
    const QModelIndex i = m_page->dgVrach->currentIndex();
    return i.isValid() ? m_model->idAt(i.row()) : 0;
}

// A failed read returns at once: lists filled before it keep their new items, and the directory is
// not read again.
Result<void> DoctorsController::Open() {
    if (!query()) return Error{kNoConnection};
    {
        BusyCursor busy;
        if (allOrganisations()) {
            auto organisations = ReadOrganisations(query());
            if (!organisations) return organisations.failure();
            m_page->cbbHelperMO->clear();
            for (int i = 0; i < organisations->size(); ++i)
                m_page->cbbHelperMO->addItem(organisations->captionAt(i), organisations->idAt(i));
            // The first item added to an empty list becomes current; -1 undoes that, so that the
            // organisation has to be chosen on purpose.
            m_page->cbbHelperMO->setCurrentIndex(-1);
        }
        const std::pair<QComboBox*, const char*> lists[] = {{m_page->RzComboBox6, "Fam"},
                                                            {m_page->RzComboBox7, "Im"},
                                                            {m_page->RzComboBox8, "Ot"},
                                                            {m_page->RzComboBox5, "Spec"}};
        for (const auto& [list, column] : lists) {
            auto items =
                FillDistinctList(query(), QStringLiteral("Vrach"), QString::fromLatin1(column), {}, true);
            if (!items) return items.failure();
            QStringList sorted = items.value();
            std::sort(sorted.begin(), sorted.end(),
                      [](const QString& a, const QString& b) { return a.localeAwareCompare(b) < 0; });
            // clear() wipes the typed text and addItems selects the first entry, so the text is
            // kept here and put back after the refill.
            const QString text = list->currentText();
            list->clear();
            list->addItems(sorted);
            list->setCurrentText(text);
        }
    }
    // currentId() is read before the table is replaced, so the same doctor is found again by
    // identifier even if its row has moved.
    return refresh(currentId());
}

Result<void> DoctorsController::refresh(qint64 selectId) {
    // Starts as an error only because the answer has to outlive the block that holds the
    // BusyCursor.
    Result<std::unique_ptr<TSQLTableJSON>> answer = Error{};
    {
        BusyCursor busy;
        // 0 in place of an organisation asks for the doctors of all of them.
        answer = query()(DoctorDirectorySQL(allOrganisations() ? 0 : m_host.currentMO()));
    }
    if (!answer) return answer.failure(); // the list the user saw stays
    m_model->setTable(std::move(answer.value()));
    m_page->dgVrach->resizeColumnsToContents();
    const int row = m_model->rowOfId(selectId);
    if (row >= 0) m_page->dgVrach->setCurrentIndex(m_model->index(row, 0));
    // Runs even when selectId was not found, so that Edit and Delete go off if no row is current.
    rowChanged();
    return {};
}

// Brings the buttons and fields in line with the current row. Without one it only disables the
// buttons and leaves the typed text alone; with one it overwrites whatever was typed.
void DoctorsController::rowChanged() {
    const QModelIndex i = m_page->dgVrach->currentIndex();
    const bool any = i.isValid() && m_model->table();
    m_page->btnEditVrach->setEnabled(any);
    m_page->btnDelVrach->setEnabled(any);
    if (!any) return;
    const TSQLTableJSON& t = *m_model->table();
    // Grid rows and table rows are numbered differently; use tableRow before any read from the
    // table, as btnEditVrachClick does.
    const int r = ResultTableModel::tableRow(i.row());
    m_page->RzComboBox6->setCurrentText(t.GetString(r, u"Fam"));
    m_page->RzComboBox7->setCurrentText(t.GetString(r, u"Im"));
    m_page->RzComboBox8->setCurrentText(t.GetString(r, u"Ot"));
    m_page->RzComboBox5->setCurrentText(t.GetString(r, u"Spec"));
    if (allOrganisations())
        m_page->cbbHelperMO->setCurrentIndex(m_page->cbbHelperMO->findData(t.GetAsInteger(r, u"MO")));
    // The fields now hold stored values, so marks left by an earlier checkTyped no longer apply.
    for (QWidget* w : {static_cast<QWidget*>(m_page->RzComboBox6), static_cast<QWidget*>(m_page->RzComboBox7),
                       static_cast<QWidget*>(m_page->RzComboBox8), static_cast<QWidget*>(m_page->RzComboBox5),
                       static_cast<QWidget*>(m_page->cbbHelperMO)})
        ClearFrameColour(w);
}

// The braces fill DoctorFields by position: surname, first name, patronymic, speciality.
DoctorFields DoctorsController::typed() const {
    // Blanks at either end are slips of typing, never part of a name.
    return {m_page->RzComboBox6->currentText().trimmed(), m_page->RzComboBox7->currentText().trimmed(),
            m_page->RzComboBox8->currentText().trimmed(), m_page->RzComboBox5->currentText().trimmed()};
}

// An Admin choice counts only if the list has a current item with an identifier; the -1 otherwise
// fails the "> 0" test in checkTyped.
qint64 DoctorsController::chosenMO() const {
    if (!allOrganisations()) return m_host.currentMO();
    const QVariant id = m_page->cbbHelperMO->currentData();
    return m_page->cbbHelperMO->currentIndex() >= 0 && id.isValid() ? id.toLongLong() : -1;
}

void DoctorsController::markFrame(QWidget* control, bool valid) {
    SetFrameColour(control, valid);
}

// Marks every field before it reports, so one message covers all the gaps. With surname and
// speciality empty, both frames change and the focus goes to the surname, the first in the array.
bool DoctorsController::checkTyped() {
    const DoctorFields d = typed();
    const std::pair<QComboBox*, bool> fields[] = {{m_page->RzComboBox6, !d.fam.isEmpty()},
                                                  {m_page->RzComboBox7, !d.im.isEmpty()},
                                                  {m_page->RzComboBox8, !d.ot.isEmpty()},
                                                  {m_page->RzComboBox5, !d.spec.isEmpty()},
                                                  {m_page->cbbHelperMO, chosenMO() > 0}};
    QWidget* first = nullptr;
    for (const auto& [control, ok] : fields) {
        // The organisation list is hidden outside the Admin edition and must not block the check
        // or take the focus.
        if (control == m_page->cbbHelperMO && !allOrganisations()) continue;
        markFrame(control, ok);
        if (!ok && !first) first = control;
    }
    if (!first) return true;
    tell(QStringLiteral("Все поля должны быть верно заполнены"));
    first->setFocus();
    return false;
}

void DoctorsController::tell(const QString& text) {
    if (TfrmMessage* messages = m_host.messages())
        messages->ShowModalForm(msgtError, QStringLiteral("Внимание"), text);
}

// Adds the typed doctor unless the organisation already has an identical one, then selects that
// row in either case.
void DoctorsController::btnAddVrachClick() {
    TSQLHttpClient* client = connection();
    if (!client || !query()) return m_host.ShowError(kNoConnection);
    if (!checkTyped()) return;
    const DoctorFields d = typed();
    const qint64 mo = chosenMO();
    Result<bool> added = false;
    Result<qint64> id = qint64(0);
    {
        BusyCursor busy;
        added = AddDoctorIfAbsent(*client, mo, d.fam, d.im, d.ot, d.spec);
        // "added" as a condition means that the call succeeded; added.value() tells whether a row
        // was inserted. The look-up runs after both outcomes, and if it fails, valueOr(0) below
        // reloads the list with no doctor to select.
        if (added) id = FindIdenticalDoctor(query(), mo, d);
    }
    if (!added) return m_host.ShowError(added.error());
    if (!added.value()) tell(kIdentical + QStringLiteral(" Ничего не добавлено."));
    // The identical row, old or new, becomes the current one.
    if (auto shown = refresh(id.valueOr(0)); !shown)
        m_host.ShowError(QStringLiteral("Справочник не обновлён: ") + shown.error());
}

// Saves the typed fields over the current row. Without a row it does nothing; the organisation has
// to stay the one stored in the table.
void DoctorsController::btnEditVrachClick() {
    TSQLHttpClient* client = connection();
    if (!client || !query()) return m_host.ShowError(kNoConnection);
    const qint64 id = currentId();
    if (id <= 0 || !checkTyped()) return;
    const qint64 mo = m_model->table()->GetAsInteger(
        ResultTableModel::tableRow(m_page->dgVrach->currentIndex().row()), u"MO");
    if (chosenMO() != mo)
        return tell(QStringLiteral("Организацию врача изменить нельзя: его выбирают записи регистра этой "
                                   "организации. Добавьте врача в другую организацию."));
    const DoctorFields d = typed();
    Result<qint64> other = qint64(0);
    Result<void> updated;
    {
        BusyCursor busy;
        // The row's own id is passed so that it does not count as its own duplicate: saving
        // unchanged fields gives 0 and the update goes ahead.
        other = FindIdenticalDoctor(query(), mo, d, id);
        if (other && other.value() == 0) updated = UpdateDoctor(*client, id, mo, d);
    }
    if (!other) return m_host.ShowError(other.error());
    if (other.value() != 0) return tell(kIdentical + QStringLiteral(" Изменения не сохранены."));
    // A failed update does not return: the refresh below puts the server's values back into the
    // grid and the fields.
    if (!updated) m_host.ShowError(updated.error());
    if (auto shown = refresh(id); !shown)
        m_host.ShowError(QStringLiteral("Справочник не обновлён: ") + shown.error());
}

// Deletes the current doctor after a confirmation, and only if no register record refers to it.
void DoctorsController::btnDelVrachClick() {
    TfrmMessage* messages = m_host.messages();
    // Taken before the question opens, so the deletion applies to the doctor that was current when
    // the user was asked.
    const qint64 id = currentId();
    if (!messages || id <= 0) return;
    if (messages->ShowModalForm(msgtButton, QStringLiteral("Удаление врача"),
                                QStringLiteral("Вы действительно хотите удалить выбранного врача?")) != 1)
        return;
    TSQLHttpClient* client = connection();
    if (!client || !query()) return m_host.ShowError(kNoConnection);
    Result<qint64> uses = qint64(0);
    Result<void> deleted;
    {
        BusyCursor busy;
        uses = DoctorUseCount(query(), id);
        // Runs only on a successful count of zero. With three uses nothing is deleted and the
        // message ends in "(3)".
        if (uses && uses.value() == 0) deleted = DeleteDoctor(*client, id);
    }
    if (!uses) return m_host.ShowError(uses.error());
    if (uses.value() > 0)
        return tell(
            QStringLiteral("Врача нельзя удалить: он указан в записях регистра (%1).").arg(uses.value()));
    if (!deleted) m_host.ShowError(deleted.error());
    if (auto shown = refresh(0); !shown)
        m_host.ShowError(QStringLiteral("Справочник не обновлён: ") + shown.error());
}
