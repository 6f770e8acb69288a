// A module's settings as the records it keeps, byte for byte: what a backup holds, what a
// comparison compares and what a restore or a clone writes back. Every write goes through
// WriteRecord, which reads the record back, compares it and journals it.
#pragma once

#include "app/records.h"

#include "nli.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

class CNetDevice;
class Journal;

enum class Record {
    ModuleId,
    Name,
    Description,
    IpAddress,  // first generation: the address alone
    IpSetup,    // second generation: address, mask, gateway and the automatic choice
    SubnetMask, // first generation
    SerialPort,
    Protocol,
    PeerMap1,
    PeerMap2,
    PeerMap3,
    Email,
};

struct RecordInfo {
    Record record;
    std::string_view key;     // in files and journals: "module-id", "ip-setup", "peer-map-1"
    std::string_view caption; // for people: "Module ID", "IP setup", "Peer map (nodes 1-32)"
    uint16_t item;            // the setup item; 0 for the serial port's own calls
    size_t size;
    bool identity; // module ID, name, addresses: what a clone leaves as the module has it
};
const RecordInfo& InfoOf(Record record);
std::optional<Record> RecordByKey(std::string_view key);
std::optional<Record> RecordOfItem(uint16_t item); // the setup item's record

// The kind of module a set of records belongs to; records are only ever restored onto the same
// kind.
struct ModuleKind {
    uint8_t family = 0;
    uint8_t platform = 0;
    bool secondGeneration = false;
    bool operator==(const ModuleKind&) const = default;
};
ModuleKind KindOf(const CNetDevice& device);

// The records a module of this kind has, in the order a restore writes them: what does not
// touch the module's reachability first, its address last.
std::vector<Record> RecordsOf(const ModuleKind& kind);

using RecordSet = std::map<Record, std::vector<uint8_t>>;

// The bytes of a record that matter: what a comparison compares and a write sends. Texts end at
// their zero and are padded with zeros; the IP setup keeps the configured fields only (what the
// module shows as in use is its own business).
std::vector<uint8_t> Significant(Record record, const std::vector<uint8_t>& bytes);

struct RecordsRead {
    int32_t result = 0; // the first failure, else 0
    Record failed{};    // the record that failed
    RecordSet records;  // what was read; a record the module does not keep is absent
};
// Reads every record the module has, fresh.
RecordsRead ReadRecords(CNetDevice& device);

// What a restore, clone or edit writes: a record's new bytes and, when known, the bytes it held
// (read before the write when not given, for the journal).
struct RecordWrite {
    Record record;
    std::vector<uint8_t> bytes;
    std::optional<std::vector<uint8_t>> before;
};
struct RecordWritten {
    Record record;
    int32_t result; // 0, the library's failure, or kReadBackDiffers
};
// A failure by the one rule, outside the library's codes: the module kept other bytes.
inline constexpr int32_t kReadBackDiffers = 0x8100;

// Writes the records in order (their significant bytes) and stops at the first failure; then,
// after the pause a module needs before its reads show new identity settings, reads each record
// written back and compares. Every write is journalled with its bytes and result. One entry per
// write attempted, in order; the records after a failure are not attempted.
std::vector<RecordWritten> WriteRecords(CNetDevice& device, const std::vector<RecordWrite>& writes);
// The text of a write's result.
std::string WriteResultText(int32_t result);

// Journals what is done to a module besides record writes (a factory restore, a statistics
// reset, an image update's start and outcome); a journal that cannot be written is reported.
void JournalOperation(CNetDevice& device, std::string_view operation, int32_t result,
                      std::string detail = {}, std::string outcome = {});

} // namespace app
