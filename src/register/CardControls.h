#pragma once
// The record card's pages and controls as the window builds them: objectName, the text shown
// (the label beside a control, or a button's or check box's own text), the page it sits on and
// its input limits. Texts are UTF-8; widget code takes them with QString::fromUtf8.
#include <array>

enum class CardPage { Pat, MO, KOD, Rez, Nazn, Vipis };
inline constexpr int CardPageCount = 6;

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
    const char* caption; // "" when the control has none of its own (a description label)
    CardPage page;
    int maxLength = 0;      // 0: no limit
    bool upperCase = false; // typed letters turn upper case
};

namespace CardControl {
// "Общие сведения"
inline constexpr CardControlInfo cbbFam{"cbbFam", "Фамилия", CardPage::Pat, 28, true};
inline constexpr CardControlInfo cbbIm{"cbbIm", "Имя", CardPage::Pat, 28, true};
inline constexpr CardControlInfo cbbOt{"cbbOt", "Отчество", CardPage::Pat, 28, true};
inline constexpr CardControlInfo dedtDr{"dedtDr", "Дата рожд.", CardPage::Pat};
inline constexpr CardControlInfo btnSexM{"btnSexM", "М", CardPage::Pat};
inline constexpr CardControlInfo btnSexW{"btnSexW", "Ж", CardPage::Pat};
inline constexpr CardControlInfo edtSS{"edtSS", "СНИЛС", CardPage::Pat, 16};
inline constexpr CardControlInfo edtPolis{"edtPolis", "Полис", CardPage::Pat, 16};
inline constexpr CardControlInfo cbbRegion{"cbbRegion", "Район", CardPage::Pat, 28, true};
inline constexpr CardControlInfo cbbLocality{"cbbLocality", "Населенный пункт", CardPage::Pat, 28, true};
inline constexpr CardControlInfo cbbStreet{"cbbStreet", "Улица", CardPage::Pat, 28, true};
inline constexpr CardControlInfo edtHouse{"edtHouse", "Дом", CardPage::Pat};
inline constexpr CardControlInfo edtFlat{"edtFlat", "Квартира", CardPage::Pat};
inline constexpr CardControlInfo cbbMO{"cbbMO", "Медицинская организация", CardPage::Pat};
inline constexpr CardControlInfo btnStatusOtkaz{"btnStatusOtkaz", "Отказ от лечения", CardPage::Pat};
inline constexpr CardControlInfo btnStatusLech{"btnStatusLech", "Находится на лечении", CardPage::Pat};
inline constexpr CardControlInfo btnStatusUmer{"btnStatusUmer", "Умер", CardPage::Pat};
inline constexpr const char* SexCaption = "Пол";                // beside btnSexM, btnSexW
inline constexpr const char* StatusCaption = "Статус больного"; // beside the status buttons

// "Сведения МО"
inline constexpr CardControlInfo edtDSPred{"edtDSPred", "Предположительный диагноз, МКБ-10", CardPage::MO, 5,
                                           true};
inline constexpr CardControlInfo lblDSPredInfo{"lblDSPredInfo", "", CardPage::MO};
inline constexpr CardControlInfo dedtDateMO{"dedtDateMO", "Дата направления", CardPage::MO};
inline constexpr CardControlInfo cbbVrachMO{"cbbVrachMO", "Направивший врач", CardPage::MO};
inline constexpr CardControlInfo cbbPodtv{"cbbPodtv", "Как подтвержден диагноз", CardPage::MO};
inline constexpr CardControlInfo dedtObslRG{"dedtObslRG", "Рентгенография", CardPage::MO};
inline constexpr CardControlInfo dedtObslUzi{"dedtObslUzi", "УЗИ", CardPage::MO};
inline constexpr CardControlInfo dedtObslFGDS{"dedtObslFGDS", "ФГДС", CardPage::MO};
inline constexpr CardControlInfo dedtObslKalon{"dedtObslKalon", "Колоноскопия", CardPage::MO};
inline constexpr CardControlInfo dedtObslFLG{"dedtObslFLG", "Флюорография", CardPage::MO};
inline constexpr CardControlInfo mCommentMO{"mCommentMO", "Комментарий", CardPage::MO, 0, true};

// "Сведения ОД"
inline constexpr CardControlInfo edtDSOkon{"edtDSOkon", "Окончательный диагноз, МКБ-10", CardPage::KOD, 5,
                                           true};
inline constexpr CardControlInfo lblDSOkonInfo{"lblDSOkonInfo", "", CardPage::KOD};
inline constexpr CardControlInfo dedtDateKOD{"dedtDateKOD", "Дата явки", CardPage::KOD};
inline constexpr CardControlInfo cbbVrachKOD{"cbbVrachKOD", "Принявший врач", CardPage::KOD};
inline constexpr CardControlInfo mCommentKOD{"mCommentKOD", "Комментарий", CardPage::KOD, 0, true};
inline constexpr CardControlInfo edtStad{"edtStad", "Стадия", CardPage::KOD, 6, true};
inline constexpr CardControlInfo lblStadInfo{
    "lblStadInfo", "Согластно системе TNM\nT от 1 до 4, N от 1 до 3, M от 0 до 1", CardPage::KOD};
inline constexpr CardControlInfo cbbNaprav{"cbbNaprav", "Направлен на лечение", CardPage::KOD};
inline constexpr CardControlInfo cbLechEnd{"cbLechEnd", "Лечение окончено", CardPage::KOD};
inline constexpr const char* pnlNapravStad = "pnlNapravStad"; // edtStad and cbbNaprav, shown for "C" codes
inline constexpr const char* pnlDontPass = "pnlDontPass";     // holds cbLechEnd

// "Результат лечения". cbbLechMesto holds the treatment character list, cbbLechHar the place
// list (RecordCard.h: LechMestoItems, LechHarItems).
inline constexpr CardControlInfo dedtDateKODOkon{"dedtDateKODOkon", "Дата окончания", CardPage::Rez};
inline constexpr CardControlInfo cbbLechMesto{"cbbLechMesto", "Характер лечения", CardPage::Rez};
inline constexpr CardControlInfo cbbLechHar{"cbbLechHar", "Место лечения", CardPage::Rez};
inline constexpr CardControlInfo cbbLechMetod{"cbbLechMetod", "Методы лечения", CardPage::Rez};
inline constexpr CardControlInfo mRekomend{"mRekomend", "Рекомендации по дальнейшему ведению", CardPage::Rez,
                                           0, true};

// Every control above, in the order the card loads them (lblStadInfo, a fixed text, beside edtStad).
inline constexpr auto All = std::to_array<const CardControlInfo*>(
    {&cbbMO,        &cbbFam,      &cbbIm,        &cbbOt,           &dedtDr,        &btnSexM,
     &btnSexW,      &edtSS,       &cbbRegion,    &cbbLocality,     &cbbStreet,     &edtHouse,
     &edtFlat,      &dedtDateMO,  &cbbVrachMO,   &edtDSPred,       &lblDSPredInfo, &cbbPodtv,
     &dedtObslRG,   &dedtObslUzi, &dedtObslFGDS, &dedtObslKalon,   &dedtObslFLG,   &mCommentMO,
     &dedtDateKOD,  &cbbVrachKOD, &edtDSOkon,    &lblDSOkonInfo,   &cbbNaprav,     &edtStad,
     &lblStadInfo,  &mCommentKOD, &cbLechEnd,    &dedtDateKODOkon, &cbbLechHar,    &cbbLechMesto,
     &cbbLechMetod, &mRekomend,   &edtPolis,     &btnStatusOtkaz,  &btnStatusLech, &btnStatusUmer});
} // namespace CardControl
