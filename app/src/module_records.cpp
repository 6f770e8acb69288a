/*
 * Describes each module settings record and reads, compares and writes the records with
 * journalling. kRecords maps every record to its setup item, size and identity flag; has and
 * RecordsOf pick the records a kind of module holds, in table order. ReadRecords collects them,
 * Significant reduces bytes to what counts for comparison, and WriteRecords writes a plan, reads
 * each write back and journals every attempt through the device database's journal.
 */
#include "app/module_records.h"

#include "app/host.h"
#include "app/journal.h"
#include "app/module_types.h"
#include "app/net_db.h"
#include "app/net_device.h"
#include "app/report_error.h"
#include "app/text_format.h"

#include "setup_items.h"

#include "nliwire/ethernet_address.h"
#include "nliwire/le.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace app {

namespace {

constexpr uint8_t kStoreSerialSetup = 1;

// In the order a restore writes them: the module stays reachable until its address changes.
const RecordInfo kRecords[] = {
    {Record::SerialPort, "serial-port", "Serial port", 0, SerialSetup::kSize, false},
    {Record::Protocol, "protocol", "Protocol settings", DT_RXWX_SETTINGS, ProtocolSettings::kSize,
     false},
    {Record::PeerMap1, "peer-map-1", "Peer map (nodes 1-32)", DT_RXWX_NODE_ADDR_1,
     kNodeMapBlockSize, false},
    {Record::PeerMap2, "peer-map-2", "Peer map (nodes 33-64)", DT_RXWX_NODE_ADDR_2,
     kNodeMapBlockSize, false},
    {Record::PeerMap3, "peer-map-3", "Peer map (nodes 65-96)", DT_RXWX_NODE_ADDR_3,
     kNodeMapBlockSize, false},
    {Record::Email, "email", "E-mail configuration", DT_EMAIL_CONFIG, EmailConfig::kSize, false},
    {Record::Description, "description", "Description", DT_DESCRIPTION, items::kStringItemSize,
     false},
    {Record::Name, "name", "Name", DT_NODE_NAME, items::kStringItemSize, true},
    {Record::ModuleId, "module-id", "Module ID", DT_NODE_NUMBER, 4, true},
    {Record::SubnetMask, "subnet-mask", "Subnet mask", DT_SUBNET_MASK, 4, true},
    {Record::IpAddress, "ip-address", "IP address", DT_IP_ADDRESS, 4, true},
    {Record::IpSetup, "ip-setup", "IP setup", DT_IP_SETUP, IpSetup::kSize, true},
};

// Whether a kind of module holds the record, decided by family and generation; e.g. a
// second-generation LCM has IP setup and e-mail but no separate address or subnet mask.
bool has(const ModuleKind& kind, Record record) {
    const bool lcm = kind.family == family::kLCM;
    switch (record) {
    case Record::ModuleId:
    case Record::Name:
    case Record::Description:
        return true;
    case Record::IpAddress:
    case Record::SubnetMask:
        return !kind.secondGeneration;
    case Record::IpSetup:
        return kind.secondGeneration;
    case Record::SerialPort:
        return kind.family == family::kNBX;
    case Record::Protocol:
    case Record::PeerMap1:
    case Record::PeerMap2:
    case Record::PeerMap3:
        return lcm;
    case Record::Email:
        return lcm && kind.secondGeneration;
    }
    return false;
}

// A record the module may not keep at all: absent from a backup, never an error.
bool optional(Record record) {
    switch (record) {
    case Record::SubnetMask:
    case Record::PeerMap1:
    case Record::PeerMap2:
    case Record::PeerMap3:
    case Record::Email:
        return true;
    default:
        return false;
    }
}

// The serial port is read through its own call into a fixed buffer, and bytes is filled only on
// success; other records are read as their setup item at the table size.
int32_t readRecord(NLIDevice* device, Record record, std::vector<uint8_t>& bytes) {
    const RecordInfo& info = InfoOf(record);
    if (record == Record::SerialPort) {
        std::array<uint8_t, SerialSetup::kSize> setup{};
        const int32_t rc = NLIReadSerialPortSetup(device, setup.data());
        if (!Failed(rc)) bytes.assign(setup.begin(), setup.end());
        return rc;
    }
    return items::Read(device, info.item, bytes, static_cast<uint16_t>(info.size));
}

int32_t writeBytes(NLIDevice* device, Record record, const std::vector<uint8_t>& bytes) {
    if (record == Record::SerialPort) {
        std::array<uint8_t, SerialSetup::kSize> setup{};
        // Pads with zeros or truncates to the serial setup size before sending.
        std::copy_n(bytes.begin(), std::min(bytes.size(), setup.size()), setup.begin());
        return NLISetupSerialPort(device, setup.data(), kStoreSerialSetup);
    }
    // Sends exactly the bytes given, with their length narrowed to 16 bits.
    return NLIWriteSetupData(device, InfoOf(record).item, bytes.data(),
                             static_cast<uint16_t>(bytes.size()));
}

void journal(CNetDevice& device, JournalEntry entry) {
    entry.module = nli::EthernetAddressText(device.macAddress());
    // An entry without an outcome gets the text of its result code.
    if (entry.outcome.empty()) entry.outcome = WriteResultText(entry.result);
    // A journal failure is shown to the user but does not change the write's result.
    if (auto error = device.db().journal().Append(std::move(entry)))
        device.host().MessageBox("The write was not journalled: " + *error, kErrorCaption,
                                 Buttons::Ok, Icon::Exclamation);
}

} // namespace

