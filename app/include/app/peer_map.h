// The peer-to-peer node map as its editor sees it: one 16-byte entry per RX/WX device number,
// the list's protocol and configuration texts, the entry dialog's fields and the entries it
// builds. The edited map goes back into the module through CNetDevice::ApplyNodeMap.
#pragma once

#include "app/records.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace app {

using PeerEntry = std::array<uint8_t, NodeMapEntry::kSize>;
using MacAddress = std::array<uint8_t, 6>;

inline constexpr uint32_t kMaxPeerDeviceNumber = 90;
inline constexpr uint16_t kModbusTcpPort = 502;
inline constexpr uint8_t kNoUnitId = 0xFF;

inline constexpr std::string_view kPeerCaption = "Ooops!";
inline constexpr std::string_view kPeerNumberText = "RX/WX device number must be from 0 to 90!";
inline constexpr std::string_view kPeerInvalidIpText = "Invalid IP address!";
inline constexpr std::string_view kPeerIncompleteText = "Address incomplete!";

PeerEntry UnusedPeerEntry(); // sixteen 0xFF bytes
PeerEntry PeerEntryAt(const NodeMap& map, size_t index);
void SetPeerEntry(NodeMap& map, size_t index, const PeerEntry& entry);
// In use when byte 0 holds the entry's own index.
bool PeerEntryInUse(const NodeMap& map, size_t index);
// Stores entry at the index of its device number (byte 0), replacing what is there.
void PutPeerEntry(NodeMap& map, const PeerEntry& entry);

// The list's "Protocol" and "Configuration" columns.
std::string PeerProtocolText(const PeerEntry& entry);
std::string PeerConfigurationText(const PeerEntry& entry);

// What the entry dialog shows.
struct PeerEntryFields {
    bool isNew = true;
    uint32_t deviceNumber = 1;
    bool modbus = false;
    MacAddress mac{};
    Ip4 ip{}; // both IP fields
    uint16_t port = kModbusTcpPort;
    uint8_t unitId = kNoUnitId;
};
// First-generation modules know LCM peers only: their entries read as LCM entries.
PeerEntryFields PeerEntryFieldsFrom(const PeerEntry& entry, bool secondGeneration);

// The masked Ethernet field's twelve characters as six hexadecimal pairs; a pair that does not
// start with two hexadecimal digits leaves the address incomplete (nothing).
std::optional<MacAddress> ParseEthernetField(std::string_view twelve);
// "%02X" x 6, as the masked field takes it.
std::string EthernetFieldText(const MacAddress& mac);
// An all-zero or all-ones address is no peer's.
bool IsUsablePeerIp(const Ip4& ip);

// The entries the entry dialog writes; byte 15 is kept from the entry edited.
PeerEntry LcmPeerEntry(uint8_t deviceNumber, const MacAddress& mac, const Ip4& ip, uint8_t byte15);
PeerEntry ModbusPeerEntry(uint8_t deviceNumber, const Ip4& ip, uint16_t port, uint8_t unitId,
                          uint8_t byte15);

// What an entry is made of, as the entry dialog or a command line gives it.
struct PeerEntryRequest {
    uint32_t deviceNumber = 0;
    bool modbus = false;
    std::optional<MacAddress> mac; // an LCM peer's; nothing when incomplete
    Ip4 ip{};
    uint16_t port = kModbusTcpPort;
    uint8_t unitId = kNoUnitId;
    uint8_t byte15 = 0xFF; // kept from the entry edited
};
enum class PeerField { Number, Mac, Ip };
struct PeerEntryRefusal {
    PeerField field;
    std::string_view text; // kPeerNumberText, kPeerIncompleteText or kPeerInvalidIpText
};
// The entry, or why it is refused (the entry dialog's rules).
std::variant<PeerEntry, PeerEntryRefusal> MakePeerEntry(const PeerEntryRequest& request);

} // namespace app
