/*
 * Caches what one module reports through the link library, using a device record the document
 * owns. The cache holds identity items, the device-definition block, version info, Ethernet
 * counters and, for second-generation modules, IP setup and hardware revisions. OpenAndRead opens
 * the record and fills the cache; Open and Refresh also compare the versions with the newest
 * stored images, a step that a parallel scan leaves to the document. readModule stops at the first
 * failed step, leaving later fields at their reset values, and versionsRead_ tells
 * CompareWithImages whether the versions were read. The static MarkConflicts flags devices in a
 * list that share an IP address or module id.
 */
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
// An all-ones address counts as unset, so devices holding it are never flagged for a shared IP.
const Ip4 kNoIpAddress{0xFF, 0xFF, 0xFF, 0xFF};

// Takes four bytes in stored order, first byte first, starting at offset.
Ip4 ipAt(const std::vector<uint8_t>& record, size_t offset) {
    return {record[offset], record[offset + 1], record[offset + 2], record[offset + 3]};
}

// Letter 0 maps to 'A', so number 3 with letter 2 gives "3C".
std::string revisionText(unsigned number, unsigned letter) {
    return Format("%u%c", number, static_cast<char>('A' + letter));
}

} // namespace

// Starts with the cache reset; nothing is read until Open or OpenAndRead runs.
CNetDevice::CNetDevice(CNetDB& doc, bool isSerial, NLIDevice* record)
    : document_(doc), device_(record), serial_(isSerial) {
    ResetCache();
}

CNetDevice::~CNetDevice() {
    Close();
}

Host& CNetDevice::host() const {
    return document_.host();
}

// Compares versions only when the open succeeded. A scan calls OpenAndRead instead and has the
// document compare later.
int32_t CNetDevice::Open(NLITransport* transport) {
    const int32_t rc = OpenAndRead(transport);
    if (!Failed(rc)) CompareWithImages();
    return rc;
}

// Serial links use a longer timeout and 0 as the last argument, network links 1. On success the
// device is marked opened before reading, so a read that stops early still leaves it opened and
// closable.
int32_t CNetDevice::OpenAndRead(NLITransport* transport) {
    const int32_t rc = NLIOpenDevice(transport, device_, NLI_INTERFACE_VERSION,
                                     serial_ ? kSerialTimeoutMs : kNetworkTimeoutMs, kOpenRetries,
                                     serial_ ? 0 : 1);
    if (!Failed(rc)) {
        opened_ = true;
        readModule();
    }
    return rc;
}

// Also clears device_, so a closed device no longer refers to its record; a second call returns at
// once.
void CNetDevice::Close() {
    if (!opened_) return;
    NLICloseDevice(device_);
    opened_ = false;
    device_ = nullptr;
}

// Family is set to kUnread instead of 0, so an unread module is not mistaken for family 0. Edited
// settings such as protocol, serial setup, node map and dirty flags are left alone here;
// ResetCache clears those as well.
void CNetDevice::resetIdentity() {
    modelName_ = "Unknown";
    ethernetAddress_.fill(0);
    deviceDef_.fill(0);
    deviceDef_[devdef::kFamily] = family::kUnread;
    versionInfo_.fill(0);
    ethernetStats_.fill(0);
    moduleId_ = 0;
    name_.clear();
    description_.clear();
    switchSetting_.clear();
    ipAddress_ = gateway_ = inUseIp_ = inUseSubnet_ = inUseGateway_ = Ip4{};
    obtainIpAutomatically_ = false;
    conflict_ = false;
}

// Node-map bytes start at 0xFF and every dirty flag is cleared.
void CNetDevice::ResetCache() {
    resetIdentity();
    protocolSettings_.setDefaults();
    subnetMask_ = Ip4{};
    serialSetup_.setDefaults();
    nodeMap_.fill(0xFF);
    dirty_.moduleId = dirty_.name = dirty_.description = dirty_.ip = false;
    dirty_.subnet = dirty_.protocol = dirty_.serial = false;
    dirty_.nodeMap.fill(false);
}

// Prefers the model-name item, cut at its first zero byte or at the end of the data. The name is
// built from the definition block only when that read fails.
std::string CNetDevice::GetModelName(std::span<const uint8_t, devdef::kSize> def) {
    std::vector<uint8_t> data;
    if (items::Read(device_, DT_MODEL_NAME, data, kModelNameSize) == 0)
        return std::string(data.begin(), std::find(data.begin(), data.end(), 0));
    return ModelNameFromDef(def);
}

