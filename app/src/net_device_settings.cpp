// The settings records of CNetDevice: read fresh (defaults first), edited in place by the
// dialogs, written back whole when dirty.
#include "app/host.h"
#include "app/net_db.h"
#include "app/net_device.h"
#include "app/report_error.h"

#include "setup_items.h"

#include "nliwire/le.h"

#include <cstring>

namespace app {

namespace {

constexpr uint8_t kStoreSerialSetup = 1;
constexpr uint16_t kNodeMapItems[kNodeMapBlocks] = {DT_RXWX_NODE_ADDR_1, DT_RXWX_NODE_ADDR_2,
                                                    DT_RXWX_NODE_ADDR_3};
constexpr const char* kNodeMapContexts[kNodeMapBlocks] = {
    "WriteLCMNodeMap while writing DT_RXWX_NODE_ADDR_1",
    "WriteLCMNodeMap while writing DT_RXWX_NODE_ADDR_2",
    "WriteLCMNodeMap while writing DT_RXWX_NODE_ADDR_3"};

} // namespace

int32_t CNetDevice::writeItem(uint16_t item, const void* data, uint16_t length, bool& dirty,
                              const char* context) {
    const int32_t rc = NLIWriteSetupData(device_, item, data, length);
    if (Failed(rc)) return ReportError(host(), rc, context);
    dirty = false;
    return 0;
}

int32_t CNetDevice::ReadLCMProtcolSettings() {
    if (!opened_) return -1;
    WaitCursor wait(host());
    protocolSettings_.setDefaults();
    const int32_t rc = items::ReadRecord<ProtocolSettings::kSize>(device_, DT_RXWX_SETTINGS,
                                                                  protocolSettings_.bytes.data());
    if (Failed(rc)) return ReportError(host(), rc, "ReadLCMProtcolSettings");
    return rc;
}

int32_t CNetDevice::ReadCommonAdvancedSettings() {
    if (!opened_) return -1;
    WaitCursor wait(host());
    subnetMask_ = Ip4{};
    const int32_t rc = items::ReadRecord<4>(device_, DT_SUBNET_MASK, subnetMask_.data());
    if (rc == NLIE_NOT_FOUND) return 0;
    if (Failed(rc)) return ReportError(host(), rc, "ReadCommonAdvancedSettings");
    return rc;
}

int32_t CNetDevice::ReadSerialSetup() {
    if (!opened_) return -1;
    WaitCursor wait(host());
    serialSetup_.setDefaults();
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
    if (!opened_) return -1;
    WaitCursor wait(host());
    nodeMap_.fill(0xFF);
    int32_t last = 0;
    for (size_t block = 0; block < kNodeMapBlocks; ++block) {
        const int32_t rc = items::ReadRecord<kNodeMapBlockSize>(
            device_, kNodeMapItems[block], &nodeMap_[block * kNodeMapBlockSize]);
        if (rc == NLIE_NOT_FOUND) continue;
        if (Failed(rc)) return ReportError(host(), rc, "ReadLCMNodeMap");
        if (rc != 0) last = rc;
    }
    return last;
}

int32_t CNetDevice::ReadLCMEmailConfig() {
    if (!opened_) return -1;
    WaitCursor wait(host());
    emailConfig_.bytes.fill(0);
    const int32_t rc =
        items::ReadRecord<EmailConfig::kSize>(device_, DT_EMAIL_CONFIG, emailConfig_.bytes.data());
    if (rc == NLIE_NOT_FOUND) return 0;
    if (Failed(rc)) return ReportError(host(), rc, "ReadLCMEmailConfig");
    return rc;
}

int32_t CNetDevice::writeIpSettings() {
    constexpr const char* kContext = "WriteGeneral while writing DT_IP_ADDRESS";
    if (!secondGeneration())
        return writeItem(DT_IP_ADDRESS, ipAddress_.data(), 4, dirty_.ip, kContext);
    std::array<uint8_t, IpSetup::kSize> setup{};
    nli::putU32(&setup[IpSetup::kFlags],
                obtainIpAutomatically_ ? IpSetup::kObtainAutomatically : 0);
    std::memcpy(&setup[IpSetup::kGateway], gateway_.data(), 4);
    std::memcpy(&setup[IpSetup::kIpAddress], ipAddress_.data(), 4);
    std::memcpy(&setup[IpSetup::kSubnetMask], subnetMask_.data(), 4);
    return writeItem(DT_IP_SETUP, setup.data(), IpSetup::kSize, dirty_.ip, kContext);
}

int32_t CNetDevice::WriteGeneral() {
    if (!opened_) return 0;
    WaitCursor wait(host());
    int32_t rc = 0;
    if (dirty_.moduleId) {
        uint8_t id[4];
        nli::putU32(id, moduleId_);
        rc = writeItem(DT_NODE_NUMBER, id, 4, dirty_.moduleId,
                       "WriteGeneral while writing DT_NODE_NUMBER");
        if (rc) return rc;
    }
    if (dirty_.name) {
        rc = writeItem(DT_NODE_NAME, items::StringItem(name_).data(), items::kStringItemSize,
                       dirty_.name, "WriteGeneral while writing DT_NODE_NAME");
        if (rc) return rc;
    }
    if (dirty_.description) {
        rc = writeItem(DT_DESCRIPTION, items::StringItem(description_).data(),
                       items::kStringItemSize, dirty_.description,
                       "WriteGeneral while writing DT_DECSRIPTION");
        if (rc) return rc;
    }
    if (dirty_.ip && (rc = writeIpSettings()) != 0) return rc;
    host().Sleep(items::kSettleAfterWriteMs);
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
    const int32_t rc = NLISetupSerialPort(device_, serialSetup_.bytes.data(), kStoreSerialSetup);
    if (Failed(rc)) return ReportError(host(), rc, "WriteSerialSetup while writing SerialSetup");
    dirty_.serial = false;
    return 0;
}

int32_t CNetDevice::WriteLCMNodeMap() {
    if (!opened_) return 0;
    WaitCursor wait(host());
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

void CNetDevice::SetProtocolSetting(ProtocolSettings::Field field, uint16_t value) {
    if (protocolSettings_.get(field) == value) return;
    protocolSettings_.set(field, value);
    dirty_.protocol = true;
}

} // namespace app
