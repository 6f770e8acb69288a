/*
 * Builds, reads and describes the fixed-size peer entries that a node map stores back to back,
 * NodeMapEntry::kSize bytes apart. As the code uses an entry, byte 0 is the device number (0xFF
 * when unused), the low three bits of byte 1 are the protocol type, bytes 2–7 a MAC, bytes 8–11 an
 * IP (or an IPX network), bytes 12–13 a port, byte 14 a unit id and byte 15 a caller-supplied
 * byte. The text functions describe an entry for display, PeerEntryFieldsFrom unpacks one for
 * editing, and MakePeerEntry checks an edited request before it builds an LCM or Modbus entry.
 */
#include "app/peer_map.h"

#include "app/text_format.h"

#include "nliwire/ethernet_address.h"
#include "nliwire/le.h"

#include <algorithm>
#include <cstring>

namespace app {

namespace {

// The protocol type is kept in the low three bits of byte 1.
constexpr uint8_t kTypeMask = 0x07;

std::string macText(const PeerEntry& e) {
    // Bytes 2–7 hold the MAC.
    return "MAC = " + nli::EthernetAddressText(std::span<const uint8_t, 6>(&e[2], 6));
}

} // namespace

PeerEntry UnusedPeerEntry() {
    PeerEntry e;
    e.fill(0xFF);
    return e;
}

PeerEntry PeerEntryAt(const NodeMap& map, size_t index) {
    PeerEntry e;
    // index must stay below kNodeMapEntries; the entry starts at index * NodeMapEntry::kSize.
    std::memcpy(e.data(), &map[index * NodeMapEntry::kSize], e.size());
    return e;
}

void SetPeerEntry(NodeMap& map, size_t index, const PeerEntry& entry) {
    std::memcpy(&map[index * NodeMapEntry::kSize], entry.data(), entry.size());
}

bool PeerEntryInUse(const NodeMap& map, size_t index) {
    // A slot is in use only when its first byte equals its own index: slot 3 must hold device
    // number 3. The 0xFF unused fill fails this test for every index below 255.
    return map[index * NodeMapEntry::kSize] == index;
}

void PutPeerEntry(NodeMap& map, const PeerEntry& entry) {
    // The entry goes to the slot its device number names; numbers of kNodeMapEntries or more are
    // dropped.
    if (entry[0] < kNodeMapEntries) SetPeerEntry(map, entry[0], entry);
}

std::string PeerProtocolText(const PeerEntry& e) {
    switch (e[1] & kTypeMask) {
    case NodeMapEntry::kLcmUdp:
        return "LCM";
    case NodeMapEntry::kIpx:
        return "IPX";
    case NodeMapEntry::kRawEthernet:
        return "RAW";
    case NodeMapEntry::kModbusTcp:
        return "Modbus/TCP";
    default:
        return "Unknown";
    }
}

std::string PeerConfigurationText(const PeerEntry& e) {
    switch (e[1] & kTypeMask) {
    case NodeMapEntry::kLcmUdp:
        return Format("IP = %d.%d.%d.%d, ", e[8], e[9], e[10], e[11]) + macText(e);
    case NodeMapEntry::kIpx:
        return macText(e) + Format(", Network = %08X, Media = %d",
                                   static_cast<unsigned>(nli::getU32(&e[8])), e[15]);
    case NodeMapEntry::kRawEthernet:
        return macText(e);
    case NodeMapEntry::kModbusTcp:
        return Format("IP = %d.%d.%d.%d, Port = %d, Unit ID = %d", e[8], e[9], e[10], e[11],
                      nli::getU16(&e[12]), e[14]);
    default: {
        std::string text = "Dump = ";
        // For an unknown type, bytes 2 to the end are shown as colon-separated hex, for example
        // "Dump = 01:02:…".
        for (size_t k = 2; k < e.size(); ++k)
            text += Format(k == 2 ? "%02X" : ":%02X", e[k]);
        return text;
    }
    }
}

PeerEntryFields PeerEntryFieldsFrom(const PeerEntry& entry, bool secondGeneration) {
    PeerEntryFields f;
    if (entry[0] == 0xFF) return f;
    f.isNew = false;
    f.deviceNumber = entry[0];
    uint8_t type = entry[1] & kTypeMask;
    // First-generation maps are read as LCM whatever their type bits say.
    if (!secondGeneration) type = NodeMapEntry::kLcmUdp;
    // For IPX, raw Ethernet or unknown types, only isNew and deviceNumber are filled in.
    if (type != NodeMapEntry::kLcmUdp && type != NodeMapEntry::kModbusTcp) return f;
    std::copy_n(&entry[2], 6, f.mac.begin());
    std::copy_n(&entry[8], 4, f.ip.begin());
    if (type == NodeMapEntry::kModbusTcp) {
        f.modbus = true;
        f.port = nli::getU16(&entry[12]);
        f.unitId = entry[14];
    }
    return f;
}

std::optional<MacAddress> ParseEthernetField(std::string_view twelve) {
    // A field shorter than 12 characters is refused; characters past the twelfth are ignored.
    if (twelve.size() < 12) return std::nullopt;
    return nli::ParseEthernetAddress(twelve.substr(0, 12));
}

std::string EthernetFieldText(const MacAddress& m) {
    return nli::EthernetAddressText(m, '\0');
}

bool IsUsablePeerIp(const Ip4& ip) {
    const auto all = [&](uint8_t v) {
        return std::all_of(ip.begin(), ip.end(), [v](uint8_t b) { return b == v; });
    };
    return !all(0) && !all(0xFF);
}

PeerEntry LcmPeerEntry(uint8_t deviceNumber, const MacAddress& mac, const Ip4& ip, uint8_t byte15) {
    PeerEntry e{};
    e[0] = deviceNumber;
    e[1] = NodeMapEntry::kLcmUdp;
    std::copy(mac.begin(), mac.end(), &e[2]);
    std::copy(ip.begin(), ip.end(), &e[8]);
    // LCM entries still carry kModbusTcpPort and kNoUnitId in bytes 12–14.
    nli::putU16(&e[12], kModbusTcpPort);
    e[14] = kNoUnitId;
    e[15] = byte15;
    return e;
}

PeerEntry ModbusPeerEntry(uint8_t deviceNumber, const Ip4& ip, uint16_t port, uint8_t unitId,
                          uint8_t byte15) {
    // Modbus entries leave the MAC bytes 2–7 zero.
    PeerEntry e{};
    e[0] = deviceNumber;
    e[1] = NodeMapEntry::kModbusTcp;
    std::copy(ip.begin(), ip.end(), &e[8]);
    nli::putU16(&e[12], port);
    e[14] = unitId;
    e[15] = byte15;
    return e;
}

std::variant<PeerEntry, PeerEntryRefusal> MakePeerEntry(const PeerEntryRequest& r) {
    // The number is checked before it is narrowed to uint8_t. Checks run in order (number, then
    // MAC for LCM only, then IP), so the first failing field is the one flagged.
    if (r.deviceNumber > kMaxPeerDeviceNumber)
        return PeerEntryRefusal{PeerField::Number, kPeerNumberText};
    const auto number = static_cast<uint8_t>(r.deviceNumber);
    if (!r.modbus && !r.mac) return PeerEntryRefusal{PeerField::Mac, kPeerIncompleteText};
    if (!IsUsablePeerIp(r.ip)) return PeerEntryRefusal{PeerField::Ip, kPeerInvalidIpText};
    if (r.modbus) return ModbusPeerEntry(number, r.ip, r.port, r.unitId, r.byte15);
    return LcmPeerEntry(number, *r.mac, r.ip, r.byte15);
}

} // namespace app
