// What the settings bar shows for the selected module: which pages are tabs, which comes to the
// front when the tabs are rebuilt, the family help page's resource and caption, and the twelve
// texts of the information page.
#pragma once

#include "app/net_device.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

enum class SettingsPage { Info, NBX, LCM, General, FamilyHelp, GeneralHelp };

struct PageSet {
    std::vector<SettingsPage> tabs; // left to right
    SettingsPage active;            // brought to the front when the tabs are rebuilt
};
// The pages for a module's family code; nothing selected when family is empty.
PageSet PagesForFamily(std::optional<uint8_t> familyCode);

std::string_view PageCaption(SettingsPage page, uint8_t familyCode);
// "NBXHELP" / "LCMHELP" for families 0 and 1, else "".
std::string_view FamilyHelpResource(uint8_t familyCode);
inline constexpr std::string_view kGeneralHelpResource = "GENHELP";

inline constexpr size_t kInfoFieldCount = 12;
// "Firmware Rev:" .. "CPU Rev:" (General Info), then "Missed Fr:" .. "TX Errors:" (Ethernet
// Stats).
extern const std::array<std::string_view, kInfoFieldCount> kInfoFieldLabels;
inline constexpr size_t kGeneralInfoFields = 6;
// The field texts in the order of the labels; all empty without a module.
std::array<std::string, kInfoFieldCount> InfoFieldTexts(const CNetDevice* device);

} // namespace app
