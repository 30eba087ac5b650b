#include "uAnimationModule.h"

#include <QApplication>
#include <QDateEdit>
#include <QEasingCurve>
#include <QHash>
#include <QPointer>
#include <QPropertyAnimation>
#include <QVariantAnimation>
#include <QWidget>
#include <QWindow>

#include <cmath>

#include "ui/common/DateField.h"

namespace {

struct Running {
    QPointer<QVariantAnimation> animation;
    std::function<void()> onCancel; // puts the object back where a cut-short effect leaves it
};

// What an animation changes: one of each may run on an object at once (a popup slides and fades
// together), a new one of the same kind replaces the old.
enum class Kind : int { Colour, Position, Opacity };
size_t qHash(Kind k, size_t seed = 0) {
    return ::qHash(int(k), seed);
}
using Key = std::pair<const QObject*, Kind>;

// GUI thread only.
QHash<Key, Running>& running() {
    static QHash<Key, Running> map;
    return map;
}

void cancel(const QObject* object, Kind kind) {
    const auto it = running().find(Key{object, kind});
    if (it == running().end()) return;
    Running r = it.value();
    running().erase(it);
    if (r.animation) {
        r.animation->disconnect();
        r.animation->stop();
        r.animation->deleteLater();
    }
    if (r.onCancel) r.onCancel();
}

// Starts animation on object, replacing whatever ran there; done runs only if it completes.
void start(QWidget* object, Kind kind, QVariantAnimation* animation, AnimationDone done,
           std::function<void()> onCancel = {}) {
    cancel(object, kind);
    const Key key{object, kind};
    running().insert(key, {animation, std::move(onCancel)});
    QObject::connect(animation, &QAbstractAnimation::finished, animation, [key, animation, done]() {
        const auto it = running().find(key);
        if (it != running().end() && it->animation == animation) running().erase(it);
        animation->deleteLater();
        if (done) done();
    });
    // An object destroyed mid-animation takes its entry with it.
    QObject::connect(object, &QObject::destroyed, animation, [key]() { running().remove(key); });
    animation->start();
}

QVariantAnimation* eased(QObject* parent) {
    auto* a = new QVariantAnimation(parent);
    a->setDuration(AnimationDuration);
    a->setEasingCurve(QEasingCurve::InQuad);
    return a;
}

} // namespace

void AnimateColor(QWidget* panel, const QColor& target, AnimationDone done) {
    if (!panel) return;
    panel->setAutoFillBackground(true);
    auto* a = eased(panel);
    a->setStartValue(panel->palette().color(panel->backgroundRole()));
    a->setEndValue(target);
    QObject::connect(a, &QVariantAnimation::valueChanged, panel, [panel](const QVariant& v) {
        QPalette p = panel->palette();
        p.setColor(panel->backgroundRole(), v.value<QColor>());
        panel->setPalette(p);
    });
    start(panel, Kind::Colour, a, std::move(done));
}

void AnimateBounds(QWidget* control, int newPosition, bool vertical, AnimationDone done) {
    if (!control) return;
    auto* a = new QPropertyAnimation(control, "pos", control);
    a->setDuration(AnimationDuration);
    a->setEasingCurve(QEasingCurve::InQuad);
    const QPoint from = control->pos();
    a->setStartValue(from);
    a->setEndValue(vertical ? QPoint(from.x(), newPosition) : QPoint(newPosition, from.y()));
    start(control, Kind::Position, a, std::move(done));
}

void MoveNow(QWidget* control, int newPosition, bool vertical) {
    if (!control) return;
    cancel(control, Kind::Position);
    const QPoint from = control->pos();
    control->move(vertical ? QPoint(from.x(), newPosition) : QPoint(newPosition, from.y()));
}

void ShakeForm(QWidget* form) {
    if (!form) return;
    cancel(form, Kind::Position); // a shake cut short has already put the form back
    const QPoint origin = form->pos();
    auto* a = new QVariantAnimation(form);
    a->setDuration(AnimationDuration);
    a->setStartValue(0.0);
    a->setEndValue(1.0);
    QObject::connect(a, &QVariantAnimation::valueChanged, form, [form, origin](const QVariant& v) {
        // First half: two swings sideways; second half: two swings up and down.
        const double t = v.toDouble();
        const double phase = t < 0.5 ? t * 2 : (t - 0.5) * 2;
        const int offset = int(std::lround(5 * std::sin(phase * 2 * M_PI * 2)));
        form->move(t < 0.5 ? origin + QPoint(offset, 0) : origin + QPoint(0, offset));
    });
    QObject::connect(a, &QAbstractAnimation::finished, form, [form, origin]() { form->move(origin); });
    start(form, Kind::Position, a, {}, [form, origin]() { form->move(origin); });
}

void AnimateAlpha(QWidget* form, int alpha, AnimationDone done) {
    if (!form) return;
    auto* a = new QPropertyAnimation(form, "windowOpacity", form);
    a->setDuration(AnimationDuration);
    a->setEasingCurve(QEasingCurve::InQuad);
    a->setStartValue(form->windowOpacity());
    a->setEndValue(qBound(0, alpha, 255) / 255.0);
    start(form, Kind::Opacity, a, std::move(done));
}

bool IsAnimating(const QWidget* object) {
    for (Kind kind : {Kind::Colour, Kind::Position, Kind::Opacity}) {
        const auto it = running().constFind(Key{object, kind});
        if (it != running().cend() && it->animation && it->animation->state() == QAbstractAnimation::Running)
            return true;
    }
    return false;
}

void StartFormDrag(QWidget* form) {
    if (!form) return;
    if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
    if (QWindow* w = form->window()->windowHandle()) w->startSystemMove();
}

void DragActiveForm() {
    QWidget* form = QApplication::activeWindow();
    if (!form || form->isMaximized() || form->isMinimized()) return;
    StartFormDrag(form);
}

void AllowEmptyDate(QDateEdit* edit) {
    // The minimum date stands for "no date" and shows as a blank.
    edit->setMinimumDate(QDate(1900, 1, 1));
    edit->setSpecialValueText(QStringLiteral(" "));
}

void SetDateOrClear(QDateEdit* edit, TDateTime date) {
    if (!edit) return;
    // A date set replaces whatever was being typed, even when the value itself stays.
    if (auto* field = qobject_cast<DateField*>(edit)) field->forgetTyping();
    if (date.isSet() && date.date().isValid() && date.date() > edit->minimumDate()) {
        edit->setDate(date.date());
    } else {
        if (edit->specialValueText().isEmpty()) AllowEmptyDate(edit);
        edit->setDate(edit->minimumDate());
    }
}

TDateTime DateOrZero(const QDateEdit* edit) {
    if (!edit || (!edit->specialValueText().isEmpty() && edit->date() == edit->minimumDate()))
        return TDateTime();
    return TDateTime::fromDate(edit->date());
}
