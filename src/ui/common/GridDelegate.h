#pragma once
// Paints a grid row selected in the colour its model gives for a selected row, with the text in
// the normal colour, so the colour rules stay readable under the cursor.
#include <QStyledItemDelegate>

class GridDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
