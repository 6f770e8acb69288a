// A module's settings named as "KEY=VALUE" (the terminal's set command, the automation that
// drives it): id, name, description, ip, mask, gateway, dhcp, and with a dotted prefix the
// serial port (serial.*), protocol settings (protocol.*) and e-mail (email.*), the same names
// the settings are shown with (settings_fields.h). Values are checked with the dialogs' checks
// and messages, and applied through the dialogs' edit operations, so a module gets from a
// command line exactly what it would get from the window.
#pragma once

#include "app/module_records.h"
#include "app/records.h"
#include "app/settings_edits.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace app {

class CNetDevice;

// The edits named so far, by the record they go to.
struct ModuleEdits {
    GeneralEdit general;
    SerialEdit serial;
    EmailEdit email;
    bool emailEdited = false;
    std::vector<std::pair<ProtocolSettings::Field, uint16_t>> protocol;
    std::optional<Ip4> subnetMask; // first generation: the mask is a record of its own
    bool serialEdited() const;
};

// Takes one "KEY=VALUE" into edits; why not (an unknown key, a bad value, a setting this module
// does not have), naming the key.
std::optional<std::string> TakeSetting(std::string_view assignment, const CNetDevice& device,
                                       ModuleEdits& edits);

struct SettingKey {
    std::string_view key;
    std::string_view takes; // "on or off", "7 or 8", ...
};
// Every key with what it takes, for the help.
const std::vector<SettingKey>& SettingKeys();

// Reads the records the edits touch and applies them with the dialogs' rules, writing nothing;
// the refusal text, or the failure's result after its message, or the records that would be
// written (those that change) as they would be written.
struct EditPlan {
    std::optional<std::string> refusal;
    int32_t result = 0;
    RecordSet records;
};
EditPlan PlanModuleEdits(CNetDevice& device, const ModuleEdits& edits);

// The plan, then the writes of what changed; the refusal text (nothing written), or the
// failure's result after its message.
struct EditOutcome {
    std::optional<std::string> refusal;
    int32_t result = 0;
};
EditOutcome ApplyModuleEdits(CNetDevice& device, const ModuleEdits& edits);

} // namespace app
