#pragma once
// Shown when saving a card finds fields another desk changed since the card was opened: a row per
// field with its caption, the other desk's value and the card's, each a button; the user picks
// one per row, then saves or goes back to the card. The rows and their meaning are
// register/EditConflict's.
#include <QDialog>
#include <vector>

#include "register/EditConflict.h"

class QButtonGroup;

class EditConflictDialog : public QDialog {
    Q_OBJECT
  public:
    struct Row {
        QString caption, theirs, yours;
        EditChoice proposed = EditChoice::Theirs;
    };
    // By row: the caption lblConflictField<i>, the buttons rbTheirs<i> and rbYours<i>; the
    // commands btnConflictSave and btnConflictCancel.
    EditConflictDialog(const std::vector<Row>& rows, QWidget* parent = nullptr);
    std::vector<EditChoice> choices() const;

  private:
    std::vector<QButtonGroup*> m_groups;
};
