#include "GridDelegate.h"

#include "ResultTableModel.h"

void GridDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    if (!(option->state & QStyle::State_Selected)) return;
    const QVariant selected = index.data(ResultTableModel::SelectedBackgroundRole);
    if (!selected.canConvert<QColor>() || !selected.value<QColor>().isValid()) return;
    option->backgroundBrush = selected.value<QColor>();
    option->state &= ~QStyle::State_Selected;
}
