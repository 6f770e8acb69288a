/*
 * Chooses the settings pages a module gets from its family code, names each page and fills the
 * texts of the module-info page. PagesForFamily gives the ordered page list and the page to open
 * first. PageCaption and FamilyHelpResource take the same family code, so a FamilyHelp page gets
 * that family's caption and help resource. InfoFieldTexts fills one text per slot of
 * kInfoFieldLabels, index for index.
 */
#include "app/settings_pages.h"

#include "app/module_types.h"

#include "firmware/version.h"

namespace app {

// Returns the page list and the initial page; no family code, or a code not listed, offers and
// opens only the general help page. For example kLCM gives Info, LCM, FamilyHelp, GeneralHelp and
// opens Info.
PageSet PagesForFamily(std::optional<uint8_t> familyCode) {
    using P = SettingsPage;
    if (!familyCode) return {{P::GeneralHelp}, P::GeneralHelp};
    switch (*familyCode) {
    case family::kNBX:
        return {{P::Info, P::NBX, P::FamilyHelp, P::GeneralHelp}, P::Info};
    case family::kLCM:
        return {{P::Info, P::LCM, P::FamilyHelp, P::GeneralHelp}, P::Info};
    case family::kXPLC:
    case family::kDVX:
    case family::kMTR:
    case family::kZT:
    case family::kFBS:
    case family::kFBSC:
        // These families share the General page and get no FamilyHelp page.
        return {{P::Info, P::General, P::GeneralHelp}, P::Info};
    default:
        return {{P::GeneralHelp}, P::GeneralHelp};
    }
}

std::string_view PageCaption(SettingsPage page, uint8_t familyCode) {
    switch (page) {
    case SettingsPage::Info:
        return "Module Info";
    case SettingsPage::NBX:
        return "NBX Settings";
    case SettingsPage::LCM:
        return "LCM Settings";
    case SettingsPage::General:
        return "General Settings";
    case SettingsPage::FamilyHelp:
        // Only NBX and LCM have their own help caption; any other family gets plain Help.
        return familyCode == family::kNBX   ? "NBX Help"
               : familyCode == family::kLCM ? "LCM Help"
                                            : "Help";
    case SettingsPage::GeneralHelp:
        return "General Help";
    }
    // Reached only for a page value outside the listed enumerators, giving an empty caption.
    return "";
}

std::string_view FamilyHelpResource(uint8_t familyCode) {
    // Names a resource only for NBX and LCM, the two families PagesForFamily gives a FamilyHelp
    // page.
    return familyCode == family::kNBX ? "NBXHELP" : familyCode == family::kLCM ? "LCMHELP" : "";
}

const std::array<std::string_view, kInfoFieldCount> kInfoFieldLabels = {
    "Firmware Rev:", "Booter Rev:", "Switch Setting:", "PWB Rev:",  "PLD Rev:", "CPU Rev:",
    "Missed Fr:",    "TX Coll:",    "Lost Pkts:",      "Bad Pkts:", "Unknown:", "TX Errors:",
};

std::array<std::string, kInfoFieldCount> InfoFieldTexts(const CNetDevice* d) {
    std::array<std::string, kInfoFieldCount> t;
    // With no device every text stays empty, so the labels still show, with blank values.
    if (!d) return t;
    t[0] = firmware::VersionText(d->firmwareVersion());
    t[1] = firmware::VersionText(d->bootLoaderVersion());
    t[2] = d->switchSetting();
    t[3] = d->pwbRevisionText();
    t[4] = d->pldRevisionText();
    t[5] = d->cpuRevisionText();
    // The counters are unsigned; shown as such, a count past 2^31 stays positive.
    for (size_t k = 0; k < kEthernetCounters; ++k)
        t[kGeneralInfoFields + k] = std::to_string(d->ethernetCounter(k));
    return t;
}

} // namespace app