void JournalOperation(CNetDevice& device, std::string_view operation, int32_t result,
                      std::string detail, std::string outcome) {
    JournalEntry entry;
    entry.outcome = std::move(outcome);
    entry.write = operation;
    entry.result = result;
    entry.detail = std::move(detail);
    journal(device, std::move(entry));
}

// A linear search of kRecords; a record not in the table gets the first entry, the serial port.
const RecordInfo& InfoOf(Record record) {
    for (const RecordInfo& s : kRecords)
        if (s.record == record) return s;
    return kRecords[0];
}

std::optional<Record> RecordOfItem(uint16_t item) {
    // The serial port's item is 0 in the table, and 0 never matches, so that record cannot be
    // found by item.
    for (const RecordInfo& s : kRecords)
        if (s.item == item && s.item != 0) return s.record;
    return std::nullopt;
}

std::optional<Record> RecordByKey(std::string_view key) {
    for (const RecordInfo& s : kRecords)
        if (s.key == key) return s.record;
    return std::nullopt;
}

ModuleKind KindOf(const CNetDevice& device) {
    return {device.family(), device.platform(), device.secondGeneration()};
}

std::vector<Record> RecordsOf(const ModuleKind& kind) {
    std::vector<Record> records;
    for (const RecordInfo& s : kRecords)
        if (has(kind, s.record)) records.push_back(s.record);
    return records;
}

std::vector<uint8_t> Significant(Record record, const std::vector<uint8_t>& bytes) {
    const size_t size = InfoOf(record).size;
    // Every result is exactly the table size and zero-filled, so byte vectors of different lengths
    // compare by content.
    std::vector<uint8_t> out(size, 0);
    switch (record) {
    case Record::Name:
    case Record::Description: {
        // Texts keep only the bytes before the first NUL within kMaxStringLength; e.g. "AB\0xy"
        // becomes "AB" followed by zeros, so leftovers after the terminator are ignored.
        const auto end =
            std::find(bytes.begin(),
                      bytes.begin() + std::min(bytes.size(), items::kMaxStringLength), uint8_t{0});
        std::copy(bytes.begin(), end, out.begin());
        return out;
    }
    case Record::IpSetup: {
        // The configured fields, laid out as the window writes them.
        auto copy = [&](size_t offset, size_t length) {
            if (bytes.size() >= offset + length)
                std::copy_n(bytes.begin() + static_cast<long>(offset), length,
                            out.begin() + static_cast<long>(offset));
        };
        // Of the flags word only the obtain-automatically bit is kept; gateway, address and mask
        // are copied when present, and every other byte stays zero.
        if (bytes.size() >= IpSetup::kFlags + 4)
            nli::putU32(&out[IpSetup::kFlags],
                        nli::getU32(&bytes[IpSetup::kFlags]) & IpSetup::kObtainAutomatically);
        copy(IpSetup::kGateway, 4);
        copy(IpSetup::kIpAddress, 4);
        copy(IpSetup::kSubnetMask, 4);
        return out;
    }
    default:
        // Other records keep their first size bytes; shorter input is zero-padded and longer input
        // is cut.
        std::copy_n(bytes.begin(), std::min(bytes.size(), size), out.begin());
        return out;
    }
}

