/*
 * Handlers for the commands that act on one module named by the first positional argument: testing
 * PLC CPU access, restoring factory settings, resetting Ethernet statistics, and viewing or
 * editing a base controller's base configuration or a communication module's peer map. The first
 * three select the module in the database and then call a database operation that takes no device.
 * The two editors read the current record from the module, change a copy, and write it only when
 * it differs and the host's Yes/No question is answered Yes; afterwards they print the result.
 * Malformed words give kExitUsage, and refusals and failed operations give kExitFailed.
 */
#include "module_commands.h"

#include "exit_status.h"
#include "module_list.h"
#include "text_table.h"

#include "app/base_config_matrix.h"
#include "app/field_checks.h"
#include "app/host.h"
#include "app/module_records.h"
#include "app/module_types.h"
#include "app/net_device.h"
#include "app/peer_map.h"
#include "app/report_error.h"

#include "nliwire/ethernet_address.h"

#include <algorithm>
#include <cstdio>

namespace cli {

namespace {

// The module the window would have selected for the command.
app::CNetDevice* selectModule(Context& context, const std::string& text) {
    // Selecting is required, because TestCPUAccess, RestoreFactorySettings and ResetEthernetStats
    // are called on db without a device and act on its selection.
    app::CNetDevice* d = FindNamedModule(context, text);
    if (d) context.db.SetSelectedDevice(d);
    return d;
}

std::string listText(const app::NodeMap& map) {
    // The header row is always present, so a size of 1 below means no entry was in use.
    std::vector<TextRow> rows{{"Device", "Protocol", "Configuration"}};
    // Every index below kNodeMapEntries is tried, and the index is shown as the peer's device
    // number in the first column.
    for (size_t i = 0; i < app::kNodeMapEntries; ++i) {
        if (!app::PeerEntryInUse(map, i)) continue;
        const app::PeerEntry e = app::PeerEntryAt(map, i);
        rows.push_back(
            {std::to_string(i), app::PeerProtocolText(e), app::PeerConfigurationText(e)});
    }
    return rows.size() == 1 ? "no peers\n" : AlignedText(rows, 2);
}

// MODULE add N lcm MAC IP, or MODULE add N modbus IP [PORT [UNIT]]: the entry, or what is wrong.
std::variant<app::PeerEntry, std::string> entryFrom(const std::vector<std::string>& words,
                                                    bool secondGeneration) {
    constexpr const char* kForms = "expected add N lcm MAC IP, or add N modbus IP [PORT [UNIT]]";
    // words holds MODULE, add, N, KIND and what follows; fewer than five words cannot hold even
    // the shortest modbus form with its IP.
    if (words.size() < 5) return std::string(kForms);
    app::PeerEntryRequest r;
    const app::Checked<uint32_t> number = app::CheckUnsigned(words[2]);
    if (!number.ok()) return "device number: " + number.message;
    r.deviceNumber = *number.value;
    const std::string& kind = words[3];
    if (kind != "lcm" && kind != "modbus") return "\"" + kind + "\" is not lcm or modbus";
    r.modbus = kind == "modbus";
    // Modbus peers are refused on a first-generation module before the word count is checked.
    if (r.modbus && !secondGeneration) return "a first-generation module knows LCM peers only";
    // Word counts: lcm needs exactly 6 (MODULE add N lcm MAC IP), while modbus takes 5 to 7, with
    // the optional PORT and UNIT as words 5 and 6.
    if (r.modbus ? words.size() > 7 : words.size() != 6) return std::string(kForms);
    if (!r.modbus)
        if (const auto mac = nli::ParseEthernetAddress(words[4]))
            r.mac =
                app::MacAddress{(*mac)[0], (*mac)[1], (*mac)[2], (*mac)[3], (*mac)[4], (*mac)[5]};
    // The IP is word 4 for modbus and word 5 for lcm, because lcm puts the MAC first.
    if (const auto ip = app::ParseIp(words[r.modbus ? 4 : 5])) r.ip = *ip;
    if (r.modbus && words.size() > 5) {
        // The port is checked as a signed 16-bit value and then stored as its unsigned bit
        // pattern.
        const app::Checked<int16_t> port = app::CheckInt16(words[5]);
        if (!port.ok()) return "port: " + port.message;
        r.port = static_cast<uint16_t>(*port.value);
    }
    if (r.modbus && words.size() > 6) {
        const app::Checked<uint8_t> unit = app::CheckByte(words[6]);
        if (!unit.ok()) return "unit: " + unit.message;
        r.unitId = *unit.value;
    }
    // MakePeerEntry can still refuse the request, and its refusal text becomes the error string.
    auto made = app::MakePeerEntry(r);
    if (auto* refusal = std::get_if<app::PeerEntryRefusal>(&made))
        return std::string(refusal->text);
    return std::get<app::PeerEntry>(made);
}

} // namespace

int TestCpuCommand(Context& context, const CommandArguments& arguments) {
    app::CNetDevice* d = selectModule(context, arguments.positional[0]);
    if (!d) return kExitFailed;
    // Only communication modules (family kLCM) have a PLC CPU to test.
    if (d->family() != app::family::kLCM) {
        Say(MacText(*d) + " is not a communication module: it has no PLC CPU to reach");
        return kExitFailed;
    }
    return context.db.TestCPUAccess() ? kExitDone : kExitFailed;
}

int RestoreFactoryCommand(Context& context, const CommandArguments& arguments) {
    app::CNetDevice* d = selectModule(context, arguments.positional[0]);
    if (!d) return kExitFailed;
    // An empty result means the operation did not go ahead, which is reported as nothing done; a
    // value is the operation's status code.
    const std::optional<int32_t> rc = context.db.RestoreFactorySettings();
    if (!rc) {
        std::printf("%s: nothing done\n", MacText(*d).c_str());
        return kExitFailed;
    }
    // A failed status ends the command without a message from this function.
    if (app::Failed(*rc)) return kExitFailed;
    std::printf("%s: factory settings restored\n", MacText(*d).c_str());
    return kExitDone;
}

int ResetStatsCommand(Context& context, const CommandArguments& arguments) {
    app::CNetDevice* d = selectModule(context, arguments.positional[0]);
    if (!d) return kExitFailed;
    const int32_t rc = context.db.ResetEthernetStats();
    if (app::Failed(rc)) {
        Say(MacText(*d) + ": the Ethernet statistics were not reset: " +
            app::ErrorText(rc, "ResetEthernetStats"));
        return kExitFailed;
    }
    std::printf("%s: Ethernet statistics reset\n", MacText(*d).c_str());
    return kExitDone;
}

namespace {

// kSlotIntelligent is tested before the sign, so it is named even if it is negative; any other
// negative state shows as Empty, and a non-negative state is a row of kAnalogModules, shown with
// its number and button text.
std::string slotText(int8_t state) {
    if (state == app::kSlotIntelligent) return "Intelligent";
    if (state < 0) return "Empty";
    std::string text(app::kAnalogModules[static_cast<size_t>(state)].buttonText);
    // Button texts may hold line breaks, and replacing them keeps each slot on one table row.
    std::replace(text.begin(), text.end(), '\n', ' ');
    return std::to_string(state) + " " + text;
}

std::string baseConfigText(const app::BaseConfigStates& states) {
    std::vector<TextRow> rows{{"Slot", "Analog module"}};
    // Rows run base-major, with index base * kSlotsPerBase + slot. Example, with 8 slots per base:
    // slot 2.3 is index 19.
    for (int base = 0; base < app::kBases; ++base)
        for (int slot = 0; slot < app::kSlotsPerBase; ++slot)
            rows.push_back(
                {std::to_string(base) + "." + std::to_string(slot),
                 slotText(states[static_cast<size_t>(base * app::kSlotsPerBase + slot)])});
    return AlignedText(rows, 2);
}

// "B.S=ROW": the slot's index and row, or what is wrong.
std::variant<std::pair<size_t, int8_t>, std::string> slotSetting(const std::string& word) {
    unsigned base = 0, slot = 0, row = 0;
    char end = 0;
    // Exactly three conversions must succeed, because a match for %c means characters follow the
    // row, so "1.2=3x" is refused.
    if (std::sscanf(word.c_str(), "%u.%u=%u%c", &base, &slot, &row, &end) != 3 ||
        base >= app::kBases || slot >= app::kSlotsPerBase || row >= app::kAnalogModules.size())
        return "\"" + word + "\" is not BASE.SLOT=ROW (base 0-3, slot 0-7, row 0-14)";
    // This uses the same base-major index as baseConfigText.
    return std::pair{static_cast<size_t>(base * app::kSlotsPerBase + slot),
                     static_cast<int8_t>(row)};
}

} // namespace

int BaseConfigCommand(Context& context, const CommandArguments& arguments) {
    const std::vector<std::string>& words = arguments.positional; // MODULE [set B.S=ROW...]
    app::CNetDevice* d = FindNamedModule(context, words[0]);
    if (!d) return kExitFailed;
    // Only a kNBX module whose platform is 4 keeps a base configuration.
    if (d->family() != app::family::kNBX || d->platform() != 4) {
        Say(MacText(*d) + " is not a 4-series base controller: it keeps no base configuration");
        return kExitFailed;
    }
    std::array<int16_t, app::kBaseConfigSlots> values{};
    if (const int32_t rc = d->ReadBaseConfig(values); app::Failed(rc)) {
        Say(MacText(*d) +
            ": the base configuration could not be read: " + app::ErrorText(rc, "ReadBaseConfig"));
        return kExitFailed;
    }
    // The raw values become per-slot states; with only MODULE given they are printed and nothing
    // is written.
    app::BaseConfigStates states = app::BaseConfigStatesFrom(values);
    if (words.size() == 1) {
        std::fputs(baseConfigText(states).c_str(), stdout);
        return kExitDone;
    }
    // A second word, if present, must be set, followed by at least one setting.
    if (words[1] != "set" || words.size() < 3) {
        Say("base-config: expected MODULE, or MODULE set BASE.SLOT=ROW...");
        return kExitUsage;
    }
    const app::BaseConfigStates before = states;
    for (size_t k = 2; k < words.size(); ++k) {
        auto setting = slotSetting(words[k]);
        if (auto* error = std::get_if<std::string>(&setting)) {
            Say("base-config: " + *error);
            return kExitUsage;
        }
        const auto [index, row] = std::get<std::pair<size_t, int8_t>>(setting);
        // A slot with a negative state cannot take a row. Because writing happens only after the
        // loop, any bad setting stops the command with nothing written.
        if (states[index] < 0) {
            Say("base-config: slot " + words[k].substr(0, words[k].find('=')) + " holds " +
                slotText(states[index]) + "; only an analog slot can be set");
            return kExitFailed;
        }
        // A later setting for the same slot overrides an earlier one. Example: "set 0.1=2 0.1=5"
        // leaves row 5.
        states[index] = row;
    }
    // Settings that only repeat the read values write nothing and still succeed.
    if (states == before) {
        std::printf("%s: the base configuration is unchanged\n", MacText(*d).c_str());
        return kExitDone;
    }
    // The write needs a Yes from the host; any other answer gives kExitFailed with nothing
    // written.
    if (context.host.MessageBox("Write the base configuration of " + MacText(*d) + "?", "",
                                app::Buttons::YesNo, app::Icon::Question) != app::Answer::Yes) {
        std::printf("%s: nothing written\n", MacText(*d).c_str());
        return kExitFailed;
    }
    if (app::Failed(d->WriteBaseConfig(app::BaseConfigValuesFrom(states)))) return kExitFailed;
    // The operation is journaled only after a successful write.
    app::JournalOperation(*d, "base-config", 0, "written");
    // The configuration is read again, so the printed table shows what the module holds after the
    // write.
    if (app::Failed(d->ReadBaseConfig(values))) return kExitFailed;
    std::fputs(baseConfigText(app::BaseConfigStatesFrom(values)).c_str(), stdout);
    return kExitDone;
}

int PeerMapCommand(Context& context, const CommandArguments& arguments) {
    const std::vector<std::string>& words = arguments.positional; // MODULE ACTION ...
    app::CNetDevice* d = FindNamedModule(context, words[0]);
    if (!d) return kExitFailed;
    if (d->family() != app::family::kLCM) {
        Say(MacText(*d) + " is not a communication module: it keeps no peer map");
        return kExitFailed;
    }
    // words[1] is indexed without a check, so the table entry must require at least two positional
    // arguments.
    const std::string& action = words[1];
    if (action != "list" && action != "add" && action != "delete" && action != "clear") {
        Say("peer-map: \"" + action + "\" is not list, add, delete or clear");
        return kExitUsage;
    }
    // The node map is read before every action, list included, so each edit starts from the
    // module's current map.
    if (app::Failed(d->ReadLCMNodeMap())) return kExitFailed;
    app::NodeMap map = d->nodeMapRecord();
    if (action == "list") {
        std::fputs(listText(map).c_str(), stdout);
        return kExitDone;
    }
    if (action == "add") {
        auto entry = entryFrom(words, d->secondGeneration());
        if (auto* error = std::get_if<std::string>(&entry)) {
            Say("peer-map: " + *error);
            return kExitUsage;
        }
        app::PutPeerEntry(map, std::get<app::PeerEntry>(entry));
    } else if (action == "delete") {
        // delete takes exactly one number; any other word count fails with the message "expected
        // delete N".
        const app::Checked<uint32_t> number = words.size() == 3
                                                  ? app::CheckUnsigned(words[2])
                                                  : app::Checked<uint32_t>{{}, "expected delete N"};
        // Numbers above kMaxPeerDeviceNumber are refused with kPeerNumberText before the map is
        // consulted.
        if (!number.ok() || *number.value > app::kMaxPeerDeviceNumber) {
            Say("peer-map: " + (number.ok() ? std::string(app::kPeerNumberText) : number.message));
            return kExitUsage;
        }
        // Deleting an entry that is not in use counts as a failure, not as a usage error.
        if (!app::PeerEntryInUse(map, *number.value)) {
            Say("peer-map: device " + std::to_string(*number.value) + " is not in the map");
            return kExitFailed;
        }
        app::SetPeerEntry(map, *number.value, app::UnusedPeerEntry());
    } else {
        // Clear marks every in-use entry unused, so an already empty map leaves nothing for
        // ApplyNodeMap to change.
        for (size_t i = 0; i < app::kNodeMapEntries; ++i)
            if (app::PeerEntryInUse(map, i)) app::SetPeerEntry(map, i, app::UnusedPeerEntry());
    }
    // A result of 0 from ApplyNodeMap is reported as an unchanged map, so nothing is asked or
    // written.
    if (d->ApplyNodeMap(map) == 0) {
        std::printf("%s: the peer map is unchanged\n", MacText(*d).c_str());
        return kExitDone;
    }
    if (context.host.MessageBox("Write the peer map of " + MacText(*d) + "?", "",
                                app::Buttons::YesNo, app::Icon::Question) != app::Answer::Yes) {
        std::printf("%s: nothing written\n", MacText(*d).c_str());
        return kExitFailed;
    }
    if (app::Failed(d->WriteLCMNodeMap())) return kExitFailed;
    // The list printed afterwards comes from the device's node map record after the write.
    std::fputs(listText(d->nodeMapRecord()).c_str(), stdout);
    return kExitDone;
}

} // namespace cli
