// The backup of one module: a JSON file named by its Ethernet address ("00E062112233.json")
// with the module's identity, its settings decoded for people, and every record's bytes as read
// (what a restore writes, so that nothing the decoding does not know is lost), with the time and
// the program that made it.
#pragma once

#include "app/field_checks.h"
#include "app/module_records.h"

#include <optional>
#include <string>
#include <vector>

namespace app {

class CNetDevice;

struct ModuleBackup {
    std::string mac; // "00:E0:62:11:22:33"
    ModuleKind kind;
    std::string model, firmware, bootLoader;
    std::string time;    // UTC, as the journal writes it
    std::string program; // "tessan3-cli 3.0.0"
    RecordSet records;
};

// The backup of a module whose records were just read.
ModuleBackup BackupOf(const CNetDevice& device, RecordSet records, std::string program);

std::string BackupFileName(const std::string& mac); // "00E062112233.json"
std::string BackupText(const ModuleBackup& backup);
// The backup a file holds, or what is wrong with it.
Checked<ModuleBackup> ParseBackup(const std::string& text);

// Whether two backups hold the same state: the module, its kind, model and versions, and every
// record's significant bytes; not when or by which program they were made.
bool SameBackup(const ModuleBackup& a, const ModuleBackup& b);

// Why a backup cannot be written onto a module (another family, platform or generation: its
// records would mean other things there); nothing when it can.
std::optional<std::string> KindMismatch(const ModuleBackup& backup, const CNetDevice& device);

// The writes that make a module that holds `current` hold `wanted`: only the records that
// differ, in the order that keeps the module reachable (its address last).
std::vector<RecordWrite> RestorePlan(const ModuleKind& kind, const RecordSet& wanted,
                                     const RecordSet& current);
// What a clone writes of a backup onto a module that keeps its own identity: no module ID, name
// or address; the IP setup with the module's own address (its mask, gateway and automatic
// choice from the backup).
RecordSet ClonedRecords(const RecordSet& backup, const RecordSet& current);

// Writes text to path through a temporary file renamed into place, so a reader never sees half
// a file and an old backup survives a failed write; the error in words.
std::optional<std::string> WriteFileAtomically(const std::string& path, const std::string& text);
std::optional<std::string> ReadTextFile(const std::string& path, std::string& text);

} // namespace app
