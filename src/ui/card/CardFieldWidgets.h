#pragma once
// The card's controls by kind: one field's value shown in its controls, read back from them, and
// what its check sees. Which controls a field has and how they convert is the field table's
// (model/CardFields.h). A field's controls are found by objectName on the page it sits on.
#include <array>
#include <functional>

#include "model/CardFields.h"
#include "register/RecordCard.h"
#include "register/uValidators.h"

class QWidget;

// The control of this name on the page, nullptr when there is none.
QWidget* FindCardControl(const QWidget& page, const char* objectName);
// The card's pages by CardPage (tsDataPat …); a page missing holds no field.
using CardPageWidgets = std::array<const QWidget*, CardPageCount>;

// An IdPick field's rows (organisations, doctors); other fields are never asked.
using CardIdLists = std::function<const IdList&(const CardFieldInfo& field)>;

// Shows the value; a list that holds no item for it shows no selection.
void ShowCardField(const QWidget& page, const CardFieldInfo& field, const CardValue& value,
                   const IdList& ids = {});
// What the controls hold now. What they cannot show stays as loaded: an ID naming no row, a list
// position beyond its list, the diagnosis an unchanged code named.
CardValue ReadCardField(const QWidget& page, const CardFieldInfo& field, const CardValue& loaded,
                        const IdList& ids = {});
// The text (lists, edits, memos) or date the field's check looks at.
ControlValue CheckedCardValue(const QWidget& page, const CardFieldInfo& field);

void ShowCard(const CardPageWidgets& pages, const CardValues& values, const CardIdLists& ids);
CardValues ReadCard(const CardPageWidgets& pages, const CardValues& loaded, const CardIdLists& ids);
// Every checked field's control value, by the field's name.
QHash<QString, ControlValue> CheckedCardValues(const CardPageWidgets& pages);

// The diagnosis a code edit's text names (-1 none), as its look-up found it; read back by
// ReadCardField when the code has changed since the card was loaded.
void RememberDiagnosis(QWidget* codeEdit, qint64 id);
