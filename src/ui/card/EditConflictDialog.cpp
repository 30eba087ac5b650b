#include "EditConflictDialog.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// A radio button's text does not wrap by itself: a long value (a diagnosis, a comment) is broken
// into lines at spaces, so that both values of a row stay side by side.
QString conflictWrapped(const QString& text, const QFontMetrics& fm, int width) {
    QStringList lines;
    QString line;
    for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) {
        const QString candidate = line.isEmpty() ? word : line + u' ' + word;
        if (!line.isEmpty() && fm.horizontalAdvance(candidate) > width) {
            lines << line;
            line = word;
        } else {
            line = candidate;
        }
    }
    if (!line.isEmpty() || lines.isEmpty()) lines << line;
    return lines.join(u'\n');
}

} // namespace

EditConflictDialog::EditConflictDialog(const std::vector<Row>& rows, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("dlgEditConflict"));
    setWindowTitle(QStringLiteral("Запись изменена на другом рабочем месте"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(QStringLiteral("Пока карточка была открыта, эти поля изменили на другом рабочем "
                                            "месте. Выберите для каждого поля, какое значение сохранить."),
                             this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto* area = new QScrollArea(this);
    area->setWidgetResizable(true);
    auto* grid = new QWidget(area);
    auto* g = new QGridLayout(grid);
    const QString headings[] = {QStringLiteral("Поле"), QStringLiteral("На другом рабочем месте"),
                                QStringLiteral("В карточке")};
    for (int c = 0; c < 3; ++c) {
        auto* h = new QLabel(QStringLiteral("<b>%1</b>").arg(headings[c].toHtmlEscaped()), grid);
        g->addWidget(h, 0, c);
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        const int r = int(i) + 1;
        auto* caption = new QLabel(rows[i].caption, grid);
        caption->setWordWrap(true);
        caption->setObjectName(QStringLiteral("lblConflictField%1").arg(i));
        g->addWidget(caption, r, 0);
        auto* group = new QButtonGroup(this);
        auto* theirs = new QRadioButton(grid);
        auto* yours = new QRadioButton(grid);
        theirs->setText(conflictWrapped(rows[i].theirs, theirs->fontMetrics(), 280));
        yours->setText(conflictWrapped(rows[i].yours, yours->fontMetrics(), 280));
        theirs->setObjectName(QStringLiteral("rbTheirs%1").arg(i));
        yours->setObjectName(QStringLiteral("rbYours%1").arg(i));
        group->addButton(theirs, int(EditChoice::Theirs));
        group->addButton(yours, int(EditChoice::Yours));
        (rows[i].proposed == EditChoice::Theirs ? theirs : yours)->setChecked(true);
        g->addWidget(theirs, r, 1);
        g->addWidget(yours, r, 2);
        m_groups.push_back(group);
    }
    g->setRowStretch(int(rows.size()) + 1, 1);
    g->setColumnStretch(1, 1);
    g->setColumnStretch(2, 1);
    area->setWidget(grid);
    layout->addWidget(area, 1);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* save = buttons->addButton(QStringLiteral("Сохранить"), QDialogButtonBox::AcceptRole);
    QPushButton* cancel =
        buttons->addButton(QStringLiteral("Вернуться к карточке"), QDialogButtonBox::RejectRole);
    save->setObjectName(QStringLiteral("btnConflictSave"));
    cancel->setObjectName(QStringLiteral("btnConflictCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(760, 420);
}

std::vector<EditChoice> EditConflictDialog::choices() const {
    std::vector<EditChoice> out;
    for (const QButtonGroup* g : m_groups)
        out.push_back(EditChoice(g->checkedId()));
    return out;
}
