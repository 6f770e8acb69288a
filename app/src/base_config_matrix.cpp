/*
 * Maps a 4 × 8 grid of base-configuration buttons to per-slot states and back to stored module
 * values, and steps a slot's state by click or by menu command. States are rows of kAnalogModules,
 * and a negative state is never changed by a click or a menu command.
 */
#include "app/base_config_matrix.h"

namespace app {

const std::array<int, kBaseConfigSlots> kBaseConfigButtonIds{
    1027, 1092, 1096, 1100, 1104, 1108, 1112, 1116, // base 0
    1059, 1093, 1097, 1101, 1105, 1109, 1113, 1117, // base 1
    1067, 1094, 1098, 1102, 1106, 1110, 1114, 1118, // base 2
    1075, 1095, 1099, 1103, 1107, 1111, 1115, 1119, // base 3
};

int8_t NextBaseConfigState(int8_t state) {
    if (state < 0) return state;
    const int next = state + 1;
    // With the 15-row table, states cycle 0, 1, … 14 and back to 0.
    return static_cast<int8_t>(next >= static_cast<int>(kAnalogModules.size()) ? 0 : next);
}

int8_t BaseConfigMenuState(int8_t state, int command) {
    // Menu commands 1 to 15 select states 0 to 14; any other command leaves the state as it is.
    if (state < 0 || command < 1 || command > static_cast<int>(kAnalogModules.size())) return state;
    return static_cast<int8_t>(command - 1);
}

BaseConfigStates BaseConfigStatesFrom(const std::array<int16_t, kBaseConfigSlots>& values) {
    BaseConfigStates states{};
    for (size_t k = 0; k < values.size(); ++k)
        states[k] = BaseConfigState(values[k]);
    return states;
}

std::array<int16_t, kBaseConfigSlots> BaseConfigValuesFrom(const BaseConfigStates& states) {
    std::array<int16_t, kBaseConfigSlots> values{};
    for (size_t k = 0; k < states.size(); ++k)
        values[k] = BaseConfigValue(states[k]);
    return values;
}

} // namespace app
