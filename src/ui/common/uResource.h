#pragma once
// The program's own images (Qt resources under :/images), by name without regard to case.
#include <QPixmap>
#include <QString>

// A null pixmap when no image has that name.
QPixmap LoadPngResource(const QString& name);
// A UTF-8 text of the window (":/text/<name>"); empty when missing.
QString LoadTextResource(const QString& name);
// The window's fonts: Tahoma from Debian's fonts-wine (metric-compatible, full Cyrillic, outside
// fontconfig's path) and PT Sans for "Myriad Pro"; DejaVu Sans stands in for whatever is missing.
// Once per process; every form calls it before it sets a font.
void LoadApplicationFonts();
