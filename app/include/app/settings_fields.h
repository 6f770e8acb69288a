// A module's settings as fields a person reads and writes in a file or a terminal: "name",
// "ip", "serial.baud", ... each with its text. They are decoded from the records' bytes (module
// texts as UTF-8), so that a backup can be read, two states compared field by field, and a
// setting named on a command line.
#pragma once

#include "app/module_records.h"

#include <string>
#include <string_view>
#include <vector>

namespace app {

struct SettingField {
    std::string key;  // "ip", "serial.baud", "peer.12"
    std::string text; // UTF-8
    Record record;    // where it is kept
};

// Every field of the records given, in a fixed order (records absent give no fields).
std::vector<SettingField> DecodeRecords(const ModuleKind& kind, const RecordSet& records);

struct FieldDifference {
    std::string key;
    std::string from, to; // "" for a field one side does not have
    Record record;
};
// What differs between two states of a module's settings, field by field; a record whose bytes
// differ where no field shows it is listed as "<record key>.bytes".
std::vector<FieldDifference> CompareRecords(const ModuleKind& kind, const RecordSet& from,
                                            const RecordSet& to);

} // namespace app
