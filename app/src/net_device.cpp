#include "app/net_device.h"

#include "app/host.h"
#include "app/images_folder.h"
#include "app/net_db.h"
#include "app/report_error.h"
#include "app/text_format.h"

#include "setup_items.h"

#include "firmware/image_store.h"
#include "nliwire/ethernet_address.h"
#include "nliwire/le.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace app {

namespace {

// A module on the network answers within a few milliseconds; three tries cover a lost packet.
constexpr uint16_t kNetworkTimeoutMs = 100;
// At 57600 baud a full 600-byte answer alone takes about 100 ms.
constexpr uint16_t kSerialTimeoutMs = 250;
constexpr uint16_t kOpenRetries = 3;
constexpr uint16_t kModelNameSize = 32;
constexpr uint8_t kCpuDataType = 54; // CCM data type and address that hold the CPU code
constexpr uint16_t kCpuCodeAddress = 15;
const Ip4 kNoIpAddress{0xFF, 0xFF, 0xFF, 0xFF};

Ip4 ipAt(const std::vector<uint8_t>& record, size_t offset) {
    return {record[offset], record[offset + 1], record[offset + 2], record[offset + 3]};
}

std::string revisionText(unsigned number, unsigned letter) {
    return Format("%u%c", number, static_cast<char>('A' + letter));
}

} // namespace

CNetDevice::CNetDevice(CNetDB& doc, bool isSerial, NLIDevice* record)
    : document(doc), device(record), serial(isSerial) {
    ResetCache();
}

CNetDevice::~CNetDevice() {
    Close();
}

Host& CNetDevice::host() const {
    return document.host();
}

int32_t CNetDevice::Open(NLITransport* transport) {
    const int32_t rc =
        NLIOpenDevice(transport, device, NLI_INTERFACE_VERSION,
                      serial ? kSerialTimeoutMs : kNetworkTimeoutMs, kOpenRetries, serial ? 0 : 1);
    if (!Failed(rc)) {
        opened = true;
        Refresh();
    }
    return rc;
}

void CNetDevice::Close() {
    if (!opened) return;
    NLICloseDevice(device);
    opened = false;
    device = nullptr;
}

void CNetDevice::resetIdentity() {
    modelName = "Unknown";
    ethernetAddress.fill(0);
    deviceDef.fill(0);
    deviceDef[devdef::kFamily] = family::kUnread;
    versionInfo.fill(0);
    ethernetStats.fill(0);
    moduleId = 0;
    name.clear();
    description.clear();
    switchSetting.clear();
    ipAddress = gateway = inUseIp = inUseSubnet = inUseGateway = Ip4{};
    obtainIpAutomatically = false;
    conflict = false;
}

void CNetDevice::ResetCache() {
    resetIdentity();
    protocolSettings.setDefaults();
    subnetMask = Ip4{};
    serialSetup.setDefaults();
    nodeMap.fill(0xFF);
    moduleIdDirty = nameDirty = descriptionDirty = ipDirty = false;
    subnetDirty = protocolDirty = serialDirty = false;
    nodeMapDirty.fill(false);
}

std::string CNetDevice::GetModelName(std::span<const uint8_t, devdef::kSize> def) {
    std::vector<uint8_t> data;
    if (items::Read(device, DT_MODEL_NAME, data, kModelNameSize) == 0)
        return std::string(data.begin(), std::find(data.begin(), data.end(), 0));
    return ModelNameFromDef(def);
}

std::string CNetDevice::GetCPUName() {
    if (!opened || family() != family::kLCM) return {};
    uint8_t code = 0;
    const int32_t rc = NLICCMRequest(device, 0, kCpuDataType, kCpuCodeAddress, 1, &code);
    if (Failed(rc)) return {};
    return std::string(CpuName(code));
}

// Steps that stop the refresh return false.
bool CNetDevice::readIdentity() {
    std::array<uint8_t, 4> id{};
    int32_t rc = items::ReadRecord(device, DT_NODE_NUMBER, id);
    if (Failed(rc) && rc != NLIE_NOT_FOUND) return false;
    moduleId = nli::getU32(id.data());
    for (auto [item, text] : {std::pair{DT_NODE_NAME, &name}, {DT_DESCRIPTION, &description}}) {
        rc = items::ReadString(device, static_cast<uint16_t>(item), *text);
        if (Failed(rc) && rc != NLIE_NOT_FOUND) return false;
    }
    rc = items::ReadRecord(device, DT_IP_ADDRESS, ipAddress);
    inUseIp = ipAddress;
    return !Failed(rc) || rc == NLIE_NOT_FOUND;
}

