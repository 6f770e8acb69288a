// A base controller's base definition stream (which I/O module sits in which base and slot),
// the one walker that reads it, the I/O map text built from it, and the analog module table of
// the 4-series base configuration.
//
// The stream is a sequence of items, each a command and a value: at first one byte each
// (command in the high nibble), after command 11 one byte for the command and one for the value.
#pragma once

#include "app/net_device.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace app {

// A module item of the stream at the current base and slot.
struct BaseDefModule {
    uint8_t base = 0;
    uint8_t slot = 0xFF; // no slot command yet
    uint8_t type = 0;    // 1, 2, 3, 5, 7, 255 carry modules; others are not listed
    uint8_t moduleId = 0;
    uint8_t bitInputs = 0, bitOutputs = 0, wordInputs = 0, wordOutputs = 0;
    uint8_t dwordInputs = 0, dwordOutputs = 0;
};

struct BaseDefVisitor {
    std::function<void(const BaseDefModule&)> module;
    std::function<void()> byteForm; // the stream switched to byte form
};

// Walks the stream up to its end command or its last byte; items cut short by the end of the
// stream are read as far as they go.
void WalkBaseDefinition(std::span<const uint8_t> stream, const BaseDefVisitor& visitor);

// True for the item types the base contents list.
bool IsListedModuleType(uint8_t type);

// The I/O map: one paragraph per module, lines ending in CR LF; Modbus 584/984 address notes
// for second-generation base controllers. platform selects the catalogue.
std::string IoMapText(std::span<const BaseContentsEntry> entries, uint8_t platform,
                      bool secondGeneration);
inline constexpr std::string_view kIoMapFileName = "IOMap.txt";

// The base definition stream WriteBaseConfig sends for 32 values (base * 8 + slot; module IDs
// above 0 are placed).
std::vector<uint8_t> BaseConfigStream(const std::array<int16_t, kBaseConfigSlots>& values);

// Base configuration of a 4-series base controller: the analog modules a slot can hold.
struct AnalogModule {
    std::string_view buttonText;
    uint8_t moduleId; // 0 for row 0, which places nothing
    std::string_view menuText;
};
extern const std::array<AnalogModule, 15> kAnalogModules;
inline constexpr int8_t kSlotIntelligent = -1;
inline constexpr int8_t kSlotEmpty = -2;
// The slot state shown for a value ReadBaseConfig delivered: negative values stand, 0 is
// empty, a module ID becomes its row (row 0 when no row has it).
int8_t BaseConfigState(int16_t value);
// The value written for a slot state: the row's module ID for rows 1..14, else 0.
int16_t BaseConfigValue(int8_t state);

} // namespace app
