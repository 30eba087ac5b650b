#include "MainRules.h"

#include "platform/uFormats.h"

QString WindowTitleText(const QString& appTitle, float version, const QString& yearItem) {
    QString text = appTitle + VersionText(version) + QStringLiteral(", ") + yearItem;
    if (yearItem != QStringLiteral("Все года")) text += QStringLiteral(" год");
    return text;
}

std::optional<CommandPage> CommandFor(int code) {
    static const CommandPage table[] = {
        {"tsDataPat", "Добавление данных", true, false},  // 0
        {"tsDataPat", "Изменение данных", true, false},   // 1
        {nullptr, nullptr, false, true},                  // 2 delete: the list stays
        {"tsSetting", "Настройки", true, false},          // 3
        {"tsAbout", "О программе", false, false},         // 4
        {"tsStatistics", "Статистика", false, false},     // 5
        {"tsHelp", "Помощь по программе", false, false},  // 6
        {"tsInfo", "Информация о пациенте", false, true}, // 7
        {"tsExport", "Экспорт", false, false},            // 8
        {"tsHelper", "Cправочник врачей", false, false},  // 9 (a Latin C, as the window always wrote it)
    };
    if (code < 0 || code > 9) return std::nullopt;
    return table[code];
}

std::optional<int> MenuPanelTarget(int windowWidth, int panelLeft, int panelWidth) {
    const int open = windowWidth - panelWidth - 10;
    if (panelLeft == windowWidth) return open;
    if (panelLeft == open) return windowWidth;
    return std::nullopt;
}

QStringList ExportKindCaptions() {
    return {QStringLiteral("ВСЕ ЗАПИСИ"),
            QStringLiteral("ПРИБЫВШИЕ В ДИСПАНСЕР"),
            QStringLiteral("НЕ ПРИБЫВШИЕ, НАПРАВЛЕНЫ НЕ БОЛЕЕ 30 ДНЕЙ НАЗАД"),
            QStringLiteral("НЕ ПРИБЫВШИЕ, НАПРАВЛЕНЫ БОЛЕЕ 30 ДНЕЙ НАЗАД"),
            QStringLiteral("ОТКАЗ ОТ ЛЕЧЕНИЯ"),
            QStringLiteral("УМЕРШИЕ"),
            QStringLiteral("НЕ ПРИБЫВШИЕ: ОТКАЗ ИЛИ СМЕРТЬ")};
}

QChar SearchKeyFilter(const QString& boxText, QChar key) {
    if (boxText.isEmpty()) return key;
    const QChar upper = key.toUpper();
    const char16_t c = upper.unicode();
    const bool kept = c == 8 || c == 13 || c == u' ' || c == u'+' || c == u'-' || (c >= u'0' && c <= u'9') ||
                      c == u'Ё' || (c >= u'А' && c <= u'Я');
    return kept ? upper : QChar();
}
