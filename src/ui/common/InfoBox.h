#pragma once
// The toolkit's plain information box (one OK button), for the few messages that are not the
// application's own dialog: another copy running, "Данные отсутствуют", a template to fix.
#include <QString>

#include <optional>

class QWidget;

void ShowInformationBox(const QString& title, const QString& text, QWidget* parent = nullptr);

// Tests: boxes are not shown but remembered, newest last, until the hook is switched off.
void SetInformationBoxesRecorded(bool recorded);
std::optional<QString> TakeLastInformationBox();
