#pragma once
// The keyboard layout for the login, password and code fields, and the indicator beside them.
#include <QString>

inline constexpr int LangRussian = 1049; // 0x0419
inline constexpr int LangEnglish = 1033; // 0x0409

// "0000" + the identifier in four upper-case hex digits: 1049 → "00000419".
QString KeyboardLayoutName(int languageId);
// "РУ" for Russian, "EN" for anything else.
QString LocaleIndicator(int languageId);
// Switches the input language where the platform lets a program do it (Windows layouts, the
// X11 keyboard group whose name is Russian or English) and returns the indicator text; elsewhere
// only the indicator changes.
QString SetKeyboardLayout(int languageId);
