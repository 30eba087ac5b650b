#include "CardFieldWidgets.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "ui/common/uAnimationModule.h"

namespace {

const char* const RememberedDiagnosis = "rememberedDiagnosis";

template <class W> W* control(const QWidget& page, const char* name) {
    return qobject_cast<W*>(FindCardControl(page, name));
}

// Lists, edits and memos alike.
QString shownText(const QWidget* w) {
    if (auto* c = qobject_cast<const QComboBox*>(w)) return c->currentText();
    if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->text();
    if (auto* m = qobject_cast<const QPlainTextEdit*>(w)) return m->toPlainText();
    if (auto* l = qobject_cast<const QLabel*>(w)) return l->text();
    return {};
}

void showText(QWidget* w, const QString& text) {
    if (auto* c = qobject_cast<QComboBox*>(w)) c->setCurrentText(text);
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(text);
    if (auto* m = qobject_cast<QPlainTextEdit*>(w)) m->setPlainText(text);
    if (auto* l = qobject_cast<QLabel*>(w)) l->setText(text);
}

QDate shownDate(const QDateEdit* edit) {
    const TDateTime d = DateOrZero(edit);
    return d.isSet() ? d.date() : QDate();
}

std::vector<QAbstractButton*> toggles(const QWidget& page, const CardFieldInfo& f) {
    std::vector<QAbstractButton*> buttons;
    for (const CardToggle& t : f.toggles)
        if (t.objectName)
            if (auto* b = control<QAbstractButton>(page, t.objectName)) buttons.push_back(b);
    return buttons;
}

} // namespace

QWidget* FindCardControl(const QWidget& page, const char* objectName) {
    return page.findChild<QWidget*>(QLatin1String(objectName));
}

void RememberDiagnosis(QWidget* codeEdit, qint64 id) {
    if (codeEdit) codeEdit->setProperty(RememberedDiagnosis, id);
}

void ShowCardField(const QWidget& page, const CardFieldInfo& f, const CardValue& v, const IdList& ids) {
    QWidget* w = FindCardControl(page, f.objectName);
    switch (f.kind) {
    case CardFieldKind::Text:
    case CardFieldKind::SuggestedText:
    case CardFieldKind::Memo:
        showText(w, v.text);
        break;
    case CardFieldKind::Date:
        if (auto* d = qobject_cast<QDateEdit*>(w))
            SetDateOrClear(d, v.date.isValid() ? TDateTime::fromDate(v.date) : TDateTime());
        break;
    case CardFieldKind::IdPick:
        if (auto* c = qobject_cast<QComboBox*>(w)) c->setCurrentIndex(ids.indexOfId(v.number));
        break;
    case CardFieldKind::IndexPick:
        if (auto* c = qobject_cast<QComboBox*>(w))
            c->setCurrentIndex(v.number >= 0 && v.number < c->count() ? int(v.number) : -1);
        break;
    case CardFieldKind::Toggles:
        for (QAbstractButton* b : toggles(page, f)) {
            // An exclusive group would keep one button down: the card may show none.
            QButtonGroup* group = b->group();
            const bool exclusive = group && group->exclusive();
            if (exclusive) group->setExclusive(false);
            b->setChecked(b->objectName() == v.text);
            if (exclusive) group->setExclusive(true);
        }
        break;
    case CardFieldKind::IsSet:
        if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setChecked(v.checked);
        break;
    case CardFieldKind::Diagnosis:
        showText(w, v.text);
        showText(FindCardControl(page, f.label), v.label);
        RememberDiagnosis(w, v.number);
        break;
    }
}

CardValue ReadCardField(const QWidget& page, const CardFieldInfo& f, const CardValue& loaded,
                        const IdList& ids) {
    const QWidget* w = FindCardControl(page, f.objectName);
    CardValue v = loaded;
    switch (f.kind) {
    case CardFieldKind::Text:
    case CardFieldKind::SuggestedText:
    case CardFieldKind::Memo:
        v.text = shownText(w);
        break;
    case CardFieldKind::Date:
        if (auto* d = qobject_cast<const QDateEdit*>(w)) v.date = shownDate(d);
        break;
    case CardFieldKind::IdPick:
        // With no selection the list shows nothing of the row the loaded ID names.
        if (auto* c = qobject_cast<const QComboBox*>(w); c && c->currentIndex() >= 0)
            v.number = ids.idAt(c->currentIndex());
        break;
    case CardFieldKind::IndexPick:
        // No selection and a loaded position the list could show: the user cleared it.
        if (auto* c = qobject_cast<const QComboBox*>(w)) {
            const int i = c->currentIndex();
            if (i >= 0 || (loaded.number >= 0 && loaded.number < c->count())) v.number = i;
        }
        break;
    case CardFieldKind::Toggles: {
        const std::vector<QAbstractButton*> buttons = toggles(page, f);
        if (buttons.empty()) break;
        v.text.clear();
        for (QAbstractButton* b : buttons)
            if (b->isChecked()) v.text = b->objectName();
        if (v.text.isEmpty() && f.fallbackToggle >= 0)
            v.text = QLatin1String(f.toggles[size_t(f.fallbackToggle)].objectName);
        break;
    }
    case CardFieldKind::IsSet:
        if (auto* b = qobject_cast<const QAbstractButton*>(w)) v.checked = b->isChecked();
        break;
    case CardFieldKind::Diagnosis:
        if (!w) break;
        v.text = shownText(w);
        // The look-up that followed the typing named the diagnosis; an unchanged code keeps
        // the one it was loaded with, a row since deleted included.
        if (v.text != loaded.text) v.number = w->property(RememberedDiagnosis).toLongLong();
        v.label = shownText(FindCardControl(page, f.label));
        break;
    }
    return v;
}

ControlValue CheckedCardValue(const QWidget& page, const CardFieldInfo& f) {
    const QWidget* w = FindCardControl(page, f.objectName);
    if (auto* d = qobject_cast<const QDateEdit*>(w)) return ControlValue::Date(DateOrZero(d));
    return ControlValue::Text(shownText(w));
}

void ShowCard(const CardPageWidgets& pages, const CardValues& values, const CardIdLists& ids) {
    static const IdList none;
    for (const CardFieldInfo& f : CardFields)
        if (const QWidget* page = pages[size_t(f.page)])
            ShowCardField(*page, f, values[f], f.kind == CardFieldKind::IdPick && ids ? ids(f) : none);
}

CardValues ReadCard(const CardPageWidgets& pages, const CardValues& loaded, const CardIdLists& ids) {
    static const IdList none;
    CardValues v = loaded;
    for (const CardFieldInfo& f : CardFields)
        if (const QWidget* page = pages[size_t(f.page)])
            v[f] = ReadCardField(*page, f, loaded[f], f.kind == CardFieldKind::IdPick && ids ? ids(f) : none);
    return v;
}

QHash<QString, ControlValue> CheckedCardValues(const CardPageWidgets& pages) {
    QHash<QString, ControlValue> values;
    for (const CardFieldInfo& f : CardFields)
        if (const QWidget* page = pages[size_t(f.page)]; page && f.check != CardCheck::None)
            values.insert(QLatin1String(f.objectName), CheckedCardValue(*page, f));
    return values;
}
