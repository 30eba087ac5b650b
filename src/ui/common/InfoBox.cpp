#include "InfoBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QStringList>

namespace {
bool g_recorded = false;
QStringList g_shown;
} // namespace

void ShowInformationBox(const QString& title, const QString& text, QWidget* parent) {
    if (g_recorded) {
        g_shown << text;
        return;
    }
    // The window manager shows the title with the program's display name after it; the display name
    // alone says it once. No icon: the program's own dialogs have none.
    const QString display = QApplication::applicationDisplayName();
    QMessageBox box(QMessageBox::NoIcon, display.isEmpty() ? title : display, text, QMessageBox::Ok, parent);
    box.exec();
}

void SetInformationBoxesRecorded(bool recorded) {
    g_recorded = recorded;
    g_shown.clear();
}

std::optional<QString> TakeLastInformationBox() {
    if (g_shown.isEmpty()) return std::nullopt;
    return g_shown.takeLast();
}
