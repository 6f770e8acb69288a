// The 4-series base configuration as a matrix of slot buttons: the button ids by base and slot,
// the rule a left click follows, the context menu's commands and the conversions between the
// values ReadBaseConfig and WriteBaseConfig exchange and the slot states shown.
#pragma once

#include "app/base_def.h"

#include <array>
#include <cstdint>

namespace app {

inline constexpr int kBases = 4;
inline constexpr int kSlotsPerBase = 8;
using BaseConfigStates = std::array<int8_t, kBaseConfigSlots>;

// The button of base b, slot s is kBaseConfigButtonIds[b * 8 + s].
extern const std::array<int, kBaseConfigSlots> kBaseConfigButtonIds;

// A left click: the next row, row 14 wraps to row 0; Intelligent and Empty slots stay.
int8_t NextBaseConfigState(int8_t state);
// Menu command 1..15 chooses row command - 1; other commands change nothing.
int8_t BaseConfigMenuState(int8_t state, int command);
// Rows after which the menu has a separator.
inline constexpr std::array<int, 2> kBaseConfigMenuSeparatorsAfter{0, 8};

BaseConfigStates BaseConfigStatesFrom(const std::array<int16_t, kBaseConfigSlots>& values);
std::array<int16_t, kBaseConfigSlots> BaseConfigValuesFrom(const BaseConfigStates& states);

} // namespace app