RecordsRead ReadRecords(CNetDevice& device) {
    RecordsRead read;
    WaitCursor wait(device.host());
    for (Record record : RecordsOf(KindOf(device))) {
        std::vector<uint8_t> bytes;
        const int32_t rc = readRecord(device.libraryDevice(), record, bytes);
        // A record the module may not keep, and does not have, is left out without error.
        if (rc == NLIE_NOT_FOUND && optional(record)) continue;
        // Reading stops at the first failure, which is recorded with its record; records read so
        // far stay in the result.
        if (Failed(rc)) {
            read.result = rc, read.failed = record;
            return read;
        }
        read.records[record] = std::move(bytes);
    }
    return read;
}

std::string WriteResultText(int32_t result) {
    if (result == 0) return "ok";
    // Nonzero codes that are not failures are warnings.
    if (!Failed(result))
        return Format("ok, warning 0x%04X (%s)", static_cast<unsigned>(result),
                      ResultCodeName(result));
    if (result == kReadBackDiffers) return "the module holds other bytes than were written";
    return Format("error 0x%04X (%s)", static_cast<unsigned>(result), ResultCodeName(result));
}

std::vector<RecordWritten> WriteRecords(CNetDevice& device,
                                        const std::vector<RecordWrite>& writes) {
    WaitCursor wait(device.host());
    std::vector<RecordWritten> done;
    std::vector<std::vector<uint8_t>> sent;
    std::vector<std::optional<std::vector<uint8_t>>> before;
    bool identity = false;
    // Writes stop at the first failure; done, sent and before grow together on each attempt, so
    // index k lines up across all three.
    for (const RecordWrite& w : writes) {
        before.push_back(w.before);
        // Without a before value from the plan, the current bytes are read now; if that read
        // fails, the journal gets no before value.
        if (!before.back()) {
            std::vector<uint8_t> held;
            if (!Failed(readRecord(device.libraryDevice(), w.record, held))) before.back() = held;
        }
        // The Significant form is what is sent, so the read-back below can be compared to it byte
        // for byte.
        sent.push_back(Significant(w.record, w.bytes));
        const int32_t rc = writeBytes(device.libraryDevice(), w.record, sent.back());
        done.push_back({w.record, Failed(rc) ? rc : 0});
        if (Failed(rc)) break;
        // Set only after a successful write, so a failed identity write triggers no pause.
        identity = identity || InfoOf(w.record).identity;
    }
    // One pause after all writes, so that the module has applied identity changes before the
    // read-back.
    if (identity) device.host().Sleep(items::kSettleAfterWriteMs);
    for (size_t k = 0; k < done.size(); ++k) {
        RecordWritten& d = done[k];
        // Each successful write is read back; a failed read turns its result into that read's
        // code, and differing significant bytes turn it into kReadBackDiffers.
        if (d.result == 0) {
            std::vector<uint8_t> back;
            const int32_t rc = readRecord(device.libraryDevice(), d.record, back);
            if (Failed(rc))
                d.result = rc;
            else if (Significant(d.record, back) != sent[k])
                d.result = kReadBackDiffers;
        }
        // Every attempt, including the one that failed, is journalled with its before and after
        // bytes.
        JournalEntry entry;
        entry.write = InfoOf(d.record).key;
        if (before[k]) entry.before = Significant(d.record, *before[k]);
        entry.after = sent[k];
        entry.result = d.result;
        journal(device, std::move(entry));
    }
    return done;
}

} // namespace app
