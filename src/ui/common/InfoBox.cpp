#include "InfoBox.h"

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
    QMessageBox::information(parent, title, text);
}

void SetInformationBoxesRecorded(bool recorded) {
    g_recorded = recorded;
    g_shown.clear();
}

std::optional<QString> TakeLastInformationBox() {
    if (g_shown.isEmpty()) return std::nullopt;
    return g_shown.takeLast();
}
