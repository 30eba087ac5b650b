#include "RegisterList.h"

#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>

#include "MainRules.h"
#include "fmMain.h"
#include "model/Clock.h"
#include "register/GridColumns.h"
#include "register/ListRowColour.h"
#include "register/uValidators.h"
#include "uClientApp.h"
#include "ui/common/BusyCursor.h"
#include "ui/common/GridDelegate.h"
#include "ui/common/PageControl.h"
#include "ui/common/ResultTableModel.h"

RegisterList::RegisterList(TfrmMain& form, TClientApp& app)
    : m_form(form), m_app(app), m_model(new ResultTableModel(RegisterListColumns(), this)) {
    m_model->setRowColour([](const TSQLTableJSON& table, int tableRow, bool selected) {
        return GridColour(
            ListRowColour(ListRowValuesAt(&table, tableRow), tableRow, selected, NowLocal().date()));
    });
    QTableView* grid = m_form.dgList;
    grid->setModel(m_model);
    grid->setItemDelegate(new GridDelegate(grid));
    grid->installEventFilter(this);
    connect(grid, &QTableView::doubleClicked, this, [this] { dgListDblClick(); });
    m_form.edtSearch->installEventFilter(this);
    for (QComboBox* filter : {m_form.cbbFilter, m_form.cbbFilterMO})
        connect(filter, &QComboBox::currentIndexChanged, this, [this] {
            if (!m_filling) RefreshRegisterList();
        });
}

RegisterList::~RegisterList() = default;

const TSQLTableJSON* RegisterList::table() const {
    return m_model->table();
}

int RegisterList::rowCount() const {
    return m_model->rowCount();
}

int RegisterList::currentRow() const {
    const QModelIndex i = m_form.dgList->currentIndex();
    return i.isValid() ? i.row() : -1;
}

void RegisterList::setCurrentRow(int row) {
    if (row < 0 || row >= rowCount()) return;
    QTableView* grid = m_form.dgList;
    const int column = grid->currentIndex().isValid() ? grid->currentIndex().column() : 0;
    grid->setCurrentIndex(m_model->index(row, column));
    grid->scrollTo(m_model->index(row, column));
}

qint64 RegisterList::currentId() const {
    return m_model->idAt(currentRow());
}

Result<void> RegisterList::FillFilters() {
    m_filling = true;
    m_form.cbbFilter->clear();
    m_form.cbbFilter->addItems(ExportKindCaptions());
    m_form.cbbFilter->setCurrentIndex(0);
    m_form.cbbFilterMO->clear();
    m_form.cbbFilterMO->addItem(QStringLiteral("ВСЕ РАЙОНЫ"));
    m_form.cbbFilterMO->setCurrentIndex(0);
    Result<void> done;
    if (m_app.registerAccess().query) {
        BusyCursor busy;
        const auto districts = FillDistinctList(m_app.registerAccess().query, QStringLiteral("Recs"),
                                                QStringLiteral("Region"), {}, true);
        if (districts) {
            QStringList sorted = districts.value();
            std::sort(sorted.begin(), sorted.end(),
                      [](const QString& a, const QString& b) { return a.localeAwareCompare(b) < 0; });
            m_form.cbbFilterMO->addItems(sorted);
        } else {
            done = districts.failure();
        }
    }
    m_filling = false;
    return done;
}

Result<void> RegisterList::RefreshRegisterList() {
    if (!m_app.registerAccess().query) return {};
    const QString sql = RegisterListSQL(m_app.yearItem(), m_form.cbbFilter->currentIndex(),
                                        m_form.cbbFilterMO->currentIndex(), m_form.cbbFilterMO->currentText(),
                                        m_app.sortClause());
    Result<std::unique_ptr<TSQLTableJSON>> answer = Error{};
    {
        BusyCursor busy;
        answer = m_app.registerAccess().query(sql);
    }
    if (!answer) {
        // The list the user saw stays: an unanswered reload is not an empty register.
        m_app.ShowError(QStringLiteral("Список не обновлён: ") + answer.error());
        return answer.failure();
    }
    SetListFieldTypes(*answer.value());
    const int remembered = qMax(0, currentRow());
    m_model->setTable(std::move(answer.value()));
    const int last = rowCount() - 1;
    setCurrentRow(m_app.lastCommand() == 0 ? last : qMin(remembered, last));
    m_form.dgList->resizeColumnsToContents();
    m_form.lblCountInfo->setText(QStringLiteral("Кол-во записей: ") + QString::number(rowCount()));
    m_app.EnableByRowCount(rowCount());
    return {};
}

Result<void> RegisterList::FindInList(const QString& text) {
    if (!m_app.registerAccess().query) return {};
    Result<qint64> found = qint64(0);
    {
        BusyCursor busy;
        found = ::FindInList(m_app.registerAccess().query, text, m_app.yearItem());
    }
    if (!found) {
        m_app.ShowError(found.error());
        return found.failure();
    }
    // A record the filters keep out of the list leaves the cursor where it is, as no match does.
    const int row = found.value() ? m_model->rowOfId(found.value()) : -1;
    if (row >= 0) setCurrentRow(row);
    return {};
}

void RegisterList::dgListDblClick() {
    if (rowCount() > 0) m_app.ClientControlClick(1);
}

bool RegisterList::dgListKeyPress(const QString& text) {
    if (text.isEmpty() || text.at(0) == u'\x1b' || text.at(0) == u'\r' || text.at(0) == u'\n') return false;
    if (text.at(0).category() == QChar::Other_Control) return false;
    if (m_form.pcMain->activePage() != m_form.page("tsList")) return false;
    if (!m_app.searchPanelRaised()) m_rowBeforeSearch = currentRow();
    m_app.ToggleSearchPanel(text.left(1).toUpper());
    return true;
}

void RegisterList::edtSearchEnter() {
    m_form.edtSearch->setStyleSheet(QStringLiteral("color: black"));
}

void RegisterList::edtSearchExit() {
    m_form.edtSearch->setStyleSheet(QStringLiteral("color: silver"));
    if (m_app.searchPanelRaised()) m_app.ToggleSearchPanel({});
}

void RegisterList::edtSearchKeyUp() {
    if (m_app.menuOpen()) m_app.HideMenu();
    FindInList(m_form.edtSearch->text());
}

void RegisterList::endSearch(bool keepRow) {
    if (!keepRow && m_rowBeforeSearch >= 0) setCurrentRow(m_rowBeforeSearch);
    m_rowBeforeSearch = -1;
    m_form.dgList->setFocus(); // leaving the box lowers the panel
}

bool RegisterList::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_form.dgList && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
        return dgListKeyPress(key->text());
    }
    if (watched != m_form.edtSearch) return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::FocusIn:
        edtSearchEnter();
        break;
    case QEvent::FocusOut:
        edtSearchExit();
        break;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Escape) {
            endSearch(key->key() != Qt::Key_Escape);
            return true;
        }
        if (key->text().isEmpty()) return false;
        const QChar kept = SearchKeyFilter(m_form.edtSearch->text(), key->text().at(0));
        if (kept.isNull()) return true; // dropped
        if (kept != key->text().at(0)) {
            m_form.edtSearch->insert(QString(kept));
            return true;
        }
        return false;
    }
    case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Escape ||
            key->isAutoRepeat())
            break;
        edtSearchKeyUp();
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
