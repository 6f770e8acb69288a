/*
 * Turns the raw bytes of module records into key and text pairs named after the set keys, in an
 * order with identity records first. DecodeRecords lists every field of the records present.
 * CompareRecords decodes the same record from two record sets and reports the fields whose text
 * differs. When no field differs but the significant bytes do, it adds one entry per record
 * instead, named after the record's key with ".bytes". Short byte vectors decode as zeros rather
 * than failing.
 */
#include "app/settings_fields.h"

#include "app/module_text.h"
#include "app/peer_map.h"
#include "app/records.h"

#include "nliwire/le.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>

namespace app {

namespace {

std::string onOff(bool on) {
    return on ? "on" : "off";
}

// A buffer too short for the four bytes at offset decodes as 0.0.0.0.
Ip4 ipAt(const std::vector<uint8_t>& bytes, size_t offset) {
    Ip4 ip{};
    if (bytes.size() >= offset + 4) std::memcpy(ip.data(), &bytes[offset], 4);
    return ip;
}

// The text ends at the first NUL, or at the end of the vector when there is none.
std::string moduleText(const std::vector<uint8_t>& bytes) {
    const auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
    return DecodeModuleText(std::string(bytes.begin(), end));
}

std::string parityText(SerialSetup::Parity p) {
    switch (p) {
    case SerialSetup::Parity::Odd:
        return "odd";
    case SerialSetup::Parity::Even:
        return "even";
    case SerialSetup::Parity::None:
        break;
    }
    return "none";
}

std::string modeText(SerialSetup::Mode m) {
    switch (m) {
    case SerialSetup::Mode::Slave:
        return "slave";
    case SerialSetup::Mode::Master:
        return "master";
    case SerialSetup::Mode::KSequenceSlave:
        return "k-sequence-slave";
    case SerialSetup::Mode::ModbusSlave:
        return "modbus-slave";
    case SerialSetup::Mode::MasterProxy:
        return "master-proxy";
    }
    return "slave";
}

// Truncates longer input and zero-pads shorter input to exactly N bytes.
template <size_t N> std::array<uint8_t, N> sized(const std::vector<uint8_t>& bytes) {
    std::array<uint8_t, N> out{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), N), out.begin());
    return out;
}

using Add = std::function<void(std::string key, std::string text)>;

void decodeSerial(const ModuleKind& kind, const std::vector<uint8_t>& bytes, const Add& add) {
    SerialSetup s;
    s.bytes = sized<SerialSetup::kSize>(bytes);
    add("serial.baud", std::to_string(s.baudRate()));
    add("serial.data-bits", std::to_string(s.dataBits()));
    add("serial.stop-bits", std::to_string(s.stopBits()));
    add("serial.parity", parityText(s.parity()));
    // The same flag byte reads as a different mode depending on the module's generation.
    add("serial.mode", modeText(s.mode(kind.secondGeneration)));
    add("serial.rts", onOff(s.useRts()));
    add("serial.rts-pre-delay", std::to_string(s.rtsPreDelayMs()));
    add("serial.rts-post-delay", std::to_string(s.rtsPostDelayMs()));
}

void decodeProtocol(const std::vector<uint8_t>& bytes, const Add& add) {
    ProtocolSettings p;
    p.bytes = sized<ProtocolSettings::kSize>(bytes);
    using F = ProtocolSettings;
    add("protocol.ack-timeout", std::to_string(p.get(F::kAckTimeout)));
    add("protocol.response-timeout", std::to_string(p.get(F::kResponseTimeout)));
    add("protocol.retries", std::to_string(p.get(F::kRetries)));
    add("protocol.k-retries", std::to_string(p.get(F::kKSequenceRetries)));
    add("protocol.modbus-timeout", std::to_string(p.get(F::kModbusTimeout)));
}

void decodeEmail(const std::vector<uint8_t>& bytes, const Add& add) {
    EmailConfig e;
    e.bytes = sized<EmailConfig::kSize>(bytes);
    add("email.from-name", DecodeModuleText(e.text(EmailConfig::kSenderName)));
    add("email.from", DecodeModuleText(e.text(EmailConfig::kSenderEmail)));
    add("email.cc", DecodeModuleText(e.text(EmailConfig::kCcAddresses)));
    add("email.server", IpText(e.serverIp()));
    add("email.port", std::to_string(e.smtpPort()));
    add("email.timeout", std::to_string(e.timeoutSeconds()));
}

// One field per entry in use, "peer.N" by device number.
void decodePeerBlock(size_t block, const std::vector<uint8_t>& bytes, const Add& add) {
    // The block is copied into its slot of an otherwise 0xFF map, so whole-map indices work. For
    // example, entry 0 of block 1 is index kNodeMapBlockEntries.
    NodeMap map;
    map.fill(0xFF);
    std::copy_n(bytes.begin(), std::min(bytes.size(), kNodeMapBlockSize),
                map.begin() + static_cast<long>(block * kNodeMapBlockSize));
    for (size_t i = 0; i < kNodeMapBlockEntries; ++i) {
        const size_t index = block * kNodeMapBlockEntries + i;
        // Entries not in use produce no field, so an empty block adds nothing.
        if (!PeerEntryInUse(map, index)) continue;
        const PeerEntry entry = PeerEntryAt(map, index);
        add("peer." + std::to_string(index),
            PeerProtocolText(entry) + " " + PeerConfigurationText(entry));
    }
}

