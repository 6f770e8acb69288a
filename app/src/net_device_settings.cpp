// The settings records of CNetDevice: read fresh (defaults first), edited in place by the
// dialogs, written back whole when dirty.
#include "app/host.h"
#include "app/module_records.h"
#include "app/net_db.h"
#include "app/net_device.h"
#include "app/report_error.h"

#include "setup_items.h"

#include "nliwire/le.h"

#include <algorithm>
#include <cstring>

namespace app {

namespace {

// These are index-matched with kNodeMapContexts and with PeerMap1..3 in PendingRecords: block k is
// always written under item k.
constexpr uint16_t kNodeMapItems[kNodeMapBlocks] = {DT_RXWX_NODE_ADDR_1, DT_RXWX_NODE_ADDR_2,
                                                    DT_RXWX_NODE_ADDR_3};
constexpr const char* kNodeMapContexts[kNodeMapBlocks] = {
    "WriteLCMNodeMap while writing DT_RXWX_NODE_ADDR_1",
    "WriteLCMNodeMap while writing DT_RXWX_NODE_ADDR_2",
    "WriteLCMNodeMap while writing DT_RXWX_NODE_ADDR_3"};

} // namespace

// Every settings write goes through WriteRecords: read back, compared and journalled.
int32_t CNetDevice::writeItem(uint16_t item, const void* data, uint16_t length, bool& dirty,
                              const char* context) {
    // The item is mapped to its Record, and an unmapped item is reported as NLIE_INVALID_TYPE. An
    // empty result list is treated the same way. The dirty flag is cleared only on success, so a
    // failed write stays pending for the next attempt.
    const auto* bytes = static_cast<const uint8_t*>(data);
    const std::optional<Record> record = RecordOfItem(item);
    if (!record) return ReportError(host(), NLIE_INVALID_TYPE, context);
    const auto done = WriteRecords(*this, {{*record, {bytes, bytes + length}, std::nullopt}});
    const int32_t rc = done.empty() ? NLIE_INVALID_TYPE : done.front().result;
    if (Failed(rc)) return ReportError(host(), rc, context);
    dirty = false;
    return 0;
}

int32_t CNetDevice::ReadLCMProtcolSettings() {
    if (!opened_) return NLIE_INVALID_DEVICE;
    WaitCursor wait(host());
    // Defaults are set first, so after a failed read the record holds defaults rather than stale
    // bytes.
    protocolSettings_.setDefaults();
    const int32_t rc = items::ReadRecord<ProtocolSettings::kSize>(device_, DT_RXWX_SETTINGS,
                                                                  protocolSettings_.bytes.data());
    if (Failed(rc)) return ReportError(host(), rc, "ReadLCMProtcolSettings");
    return rc;
}

int32_t CNetDevice::ReadCommonAdvancedSettings() {
    if (!opened_) return NLIE_INVALID_DEVICE;
    WaitCursor wait(host());
    subnetMask_ = Ip4{};
    const int32_t rc = items::ReadRecord<4>(device_, DT_SUBNET_MASK, subnetMask_.data());
    // A module without a subnet mask item is not an error: the mask stays all zero and the call
    // returns 0.
    if (rc == NLIE_NOT_FOUND) return 0;
    if (Failed(rc)) return ReportError(host(), rc, "ReadCommonAdvancedSettings");
    return rc;
}

int32_t CNetDevice::ReadSerialSetup() {
    if (!opened_) return NLIE_INVALID_DEVICE;
    WaitCursor wait(host());
    serialSetup_.setDefaults();
    // The record is read into a temporary and copied in only on success, so a failed read leaves
    // serialSetup_ at its defaults.
    std::array<uint8_t, SerialSetup::kSize> record{};
    const int32_t rc = NLIReadSerialPortSetup(device_, record.data());
    if (Failed(rc)) return ReportError(host(), rc, "ReadSerialSetup");
    serialSetup_.bytes = record;
    return rc;
}

// A block the module does not hold stays unused; a warning is a successful read, so the later
// blocks are read too (stopping there would leave them looking empty to the editor, which
// would then write them back empty).
int32_t CNetDevice::ReadLCMNodeMap() {
    if (!opened_) return NLIE_INVALID_DEVICE;
    WaitCursor wait(host());
    // 0xFF marks every entry unused; PeerEntryFieldsFrom takes a first byte of 0xFF as an empty
    // entry.
    nodeMap_.fill(0xFF);
    int32_t last = 0;
    for (size_t block = 0; block < kNodeMapBlocks; ++block) {
        const int32_t rc = items::ReadRecord<kNodeMapBlockSize>(
            device_, kNodeMapItems[block], &nodeMap_[block * kNodeMapBlockSize]);
        if (rc == NLIE_NOT_FOUND) continue;
        if (Failed(rc)) return ReportError(host(), rc, "ReadLCMNodeMap");
        // A non-failing nonzero code is a warning; the last one seen is returned, or 0 when every
        // block read cleanly or was missing.
        if (rc != 0) last = rc;
    }
    return last;
}

int32_t CNetDevice::ReadLCMEmailConfig() {
    if (!opened_) return NLIE_INVALID_DEVICE;
    WaitCursor wait(host());
    // A missing email item leaves the record all zero and returns 0.
    emailConfig_.bytes.fill(0);
    const int32_t rc =
        items::ReadRecord<EmailConfig::kSize>(device_, DT_EMAIL_CONFIG, emailConfig_.bytes.data());
    if (rc == NLIE_NOT_FOUND) return 0;
    if (Failed(rc)) return ReportError(host(), rc, "ReadLCMEmailConfig");
    return rc;
}

// The address record as the General Settings dialog leaves it: the address alone for the first
// generation; for the second the configured fields, the rest zero.
std::vector<uint8_t> CNetDevice::ipRecord() const {
    // First generation: the record is just the four address bytes.
    if (!secondGeneration()) return {ipAddress_.begin(), ipAddress_.end()};
    // Second generation: the flag word, gateway, address and subnet mask are placed at their
    // IpSetup offsets in a zeroed record. Because the mask travels inside this record,
    // PendingRecords leaves out the separate SubnetMask on this generation.
    std::vector<uint8_t> setup(IpSetup::kSize, 0);
    nli::putU32(&setup[IpSetup::kFlags],
                obtainIpAutomatically_ ? IpSetup::kObtainAutomatically : 0);
    std::memcpy(&setup[IpSetup::kGateway], gateway_.data(), 4);
    std::memcpy(&setup[IpSetup::kIpAddress], ipAddress_.data(), 4);
    std::memcpy(&setup[IpSetup::kSubnetMask], subnetMask_.data(), 4);
    return setup;
}

std::vector<uint8_t> CNetDevice::generalRecord(Record record) const {
    switch (record) {
    case Record::ModuleId: {
        std::vector<uint8_t> id(4);
        nli::putU32(id.data(), moduleId_);
        return id;
    }
    case Record::Name:
    case Record::Description: {
        const auto item = items::StringItem(record == Record::Name ? name_ : description_);
        return {item.begin(), item.end()};
    }
    case Record::SubnetMask:
        return {subnetMask_.begin(), subnetMask_.end()};
    // Every record not named above, including IpAddress and IpSetup, takes the address record.
    default:
        return ipRecord();
    }
}

// Collects the bytes of each dirty record without writing anything or clearing any flag, so
// calling it changes no state.
RecordSet CNetDevice::PendingRecords() const {
    RecordSet pending;
    const auto put = [&](bool dirty, Record record, std::vector<uint8_t> bytes) {
        if (dirty) pending[record] = std::move(bytes);
    };
    // The generation decides whether the address goes out as IpAddress or as IpSetup.
    const Record ip = secondGeneration() ? Record::IpSetup : Record::IpAddress;
    for (auto [dirty, record] : {std::pair{dirty_.moduleId, Record::ModuleId},
                                 {dirty_.name, Record::Name},
                                 {dirty_.description, Record::Description},
                                 {dirty_.ip, ip},
                                 {dirty_.subnet && !secondGeneration(), Record::SubnetMask}})
        put(dirty, record, generalRecord(record));
    put(dirty_.serial, Record::SerialPort, {serialSetup_.bytes.begin(), serialSetup_.bytes.end()});
    put(dirty_.protocol, Record::Protocol,
        {protocolSettings_.bytes.begin(), protocolSettings_.bytes.end()});
    put(dirty_.email, Record::Email, {emailConfig_.bytes.begin(), emailConfig_.bytes.end()});
    constexpr Record kBlocks[kNodeMapBlocks] = {Record::PeerMap1, Record::PeerMap2,
                                                Record::PeerMap3};
    for (size_t block = 0; block < kNodeMapBlocks; ++block) {
        // Block k covers nodeMap_ bytes [k * kNodeMapBlockSize, (k + 1) * kNodeMapBlockSize).
        const auto first = nodeMap_.begin() + static_cast<long>(block * kNodeMapBlockSize);
        put(dirty_.nodeMap[block], kBlocks[block], {first, first + kNodeMapBlockSize});
    }
    return pending;
}

// The dirty identity records in one WriteRecords, so the module's settling pause is taken once.
int32_t CNetDevice::WriteGeneral() {
    if (!opened_) return 0;
    WaitCursor wait(host());
    // pending parallels writes by position, so result done[k] is matched to its flag and its error
    // context through pending[k].
    struct Pending {
        bool* dirty;
        const char* context;
    };
    std::vector<RecordWrite> writes;
    std::vector<Pending> pending;
    auto add = [&](bool& dirty, Record record, const char* context) {
        if (!dirty) return;
        writes.push_back({record, generalRecord(record), std::nullopt});
        pending.push_back({&dirty, context});
    };
    add(dirty_.moduleId, Record::ModuleId, "WriteGeneral while writing DT_NODE_NUMBER");
    add(dirty_.name, Record::Name, "WriteGeneral while writing DT_NODE_NAME");
    add(dirty_.description, Record::Description, "WriteGeneral while writing DT_DECSRIPTION");
    add(dirty_.ip, secondGeneration() ? Record::IpSetup : Record::IpAddress,
        "WriteGeneral while writing DT_IP_ADDRESS");
    const auto done = WriteRecords(*this, writes);
    // The first failure returns at once: flags of the records before it are already cleared, and
    // the ones after it stay dirty. The subnet mask is not sent here; WriteCommonAdvancedSettings
    // sends it.
    for (size_t k = 0; k < done.size(); ++k) {
        if (Failed(done[k].result)) return ReportError(host(), done[k].result, pending[k].context);
        *pending[k].dirty = false;
    }
    // WriteRecords paused for identity records; a description alone gets the pause here.
    if (std::none_of(writes.begin(), writes.end(),
                     [](const RecordWrite& w) { return InfoOf(w.record).identity; }))
        host().Sleep(items::kSettleAfterWriteMs);
    // The refresh and the view update happen only when every write succeeded.
    Refresh();
    document_.UpdateAllViews(kHintSelectionChanged, document_.selectedDevice());
    return 0;
}

int32_t CNetDevice::WriteLCMProtocolSettings() {
    if (!opened_) return 0;
    WaitCursor wait(host());
    if (dirty_.protocol) {
        const int32_t rc =
            writeItem(DT_RXWX_SETTINGS, protocolSettings_.bytes.data(), ProtocolSettings::kSize,
                      dirty_.protocol, "WriteLCMProtocolSettings while writing DT_RXWX_SETTINGS");
        // writeItem has already reported the error; its code is passed up, and the views are not
        // updated.
        if (rc) return rc;
    }
    document_.UpdateAllViews(kHintSelectionChanged, document_.selectedDevice());
    return 0;
}

int32_t CNetDevice::WriteCommonAdvancedSettings() {
    if (!opened_) return 0;
    WaitCursor wait(host());
    if (dirty_.subnet) {
        const int32_t rc = writeItem(DT_SUBNET_MASK, subnetMask_.data(), 4, dirty_.subnet,
                                     "WriteCommonAdvancedSettings while writing DT_SUBNET_MASK");
        if (rc) return rc;
    }
    document_.UpdateAllViews(kHintSelectionChanged, document_.selectedDevice());
    return 0;
}

int32_t CNetDevice::WriteSerialSetup() {
    if (!opened_ || !dirty_.serial) return 0;
    WaitCursor wait(host());
    const std::vector<uint8_t> bytes(serialSetup_.bytes.begin(), serialSetup_.bytes.end());
    const auto done = WriteRecords(*this, {{Record::SerialPort, bytes, std::nullopt}});
    // The flag is cleared only when the write succeeded.
    const int32_t rc = done.front().result;
    if (Failed(rc)) return ReportError(host(), rc, "WriteSerialSetup while writing SerialSetup");
    dirty_.serial = false;
    return 0;
}

int32_t CNetDevice::WriteLCMNodeMap() {
    if (!opened_) return 0;
    WaitCursor wait(host());
    // Dirty blocks are written in order, and the loop stops at the first failure; blocks written
    // before it have their flags cleared.
    for (size_t block = 0; block < kNodeMapBlocks; ++block) {
        if (!dirty_.nodeMap[block]) continue;
        const int32_t rc =
            writeItem(kNodeMapItems[block], &nodeMap_[block * kNodeMapBlockSize], kNodeMapBlockSize,
                      dirty_.nodeMap[block], kNodeMapContexts[block]);
        if (rc) return rc;
    }
    return 0;
}

int32_t CNetDevice::WriteLCMEMailConfig() {
    if (!opened_ || !dirty_.email) return 0;
    WaitCursor wait(host());
    return writeItem(DT_EMAIL_CONFIG, emailConfig_.bytes.data(), EmailConfig::kSize, dirty_.email,
                     "WriteLCMEMailConfig while writing DT_EMAIL_CONFIG");
}

// Setting the value a field already holds does not mark the record dirty, so no write follows.
void CNetDevice::SetProtocolSetting(ProtocolSettings::Field field, uint16_t value) {
    if (protocolSettings_.get(field) == value) return;
    protocolSettings_.set(field, value);
    dirty_.protocol = true;
}

} // namespace app
