// The module type model: what the family, platform and drive-type codes of a device definition
// mean, as data in one place (module_types.cpp): model names, factory node names and
// descriptions, which families have firmware images, the PLC CPU names and the catalogue of I/O
// modules a base controller reports.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace app {

// Bytes of the 42-byte device definition the core interprets; the others are kept as read.
namespace devdef {
inline constexpr size_t kSize = 42;
inline constexpr size_t kPlatform = 0; // the drive type for the drive family
inline constexpr size_t kFamily = 2;   // 0xFF before the record has been read
inline constexpr size_t kDipSwitches = 14;
inline constexpr size_t kFiber = 15;
inline constexpr size_t kTerminalSwitches = 23;
inline constexpr size_t kSecondGeneration = 25;
inline constexpr size_t kInitWritesIpSetup = 28;
} // namespace devdef

namespace family {
inline constexpr uint8_t kNBX = 0;
inline constexpr uint8_t kLCM = 1;
inline constexpr uint8_t kXPLC = 2;
inline constexpr uint8_t kDVX = 3;
inline constexpr uint8_t kMTR = 4;
inline constexpr uint8_t kNone = 5;
inline constexpr uint8_t kZT = 6;
inline constexpr uint8_t kFBS = 7;
inline constexpr uint8_t kFBSC = 8;
inline constexpr uint8_t kUnread = 0xFF;
} // namespace family

inline constexpr uint8_t kTerminalPlatform = 10;

// Model name from the type codes alone (without the module's own model-name item).
std::string ModelNameFromDef(std::span<const uint8_t, devdef::kSize> def);

// The DIP-switch text, '1' per set switch, highest first.
std::string SwitchSettingText(std::span<const uint8_t, devdef::kSize> def);

// What factory initialisation writes: name = prefix + suffix, description = prefix + " " +
// description.
struct FactoryIdentity {
    std::string prefix;
    std::string suffix;
    std::string description;
    std::string name() const { return prefix + suffix; }
    std::string fullDescription() const { return prefix + " " + description; }
};
FactoryIdentity FactoryIdentityFor(std::span<const uint8_t, devdef::kSize> def);

// True for the families whose firmware and boot loader are compared with the image store.
bool ComparesImages(uint8_t familyCode);

// "NBX", "LCM", ... ; "" for family 5 and unknown codes.
std::string_view FamilyWord(uint8_t familyCode);

// PLC CPU name of a CPU code; "Unknown" for unlisted codes.
std::string_view CpuName(uint8_t cpuCode);

// An I/O module in a base controller's base: its description ("" when not in the catalogue) and
// whether it is a terminal-platform analog module.
struct IoModuleType {
    std::string_view description;
    bool analog = false;
};
IoModuleType LookUpIoModule(uint8_t platform, uint8_t moduleId);

} // namespace app
