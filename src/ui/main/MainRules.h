#pragma once
// The main window's rules that need no window: titles, the command table, the menu panel's slide.
#include <QString>
#include <QStringList>

#include <optional>

// "<app><VersionText>, <year>" plus " год" unless the year item is "Все года".
QString WindowTitleText(const QString& appTitle, float version, const QString& yearItem);

// What a command code shows. Codes above 9 are not commands.
struct CommandPage {
    const char* page;  // objectName of the page made active; nullptr: the page stays
    const char* title; // command-mode title; nullptr: no command mode
    bool save;         // the title bar shows "Сохранить"
    bool keepsList;    // the "Список" tab stays visible beside the page
};
std::optional<CommandPage> CommandFor(int code);

// The menu panel's next left edge when "Меню" is clicked: open when closed (at the window's
// width), closed when open; nullopt while it is on its way.
inline constexpr int MenuPanelWidth = 320;
std::optional<int> MenuPanelTarget(int windowWidth, int panelLeft, int panelWidth = MenuPanelWidth);

// The register export's kinds: item i lists the records of list category i (0: every record).
QStringList ExportKindCaptions();

// The list search box's key filter: with text already in the box a key is kept (as a capital)
// only when it is Backspace, Enter, a blank, "+", "-", a digit, "Ё" or a capital from "А" to "Я";
// the first key passes as typed. A null QChar: the key is dropped.
QChar SearchKeyFilter(const QString& boxText, QChar key);