void CNetDevice::readSecondGeneration() {
    items::ReadRecord(device, DT_SUBNET_MASK, subnetMask);
    inUseSubnet = subnetMask;
    items::ReadRecord(device, DT_GATEWAY, gateway);
    inUseGateway = gateway;
    hardwareRevisions.fill(0);
    hardwareRevisionsValid = !Failed(items::ReadRecord(device, DT_HW_REVISIONS, hardwareRevisions));
    std::vector<uint8_t> setup;
    if (Failed(items::Read(device, DT_IP_SETUP, setup, IpSetup::kSize))) return;
    obtainIpAutomatically = (nli::getU32(&setup[IpSetup::kFlags]) & IpSetup::kObtainAutomatically);
    gateway = ipAt(setup, IpSetup::kGateway);
    ipAddress = ipAt(setup, IpSetup::kIpAddress);
    subnetMask = ipAt(setup, IpSetup::kSubnetMask);
    if (ipAt(setup, IpSetup::kInUseIp) != Ip4{}) {
        inUseIp = ipAt(setup, IpSetup::kInUseIp);
        inUseGateway = ipAt(setup, IpSetup::kInUseGateway);
        inUseSubnet = ipAt(setup, IpSetup::kInUseSubnet);
    } else {
        inUseSubnet = inUseGateway = Ip4{};
    }
}

void CNetDevice::compareWithImages() {
    firmwareCurrent = booterCurrent = true;
    if (!ComparesImages(family())) return;
    const NewestImages newest =
        document.NewestImagesFor(family(), platform(), deviceDef[devdef::kSecondGeneration]);
    if (newest.bootLoader &&
        firmware::CompareVersions(*newest.bootLoader, bootLoaderVersion()) == 1)
        booterCurrent = false;
    if (newest.firmware && firmware::CompareVersions(*newest.firmware, firmwareVersion()) == 1)
        firmwareCurrent = false;
}

int32_t CNetDevice::Refresh() {
    if (!opened) return 0;
    WaitCursor wait(host());
    resetIdentity();
    std::memcpy(ethernetAddress.data(), device->ethernetAddress, ethernetAddress.size());
    if (!readIdentity()) return 0;

    std::array<uint8_t, devdef::kSize> def{};
    if (Failed(NLIReadDeviceDef(device, def.data(), devdef::kSize))) return 0;
    deviceDef = def;
    switchSetting = SwitchSettingText(deviceDef);
    modelName = GetModelName(deviceDef);
    if (secondGeneration()) readSecondGeneration();

    std::array<uint8_t, kVersionInfoSize> versions{};
    if (Failed(NLIReadVersionInfo(device, versions.data(), kVersionInfoSize))) return 0;
    versionInfo = versions;
    compareWithImages();

    uint16_t size = kEthernetStatsSize;
    nli::putU16(ethernetStats.data(), size);
    NLIReadEthernetStats(device, ethernetStats.data(), &size, 0);
    return 0;
}

int32_t CNetDevice::ResetEthernetStats() {
    if (!opened) return -1;
    uint16_t size = kEthernetStatsSize;
    const int32_t rc = NLIReadEthernetStats(device, ethernetStats.data(), &size, 1);
    Refresh();
    return rc;
}

bool CNetDevice::IsConflicting(const CNetDevice& other) const {
    if (ipAddress != kNoIpAddress && ipAddress == other.ipAddress) return true;
    return moduleId != 0 && moduleId == other.moduleId;
}

void CNetDevice::MarkConflicts(std::span<const std::unique_ptr<CNetDevice>> devices) {
    for (auto& d : devices)
        d->conflict = false;
    for (size_t i = 0; i < devices.size(); ++i)
        for (size_t j = i + 1; j < devices.size(); ++j)
            if (devices[i]->IsConflicting(*devices[j]))
                devices[i]->conflict = devices[j]->conflict = true;
}

firmware::VersionTriple CNetDevice::bootLoaderVersion() const {
    return {versionInfo[1], versionInfo[2], nli::getU16(&versionInfo[3])};
}

firmware::VersionTriple CNetDevice::firmwareVersion() const {
    return {versionInfo[5], versionInfo[6], nli::getU16(&versionInfo[7])};
}

uint32_t CNetDevice::ethernetCounter(size_t index) const {
    return index < kEthernetCounters ? nli::getU32(&ethernetStats[2 + 4 * index]) : 0;
}

std::string CNetDevice::ethernetAddressText() const {
    return nli::EthernetAddressText(ethernetAddress, ' ');
}

std::string CNetDevice::ipColumnText() const {
    return obtainIpAutomatically ? "(" + IpText(inUseIp) + ")" : IpText(inUseIp);
}

std::string CNetDevice::cpuRevisionText() const {
    if (!hardwareRevisionsValid) return "N/A";
    const uint8_t* w = hardwareRevisions.data();
    return Format("%u.%u.%u", nli::getU16(w), nli::getU16(w + 2), nli::getU16(w + 4));
}

std::string CNetDevice::pwbRevisionText() const {
    if (!hardwareRevisionsValid) return "N/A";
    return revisionText(nli::getU16(&hardwareRevisions[6]), nli::getU16(&hardwareRevisions[8]));
}

std::string CNetDevice::pldRevisionText() const {
    if (!hardwareRevisionsValid) return "N/A";
    return revisionText(nli::getU16(&hardwareRevisions[10]), nli::getU16(&hardwareRevisions[12]));
}

} // namespace app