// Only LCM modules are asked. The CPU code is one byte fetched by a CCM request; a failed request
// gives an empty string, and an unknown code gives CpuName's fallback text.
std::string CNetDevice::GetCPUName() {
    if (!opened_ || family() != family::kLCM) return {};
    uint8_t code = 0;
    const int32_t rc = NLICCMRequest(device_, 0, kCpuDataType, kCpuCodeAddress, 1, &code);
    if (Failed(rc)) return {};
    return std::string(CpuName(code));
}

// Steps that stop the refresh return false.
bool CNetDevice::readIdentity() {
    // Not-found is not an error: the zeroed default stays and reading goes on.
    std::array<uint8_t, 4> id{};
    int32_t rc = items::ReadRecord(device_, DT_NODE_NUMBER, id);
    if (Failed(rc) && rc != NLIE_NOT_FOUND) return false;
    moduleId_ = nli::getU32(id.data());
    for (auto [item, text] : {std::pair{DT_NODE_NAME, &name_}, {DT_DESCRIPTION, &description_}}) {
        rc = items::ReadString(device_, static_cast<uint16_t>(item), *text);
        if (Failed(rc) && rc != NLIE_NOT_FOUND) return false;
    }
    rc = items::ReadRecord(device_, DT_IP_ADDRESS, ipAddress_);
    // inUseIp_ starts as the stored address; readSecondGeneration may replace it with the address
    // actually in use.
    inUseIp_ = ipAddress_;
    return !Failed(rc) || rc == NLIE_NOT_FOUND;
}

// The single-item reads come first and their failures are ignored; if the IP setup record reads,
// its addresses override them. The in-use addresses come from that record only when its in-use IP
// is non-zero. Otherwise the in-use subnet and gateway are cleared, while the in-use IP keeps the
// stored address.
void CNetDevice::readSecondGeneration() {
    items::ReadRecord(device_, DT_SUBNET_MASK, subnetMask_);
    inUseSubnet_ = subnetMask_;
    items::ReadRecord(device_, DT_GATEWAY, gateway_);
    inUseGateway_ = gateway_;
    hardwareRevisions_.fill(0);
    hardwareRevisionsValid_ =
        !Failed(items::ReadRecord(device_, DT_HW_REVISIONS, hardwareRevisions_));
    std::vector<uint8_t> setup;
    if (Failed(items::Read(device_, DT_IP_SETUP, setup, IpSetup::kSize))) return;
    obtainIpAutomatically_ = (nli::getU32(&setup[IpSetup::kFlags]) & IpSetup::kObtainAutomatically);
    gateway_ = ipAt(setup, IpSetup::kGateway);
    ipAddress_ = ipAt(setup, IpSetup::kIpAddress);
    subnetMask_ = ipAt(setup, IpSetup::kSubnetMask);
    if (ipAt(setup, IpSetup::kInUseIp) != Ip4{}) {
        inUseIp_ = ipAt(setup, IpSetup::kInUseIp);
        inUseGateway_ = ipAt(setup, IpSetup::kInUseGateway);
        inUseSubnet_ = ipAt(setup, IpSetup::kInUseSubnet);
    } else {
        inUseSubnet_ = inUseGateway_ = Ip4{};
    }
}

// Families without image comparison always show as current. Each mark goes false only when the
// newest image is strictly newer, which is when CompareVersions returns 1; a missing image leaves
// the mark true.
void CNetDevice::CompareWithImages() {
    if (!versionsRead_) return; // a read that stopped early leaves the marks as they were
    firmwareCurrent_ = booterCurrent_ = true;
    if (!ComparesImages(family())) return;
    const NewestImages newest =
        document_.NewestImagesFor(family(), platform(), deviceDef_[devdef::kSecondGeneration]);
    if (newest.bootLoader &&
        firmware::CompareVersions(*newest.bootLoader, bootLoaderVersion()) == 1)
        booterCurrent_ = false;
    if (newest.firmware && firmware::CompareVersions(*newest.firmware, firmwareVersion()) == 1)
        firmwareCurrent_ = false;
}

// Always returns 0, and a device that is not open is left as it was.
int32_t CNetDevice::Refresh() {
    if (!opened_) return 0;
    WaitCursor wait(host());
    readModule();
    CompareWithImages();
    return 0;
}

