#pragma once
// The record card's pages and the controls that are no field's, as the window builds them. The
// fields' controls, their captions and input limits are the field table's (model/CardFields.h).
// Texts are UTF-8; widget code takes them with QString::fromUtf8.
#include <array>
#include <vector>

#include "model/CardFields.h"

struct CardPageInfo {
    CardPage page;
    const char* objectName;
    const char* caption;
    // Panels painted with the page (white while editable, grey while read-only); nullptr ends.
    std::array<const char*, 2> panels;
    // Drug-line pages only: the command frame shown only while the page is editable.
    const char* commandFrame;
};

inline constexpr std::array<CardPageInfo, CardPageCount> CardPageInfos{{
    {CardPage::Pat, "tsDataPat", "Общие сведения", {"pnlCommon", nullptr}, nullptr},
    {CardPage::MO, "tsDataMO", "Сведения МО", {"pnlObsl", nullptr}, nullptr},
    {CardPage::KOD, "tsDataKOD", "Сведения ОД", {"pnlKODInfo", "pnlNapravStad"}, nullptr},
    {CardPage::Rez, "tsDataRez", "Результат лечения", {nullptr, nullptr}, nullptr},
    {CardPage::Nazn, "tsDataNazn", "Назначение ЛС", {"pnlLSNaznach", nullptr}, "frLSNaznach"},
    {CardPage::Vipis, "tsDataVipis", "Выписка ЛС", {"pnlLSVipis", nullptr}, "frLSVipis"},
}};

inline constexpr const CardPageInfo& CardPageOf(CardPage p) {
    return CardPageInfos[int(p)];
}

// Page and panel colours, 0xRRGGBB.
inline constexpr unsigned EditablePageRgb = 0xFFFFFF;
inline constexpr unsigned ReadOnlyPageRgb = 0xA0A0A4;

struct CardControlInfo {
    const char* objectName;
    const char* caption;
    CardPage page;
};

namespace CardControl {
// A fixed text beside edtStad.
inline constexpr CardControlInfo lblStadInfo{
    "lblStadInfo", "Согластно системе TNM\nT от 1 до 4, N от 1 до 3, M от 0 до 1", CardPage::KOD};
inline constexpr const char* pnlNapravStad = "pnlNapravStad"; // edtStad and cbbNaprav, shown for "C" codes
inline constexpr const char* pnlDontPass = "pnlDontPass";     // holds cbLechEnd

// Every control of the card's four field pages: each field's control (a group's buttons, a
// code's description label beside it), then the fixed texts.
inline std::vector<const char*> AllNames() {
    std::vector<const char*> names;
    for (const CardFieldInfo& f : CardFields) {
        if (f.kind != CardFieldKind::Toggles) names.push_back(f.objectName);
        for (const CardToggle& t : f.toggles)
            if (t.objectName) names.push_back(t.objectName);
        if (f.label) names.push_back(f.label);
    }
    names.push_back(lblStadInfo.objectName);
    return names;
}
} // namespace CardControl