void decode(const ModuleKind& kind, Record record, const std::vector<uint8_t>& bytes,
            const Add& add) {
    switch (record) {
    case Record::ModuleId:
        // Fewer than four bytes show as id 0.
        add("id", std::to_string(bytes.size() >= 4 ? nli::getU32(bytes.data()) : 0));
        return;
    case Record::Name:
        add("name", moduleText(bytes));
        return;
    case Record::Description:
        add("description", moduleText(bytes));
        return;
    case Record::IpAddress:
        add("ip", IpText(ipAt(bytes, 0)));
        return;
    case Record::SubnetMask:
        add("mask", IpText(ipAt(bytes, 0)));
        return;
    // One record yields four fields, with the same ip and mask keys as the first-generation
    // address records.
    case Record::IpSetup:
        add("dhcp", onOff(bytes.size() >= 4 &&
                          (nli::getU32(bytes.data()) & IpSetup::kObtainAutomatically)));
        add("ip", IpText(ipAt(bytes, IpSetup::kIpAddress)));
        add("mask", IpText(ipAt(bytes, IpSetup::kSubnetMask)));
        add("gateway", IpText(ipAt(bytes, IpSetup::kGateway)));
        return;
    case Record::SerialPort:
        return decodeSerial(kind, bytes, add);
    case Record::Protocol:
        return decodeProtocol(bytes, add);
    case Record::PeerMap1:
        return decodePeerBlock(0, bytes, add);
    case Record::PeerMap2:
        return decodePeerBlock(1, bytes, add);
    case Record::PeerMap3:
        return decodePeerBlock(2, bytes, add);
    case Record::Email:
        return decodeEmail(bytes, add);
    }
}

// The records in the order people read them: identity first.
std::vector<Record> readingOrder(const ModuleKind& kind) {
    std::vector<Record> order = RecordsOf(kind);
    // Identity records and the description move to the front, and both groups keep their order
    // from RecordsOf.
    std::stable_partition(order.begin(), order.end(),
                          [](Record r) { return InfoOf(r).identity || r == Record::Description; });
    return order;
}

} // namespace

std::vector<SettingField> DecodeRecords(const ModuleKind& kind, const RecordSet& records) {
    std::vector<SettingField> fields;
    for (Record record : readingOrder(kind)) {
        const auto it = records.find(record);
        // Records of the kind that are absent from the set are skipped without a field.
        if (it == records.end()) continue;
        decode(kind, record, it->second, [&](std::string key, std::string text) {
            fields.push_back({std::move(key), std::move(text), record});
        });
    }
    return fields;
}

std::vector<FieldDifference> CompareRecords(const ModuleKind& kind, const RecordSet& from,
                                            const RecordSet& to) {
    std::vector<FieldDifference> differences;
    for (Record record : readingOrder(kind)) {
        const auto a = from.find(record), b = to.find(record);
        if (a == from.end() && b == to.end()) continue;
        std::map<std::string, std::string> before, after;
        // A key seen in either side is listed once, at its first appearance, so the output follows
        // decoding order rather than the map's order.
        std::vector<std::string> keys; // in decoding order, each once
        auto collect = [&](RecordSet::const_iterator it, const RecordSet& set,
                           std::map<std::string, std::string>& into) {
            if (it == set.end()) return;
            decode(kind, record, it->second, [&](std::string key, std::string text) {
                if (!before.count(key) && !after.count(key)) keys.push_back(key);
                into[key] = std::move(text);
            });
        };
        collect(a, from, before);
        collect(b, to, after);
        bool shown = false;
        for (const std::string& key : keys) {
            const std::string x = before.count(key) ? before[key] : "";
            const std::string y = after.count(key) ? after[key] : "";
            // A key decoded on only one side is reported even if its text is empty, because the
            // counts differ.
            if (x == y && before.count(key) == after.count(key)) continue;
            differences.push_back({key, x, y, record});
            shown = true;
        }
        // When only one side has the record, the short-circuit stops the lookup on the missing
        // side. Otherwise only the bytes that Significant keeps are compared.
        const bool bytesDiffer =
            (a == from.end()) != (b == to.end()) ||
            (a != from.end() && Significant(record, a->second) != Significant(record, b->second));
        // The ".bytes" entry is added only when bytes differ and no field shows it, with "as kept"
        // and "other bytes" standing in for the values.
        if (bytesDiffer && !shown)
            differences.push_back({std::string(InfoOf(record).key) + ".bytes",
                                   a == from.end() ? "" : "as kept",
                                   b == to.end() ? "" : "other bytes", record});
    }
    return differences;
}

} // namespace app
