#pragma once
// The gray-out: one dark, input-transparent window over every screen while a modal dialog shows.
#include <QList>

class QWidget;

void ShowGrayOut(); // nothing when one is shown already
void HideGrayOut(); // nothing when none is shown
// The covering windows, one per screen in the system's order; empty when none is shown.
QList<QWidget*> GrayOutWindows();
// A compositing window manager runs (translucent windows blend); without one the gray-out paints
// a darkened picture of the screen instead.
bool HasCompositor();
