#pragma once
// Every visual effect of the window goes through these helpers: one duration, one easing curve
// (quadratic ease-in), and on each object one running animation of each kind (colour, position,
// opacity): a new one of the same kind cancels the old, whose completion callback never runs.
#include <QColor>
#include <QtGlobal>

#include <functional>

#include "model/DateTime.h"

class QDateEdit;
class QWidget;

inline constexpr quint16 AnimationDuration = 300; // milliseconds

using AnimationDone = std::function<void()>;

// The panel's background colour moves to target.
void AnimateColor(QWidget* panel, const QColor& target, AnimationDone done = {});
// vertical: the top moves to newPosition and the left stays; otherwise the left moves.
void AnimateBounds(QWidget* control, int newPosition, bool vertical, AnimationDone done = {});
// The same move at once, cutting short a slide under way (before a modal dialog covers it).
void MoveNow(QWidget* control, int newPosition, bool vertical);
// Twice sideways, twice up and down by 5 pixels, back in place; no easing.
void ShakeForm(QWidget* form);
// The window's opacity moves to alpha (0..255).
void AnimateAlpha(QWidget* form, int alpha, AnimationDone done = {});
// True while an animation started by these helpers runs on the object.
bool IsAnimating(const QWidget* object);

// The user drags a frameless form as if by its caption.
void StartFormDrag(QWidget* form);
// StartFormDrag for the active window unless it is maximised or minimised.
void DragActiveForm();

// Empty dates stay empty in the edit (never 30.12.1899).
void SetDateOrClear(QDateEdit* edit, TDateTime date);
// The date shown, 0 for an empty edit.
TDateTime DateOrZero(const QDateEdit* edit);
// Makes an edit able to show "no date" (SetDateOrClear relies on it).
void AllowEmptyDate(QDateEdit* edit);
