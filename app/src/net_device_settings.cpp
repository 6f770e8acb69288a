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
    const int32_t rc = NLIWriteSetupData(device, item, data, length);
    if (Failed(rc)) return ReportError(host(), rc, context);
    dirty = false;
    return 0;
}

int32_t CNetDevice::ReadLCMProtcolSettings() {
    if (!opened) return -1;
    WaitCursor wait(host());
    protocolSettings.setDefaults();
    const int32_t rc = items::ReadRecord<ProtocolSettings::kSize>(device, DT_RXWX_SETTINGS,
                                                                  protocolSettings.bytes.data());
    if (Failed(rc)) return ReportError(host(), rc, "ReadLCMProtcolSettings");
    return rc;
}

int32_t CNetDevice::ReadCommonAdvancedSettings() {
    if (!opened) return -1;
    WaitCursor wait(host());
    subnetMask = Ip4{};
    const int32_t rc = items::ReadRecord<4>(device, DT_SUBNET_MASK, subnetMask.data());
    if (rc == NLIE_NOT_FOUND) return 0;
    if (Failed(rc)) return ReportError(host(), rc, "ReadCommonAdvancedSettings");
    return rc;
}

int32_t CNetDevice::ReadSerialSetup() {
    if (!opened) return -1;
    WaitCursor wait(host());
    serialSetup.setDefaults();
    std::array<uint8_t, SerialSetup::kSize> record{};
    const int32_t rc = NLIReadSerialPortSetup(device, record.data());
    if (Failed(rc)) return ReportError(host(), rc, "ReadSerialSetup");
    serialSetup.bytes = record;
    return rc;
}

// A block the module does not hold stays unused; a warning is a successful read, so the later
// blocks are read too (stopping there would leave them looking empty to the editor, which
// would then write them back empty).
int32_t CNetDevice::ReadLCMNodeMap() {
    if (!opened) return -1;
    WaitCursor wait(host());
    nodeMap.fill(0xFF);
    int32_t last = 0;
    for (size_t block = 0; block < kNodeMapBlocks; ++block) {
        const int32_t rc = items::ReadRecord<kNodeMapBlockSize>(
            device, kNodeMapItems[block], &nodeMap[block * kNodeMapBlockSize]);
        if (rc == NLIE_NOT_FOUND) continue;
        if (Failed(rc)) return ReportError(host(), rc, "ReadLCMNodeMap");
        if (rc != 0) last = rc;
    }
    return last;
}

int32_t CNetDevice::ReadLCMEmailConfig() {
    if (!opened) return -1;
    WaitCursor wait(host());
    emailConfig.bytes.fill(0);
    const int32_t rc =
        items::ReadRecord<EmailConfig::kSize>(device, DT_EMAIL_CONFIG, emailConfig.bytes.data());
    if (rc == NLIE_NOT_FOUND) return 0;
    if (Failed(rc)) return ReportError(host(), rc, "ReadLCMEmailConfig");
    return rc;
}

int32_t CNetDevice::writeIpSettings() {
    constexpr const char* kContext = "WriteGeneral while writing DT_IP_ADDRESS";
    if (!secondGeneration())
        return writeItem(DT_IP_ADDRESS, ipAddress.data(), 4, ipDirty, kContext);
    std::array<uint8_t, IpSetup::kSize> setup{};
    nli::putU32(&setup[IpSetup::kFlags], obtainIpAutomatically ? IpSetup::kObtainAutomatically : 0);
    std::memcpy(&setup[IpSetup::kGateway], gateway.data(), 4);
    std::memcpy(&setup[IpSetup::kIpAddress], ipAddress.data(), 4);
    std::memcpy(&setup[IpSetup::kSubnetMask], subnetMask.data(), 4);
    return writeItem(DT_IP_SETUP, setup.data(), IpSetup::kSize, ipDirty, kContext);
}

int32_t CNetDevice::WriteGeneral() {
    if (!opened) return 0;
    WaitCursor wait(host());
    int32_t rc = 0;
    if (moduleIdDirty) {
        uint8_t id[4];
        nli::putU32(id, moduleId);
        rc = writeItem(DT_NODE_NUMBER, id, 4, moduleIdDirty,
                       "WriteGeneral while writing DT_NODE_NUMBER");
        if (rc) return rc;
    }
    if (nameDirty) {
        rc = writeItem(DT_NODE_NAME, items::StringItem(name).data(), items::kStringItemSize,
                       nameDirty, "WriteGeneral while writing DT_NODE_NAME");
        if (rc) return rc;
    }
    if (descriptionDirty) {
        rc =
            writeItem(DT_DESCRIPTION, items::StringItem(description).data(), items::kStringItemSize,
                      descriptionDirty, "WriteGeneral while writing DT_DECSRIPTION");
        if (rc) return rc;
    }
    if (ipDirty && (rc = writeIpSettings()) != 0) return rc;
    host().Sleep(items::kSettleAfterWriteMs);
    Refresh();
    document.UpdateAllViews(kHintSelectionChanged, document.selectedDevice());
    return 0;
}

int32_t CNetDevice::WriteLCMProtocolSettings() {
    if (!opened) return 0;
    WaitCursor wait(host());
    if (protocolDirty) {
        const int32_t rc =
            writeItem(DT_RXWX_SETTINGS, protocolSettings.bytes.data(), ProtocolSettings::kSize,
                      protocolDirty, "WriteLCMProtocolSettings while writing DT_RXWX_SETTINGS");
        if (rc) return rc;
    }
    document.UpdateAllViews(kHintSelectionChanged, document.selectedDevice());
    return 0;
}

int32_t CNetDevice::WriteCommonAdvancedSettings() {
    if (!opened) return 0;
    WaitCursor wait(host());
    if (subnetDirty) {
        const int32_t rc = writeItem(DT_SUBNET_MASK, subnetMask.data(), 4, subnetDirty,
                                     "WriteCommonAdvancedSettings while writing DT_SUBNET_MASK");
        if (rc) return rc;
    }
    document.UpdateAllViews(kHintSelectionChanged, document.selectedDevice());
    return 0;
}

int32_t CNetDevice::WriteSerialSetup() {
    if (!opened || !serialDirty) return 0;
    WaitCursor wait(host());
    const int32_t rc = NLISetupSerialPort(device, serialSetup.bytes.data(), kStoreSerialSetup);
    if (Failed(rc)) return ReportError(host(), rc, "WriteSerialSetup while writing SerialSetup");
    serialDirty = false;
    return 0;
}

int32_t CNetDevice::WriteLCMNodeMap() {
    if (!opened) return 0;
    WaitCursor wait(host());
    for (size_t block = 0; block < kNodeMapBlocks; ++block) {
        if (!nodeMapDirty[block]) continue;
        const int32_t rc =
            writeItem(kNodeMapItems[block], &nodeMap[block * kNodeMapBlockSize], kNodeMapBlockSize,
                      nodeMapDirty[block], kNodeMapContexts[block]);
        if (rc) return rc;
    }
    return 0;
}

int32_t CNetDevice::WriteLCMEMailConfig() {
    if (!opened || !emailDirty) return 0;
    WaitCursor wait(host());
    return writeItem(DT_EMAIL_CONFIG, emailConfig.bytes.data(), EmailConfig::kSize, emailDirty,
                     "WriteLCMEMailConfig while writing DT_EMAIL_CONFIG");
}

void CNetDevice::SetProtocolSetting(ProtocolSettings::Field field, uint16_t value) {
    if (protocolSettings.get(field) == value) return;
    protocolSettings.set(field, value);
    protocolDirty = true;
}

} // namespace app
