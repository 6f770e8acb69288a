/*
 * Turns the fixed-size device-definition block that a module reports into display texts: a model
 * name, a switch-setting bit string, and the factory node-name prefix, suffix and description. It
 * also looks up CPU and I/O module names by code. Constant tables keyed by family code, platform
 * code, drive type and CPU or module id back the lookups, and unmatched codes give placeholder
 * texts instead of failing. The family byte picks the branch, and for the drive-controller family
 * the platform byte is read as a drive type. No state is kept, so the functions can be called in
 * any order.
 */
#include "app/module_types.h"

#include <array>

namespace app {

namespace {

// Placeholder texts. kUnknownModel is used when a handled family has no usable platform.
// kNoFamilyModel is used for a family code outside the handled cases. kUnknownPart marks each
// factory field that no branch fills.
constexpr std::string_view kUnknownModel = "?????";
constexpr std::string_view kNoFamilyModel = "Unknown";
constexpr std::string_view kUnknownPart = "???";

// One row per family code. compareImages decides, through ComparesImages, whether modules of that
// family are checked against stored firmware images. The fiber byte of the definition chooses
// between the two descriptions.
struct FamilyType {
    std::string_view word; // model-name word and node-name suffix
    std::string_view description;
    std::string_view fiberDescription;
    bool compareImages;
};

// Indexed by family code 0..8; families without factory texts use "???".
constexpr std::array<FamilyType, 9> kFamilies{{
    {"NBX", "Ethernet Base Controller.", "Fiber Ethernet Base Controller.", true},
    {"LCM", "Ethernet data communications module.", "Fiber Ethernet data communications module.",
     true},
    {"XPLC", "", "", false},
    {"DVX", "", "", true}, // texts by drive type
    {"MTR", "Ethernet remote master.", "Fiber Ethernet remote master.", true},
    {"", "", "", false},
    {"ZT", "", "", false},
    {"FBS", "", "", true},
    {"FBSC", "", "", true},
}};

// Maps a platform code to the prefixes used in factory node names and in model names. A code with
// no row gives no prefix.
struct PlatformType {
    uint8_t code;
    std::string_view nodePrefix;
    std::string_view modelPrefix;
};

// Searched linearly by code, so row order does not matter. Codes not listed, such as 1, find no
// row.
constexpr std::array<PlatformType, 5> kPlatforms{{
    {0, "005", "Q0-"},
    {2, "205", "Q2-"},
    {3, "305", "Q3-"},
    {4, "405", "Q4-"},
    {kTerminalPlatform, "TERM", "R1Q-"},
}};

// For the drive-controller family, the platform byte selects one row. model feeds ModelNameFromDef
// and the other fields feed FactoryIdentityFor, with suffix and description swapped for their
// fiber forms when the fiber byte is 1.
struct DriveType {
    std::string_view model;
    std::string_view nodePrefix;
    std::string_view suffix;
    std::string_view fiberSuffix;
    std::string_view description;
    std::string_view fiberDescription;
};

// Indexed by drive type 1..4; index 0 stands for 0 and every type above 4.
constexpr std::array<DriveType, 5> kDriveTypes{{
    {"?????", "---", "DVX", "DVX", "Ethernet Drive Controller.", "Ethernet Drive Controller."},
    {"HA-DVX2", "SJ100", "DRV", "FDRV", "Orvane Drive Controller.",
     "Fiber Orvane Drive Controller."},
    {"HA-DVX1", "J300", "DRV", "FDRV", "Orvane Drive Controller.",
     "Fiber Orvane Drive Controller."},
    {"HA-DVX3", "SJ300", "DRV", "FDRV", "Orvane Drive Controller.",
     "Fiber Orvane Drive Controller."},
    {"GS-DVX", "GS", "DVX", "DVX", "GS Series Drive Controller.", "GS Series Drive Controller."},
}};

constexpr std::string_view kPanelAdapterModel = "RO-VURORAVI"; // family 6 with byte 0 = 1

// CpuName returns the name of the first row whose code matches, or a fixed unknown text.
struct CpuType {
    uint8_t code;
    std::string_view name;
};

constexpr std::array<CpuType, 10> kCpus{{
    {10, "KP-440"},
    {14, "KP-430"},
    {64, "KP-05"},
    {65, "KP-06"},
    {82, "KP-240"},
    {83, "KP-230"},
    {85, "KP-250"},
    {87, "KP-260"},
    {90, "KP-450"},
    {106, "RU-6B"},
}};

// A module is identified by the pair of platform and module id, so one id can name different
// modules on different platforms. analog is returned alongside the description.
struct IoModuleEntry {
    uint8_t platform;
    uint8_t moduleId;
    std::string_view description;
    bool analog;
};

// Searched linearly, so rows need not be sorted; the first row matching both fields wins.
constexpr IoModuleEntry kIoModules[] = {
    {2, 59, "8 Channel Analog Input", false},
    {2, 60, "4 Channel Temperature Input", false},
    {2, 61, "4 Ch Analog In / 2 Ch Analog Out", false},
    {2, 62, "4 Channel Analog Input", false},
    {2, 63, "2 Channel Analog Output", false},
    {2, 78, "2 Channel Analog Output", false},
    {2, 79, "8 Channel Analog Output", false},
    {2, 80, "Q2-SLX", false},
    {2, 81, "Q2-PCX", false},
    {2, 126, "32 Point Discrete Input", false},
    {2, 127, "16 Point Discrete Output", false},
    {2, 190, "Q2-LCM", false},
    {2, 191, "16 Point Discrete Input", false},
    {2, 247, "8 Point Input / 8 Point Output", false},
    {2, 249, "32 Point Discrete Output", false},
    {2, 253, "8 Point Discrete Output", false},
    {2, 254, "8 Point Discrete Input", false},
    {4, 24, "M4-HSC", false},
    {4, 26, "Q4-PCX", false},
    {4, 130, "16 Point Discrete Input", false},
    {4, 132, "32 Point Discrete Input", false},
    {4, 135, "64 Point Discrete Input", false},
    {4, 138, "8 Channel Temperature Input", false},
    {4, 170, "8 Channel Temperature Input", false},
    {4, 139, "16 Channel Analog Input", false},
    {4, 153, "4 Channel Analog Input", false},
    {4, 169, "4 Channel Analog Input", false},
    {4, 154, "8 Channel Analog Input", false},
    {4, 160, "16 Point Discrete Output", false},
    {4, 192, "32 Point Discrete Output", false},
    {4, 200, "2 Channel Analog Output", false},
    {4, 201, "4 Channel Analog Output", false},
    {4, 217, "4 Channel Analog Output", false},
    {4, 233, "4 Channel Analog Output", false},
    {4, 202, "8 Channel Analog Output", false},
    {4, 203, "16 Channel Analog Output", false},
    {4, 240, "64 Point Discrete Output", false},
    {4, 255, "Unsupported Module", false},
    {kTerminalPlatform, 17, "Discrete Input", false},
    {kTerminalPlatform, 18, "Discrete Output", false},
    {kTerminalPlatform, 37, "Analog Input", true},
    {kTerminalPlatform, 38, "Analog Output", true},
    {kTerminalPlatform, 39, "Analog Input / Analog Output", true},
    {kTerminalPlatform, 56, "R1Q-PCX", false},
};

// Returns a pointer into the static table, valid for the whole program, or nullptr when no row has
// the code.
const PlatformType* findPlatform(uint8_t code) {
    for (const auto& p : kPlatforms)
        if (p.code == code) return &p;
    return nullptr;
}

// Clamps out-of-range drive types to row 0. For example, code 7 yields row 0 and its placeholder
// model, while code 3 yields row 3.
const DriveType& driveType(uint8_t code) {
    return kDriveTypes[code <= 4 ? code : 0];
}

// Only the exact value 1 counts as fiber; any other byte value, 2 included, does not.
bool isFiber(std::span<const uint8_t, devdef::kSize> def) {
    return def[devdef::kFiber] == 1;
}

// For the drive-controller family the platform code is a drive type, and for the ZT family only
// platform value 1 maps to a model. For example, family kNBX on platform 2 finds the row for code
// 2 and returns "Q2-" followed by that family's word.
std::string modelFromFamily(uint8_t fam, uint8_t platform) {
    const PlatformType* p = findPlatform(platform);
    switch (fam) {
    case family::kNBX:
    case family::kLCM:
    case family::kFBS:
    case family::kFBSC:
        if (!p) return std::string(kUnknownModel);
        return std::string(p->modelPrefix) + std::string(kFamilies[fam].word);
    case family::kXPLC:
    case family::kMTR:
        // These two families also need a platform other than code 0; code 0 gives the unknown
        // text, as a missing platform does.
        if (!p || p->code == 0) return std::string(kUnknownModel);
        return std::string(p->modelPrefix) + std::string(kFamilies[fam].word);
    case family::kDVX:
        return std::string(driveType(platform).model);
    case family::kZT:
        return std::string(platform == 1 ? kPanelAdapterModel : kUnknownModel);
    default:
        return std::string(kNoFamilyModel);
    }
}

} // namespace

std::string ModelNameFromDef(std::span<const uint8_t, devdef::kSize> def) {
    const uint8_t fam = def[devdef::kFamily];
    std::string model = modelFromFamily(fam, def[devdef::kPlatform]);
    const bool fiberSuffix =
        fam == family::kNBX || fam == family::kLCM || fam == family::kXPLC || fam == family::kMTR;
    if (fiberSuffix && isFiber(def)) model += "-F";
    return model;
}

// Writes bits most significant first as '0' and '1' characters. Most platforms give all eight bits
// of the DIP-switch byte. The terminal platform gives only the low two bits of its switch byte, or
// the low four when the second-generation byte is 1. For example, a terminal switch byte of 0x0D
// gives "1101" on a second-generation module and "01" otherwise.
std::string SwitchSettingText(std::span<const uint8_t, devdef::kSize> def) {
    std::string text;
    auto bits = [&text](uint8_t value, int high, int low) {
        for (int bit = high; bit >= low; --bit)
            text += ((value >> bit) & 1) ? '1' : '0';
    };
    if (def[devdef::kPlatform] == kTerminalPlatform) {
        if (def[devdef::kSecondGeneration] == 1) bits(def[devdef::kTerminalSwitches], 3, 2);
        bits(def[devdef::kTerminalSwitches], 1, 0);
    } else {
        bits(def[devdef::kDipSwitches], 7, 0);
    }
    return text;
}

// Starts every field at the unknown text and fills only what a family has data for. NBX, LCM and
// MTR take the platform's node prefix, which stays unknown if the platform has no row, and a
// suffix of an optional "F" before the family word, with the matching description. The drive
// family takes all three fields from its drive row. Codes above kFBSC get a generic suffix and
// description but no prefix. Any other family keeps all three unknown.
FactoryIdentity FactoryIdentityFor(std::span<const uint8_t, devdef::kSize> def) {
    const uint8_t fam = def[devdef::kFamily];
    const bool fiber = isFiber(def);
    FactoryIdentity id{std::string(kUnknownPart), std::string(kUnknownPart),
                       std::string(kUnknownPart)};
    if (fam == family::kNBX || fam == family::kLCM || fam == family::kMTR) {
        const PlatformType* p = findPlatform(def[devdef::kPlatform]);
        if (p) id.prefix = p->nodePrefix;
        id.suffix = (fiber ? "F" : "") + std::string(kFamilies[fam].word);
        id.description = fiber ? kFamilies[fam].fiberDescription : kFamilies[fam].description;
    } else if (fam == family::kDVX) {
        const DriveType& d = driveType(def[devdef::kPlatform]);
        id.prefix = d.nodePrefix;
        id.suffix = fiber ? d.fiberSuffix : d.suffix;
        id.description = fiber ? d.fiberDescription : d.description;
    } else if (fam > family::kFBSC) {
        id.suffix = "ETH";
        id.description = "Ethernet device";
    }
    return id;
}

// Codes past the table answer false instead of indexing out of range.
bool ComparesImages(uint8_t familyCode) {
    return familyCode < kFamilies.size() && kFamilies[familyCode].compareImages;
}

// Returns an empty view for codes past the table; a non-empty view points into static storage.
std::string_view FamilyWord(uint8_t familyCode) {
    return familyCode < kFamilies.size() ? kFamilies[familyCode].word : std::string_view{};
}

// Returns the fallback text when the code is not in kCpus.
std::string_view CpuName(uint8_t cpuCode) {
    for (const auto& c : kCpus)
        if (c.code == cpuCode) return c.name;
    return "Unknown";
}

// Returns a default-constructed IoModuleType when no row matches the pair.
IoModuleType LookUpIoModule(uint8_t platform, uint8_t moduleId) {
    for (const auto& m : kIoModules)
        if (m.platform == platform && m.moduleId == moduleId) return {m.description, m.analog};
    return {};
}

} // namespace app