// The order of steps matters: identity first, then the definition block, which sets the model name
// and switch text and decides whether second-generation reads run, then versions, then Ethernet
// counters. A failure at any step returns with later fields at their reset values. The counter
// buffer's first two bytes are set to its size before the read, and counters are then taken from
// byte 2 on.
void CNetDevice::readModule() {
    versionsRead_ = false;
    resetIdentity();
    // The Ethernet address comes from the record itself, so it is known even when every read below
    // fails.
    std::memcpy(ethernetAddress_.data(), device_->ethernetAddress, ethernetAddress_.size());
    if (!readIdentity()) return;

    std::array<uint8_t, devdef::kSize> def{};
    if (Failed(NLIReadDeviceDef(device_, def.data(), devdef::kSize))) return;
    deviceDef_ = def;
    switchSetting_ = SwitchSettingText(deviceDef_);
    modelName_ = GetModelName(deviceDef_);
    if (secondGeneration()) readSecondGeneration();

    std::array<uint8_t, kVersionInfoSize> versions{};
    if (Failed(NLIReadVersionInfo(device_, versions.data(), kVersionInfoSize))) return;
    versionInfo_ = versions;
    versionsRead_ = true;

    uint16_t size = kEthernetStatsSize;
    nli::putU16(ethernetStats_.data(), size);
    NLIReadEthernetStats(device_, ethernetStats_.data(), &size, 0);
}

// Reads with 1 as the last argument, where readModule passes 0, then refreshes the whole cache.
// The read's result is returned, not Refresh's.
int32_t CNetDevice::ResetEthernetStats() {
    if (!opened_) return NLIE_INVALID_DEVICE;
    uint16_t size = kEthernetStatsSize;
    const int32_t rc = NLIReadEthernetStats(device_, ethernetStats_.data(), &size, 1);
    Refresh();
    return rc;
}

// Two devices conflict on a shared IP address other than all-ones, or on a shared non-zero module
// id. For example, two modules with id 5 conflict even at different addresses.
bool CNetDevice::IsConflicting(const CNetDevice& other) const {
    if (ipAddress_ != kNoIpAddress && ipAddress_ == other.ipAddress_) return true;
    return moduleId_ != 0 && moduleId_ == other.moduleId_;
}

// Clears every mark first so that marks from an earlier list do not survive, then compares each
// pair once, n·(n−1)/2 checks in all. Both members of a conflicting pair are marked.
void CNetDevice::MarkConflicts(std::span<const std::unique_ptr<CNetDevice>> devices) {
    for (auto& d : devices)
        d->conflict_ = false;
    for (size_t i = 0; i < devices.size(); ++i)
        for (size_t j = i + 1; j < devices.size(); ++j)
            if (devices[i]->IsConflicting(*devices[j]))
                devices[i]->conflict_ = devices[j]->conflict_ = true;
}

// Version info byte 0 is skipped. The boot loader uses bytes 1 and 2 plus a 16-bit value at bytes
// 3–4, and firmware uses the same layout at bytes 5–8.
firmware::VersionTriple CNetDevice::bootLoaderVersion() const {
    return {versionInfo_[1], versionInfo_[2], nli::getU16(&versionInfo_[3])};
}

firmware::VersionTriple CNetDevice::firmwareVersion() const {
    return {versionInfo_[5], versionInfo_[6], nli::getU16(&versionInfo_[7])};
}

// An index past kEthernetCounters gives 0. Counter i sits at byte 2 + 4·i, so counter 3 is at byte
// 14.
uint32_t CNetDevice::ethernetCounter(size_t index) const {
    return index < kEthernetCounters ? nli::getU32(&ethernetStats_[2 + 4 * index]) : 0;
}

std::string CNetDevice::ethernetAddressText() const {
    return nli::EthernetAddressText(ethernetAddress_, ' ');
}

// Parentheses mark an address the module obtained automatically.
std::string CNetDevice::ipColumnText() const {
    return obtainIpAutomatically_ ? "(" + IpText(inUseIp_) + ")" : IpText(inUseIp_);
}

// The CPU revision is three 16-bit words at bytes 0, 2 and 4. The PWB and PLD texts below use
// number and letter pairs at bytes 6/8 and 10/12.
std::string CNetDevice::cpuRevisionText() const {
    if (!hardwareRevisionsValid_) return "N/A";
    const uint8_t* w = hardwareRevisions_.data();
    return Format("%u.%u.%u", nli::getU16(w), nli::getU16(w + 2), nli::getU16(w + 4));
}

std::string CNetDevice::pwbRevisionText() const {
    if (!hardwareRevisionsValid_) return "N/A";
    return revisionText(nli::getU16(&hardwareRevisions_[6]), nli::getU16(&hardwareRevisions_[8]));
}

std::string CNetDevice::pldRevisionText() const {
    if (!hardwareRevisionsValid_) return "N/A";
    return revisionText(nli::getU16(&hardwareRevisions_[10]), nli::getU16(&hardwareRevisions_[12]));
}

} // namespace app
