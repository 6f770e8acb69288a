/*
 * Opens the link library and a transport chosen from the profile, then scans for modules over the
 * network or one serial port. It builds a CNetDevice for each answer and tells registered
 * observers when the device list or the selection changes. The constructor reads the profile.
 * Initialize applies the link settings, opens the transport and runs Update, which rebuilds
 * devices_ under a static flag so that one scan cannot start inside another. CloseTransport
 * destroys every device before the transport closes, and SelectTransport and Rescan call it before
 * changing or reopening the transport. During a scan, scanImages_ caches the newest image versions
 * per family, platform and generation, so devices of one kind share a single folder search.
 */
#include "app/net_db.h"

#include "app/host.h"
#include "app/images_folder.h"
#include "app/link_choices.h"
#include "app/module_records.h"
#include "app/profile.h"
#include "app/report_error.h"

#include "nliwire/socket_errors.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace app {

// Shared by every document. While it is true, Update returns at once, so a second or nested call
// during a scan does nothing.
bool CNetDB::scanning_ = false;

namespace {

// Fallbacks used when the profile lacks a value or holds one outside the accepted set.
constexpr int64_t kDefaultTransport = TRANSPORT_WINSOCK;
constexpr int64_t kDefaultProtocol = PROTOCOL_UDPIP;
constexpr int64_t kDefaultCommPort = 1;

// The serial link runs at 57600 baud, 8 data bits, no parity, one stop bit.
constexpr uint32_t kSerialBaud = 57600;
// The serial probe: a module answers within 250 ms at 57600 baud; one retry is enough to tell
// an absent module from a present one.
constexpr uint16_t kSerialProbeTimeoutMs = 250;
constexpr uint16_t kSerialProbeRetries = 1;

// Socket errors (WinSock numbering) that mean the protocol is not installed.
constexpr int kNotInstalledErrors[] = {10041, 10043, 10044, 10047, 10050, 10093};

// The IPX probe asks for the socket the library opens for an IPX transport (Linux's AF_IPX,
// protocol 0), not for the original platform's numbers (6 and 1000), which name another family.
constexpr int kIpxProtocol = 0;

} // namespace

// Device records live in one heap array, and each CNetDevice keeps a pointer to its own record in
// it.
CNetDB::CNetDB(Host& host, Profile& profile)
    : host_(host), profile_(profile),
      records_(std::make_unique<std::array<NLIDevice, kMaxDevices>>()),
      journal_(JournalPath(profile), "tessan3") {
    // NLIOpen runs here and in each Initialize. NLIClose runs in each CloseTransport, in each
    // failed Initialize and in the destructor, so opens and closes stay paired across rescans.
    NLIOpen(NLI_INTERFACE_VERSION);
    readProfile();
    imagesRoot_ = ChooseImagesRoot(profile_, GetProgramFolder());
}

CNetDB::~CNetDB() {
    CloseTransport();
    NLIClose();
}

// Each setting falls back to its default when it is missing or not accepted; for example, a stored
// comm port of 0 becomes 1. If either the stored kind or the stored protocol says serial, both
// become serial, so a network kind paired with the serial protocol opens the serial link. The
// transport record is zeroed before it is filled, and the document starts closed with no
// selection.
void CNetDB::readProfile() {
    auto value = [this](std::string_view name, int64_t fallback, auto accepted) {
        auto v = profile_.GetInt(kSettingsSection, name);
        return v && accepted(*v) ? *v : fallback;
    };
    const int64_t kind = value(kTransportValue, kDefaultTransport, [](int64_t v) {
        return v == TRANSPORT_WINSOCK || v == TRANSPORT_SERIAL;
    });
    const int64_t protocol = value(kProtocolValue, kDefaultProtocol, [](int64_t v) {
        return v == PROTOCOL_IPX || v == PROTOCOL_UDPIP || v == PROTOCOL_SERIAL;
    });
    const int64_t port = value(kCommPortValue, kDefaultCommPort,
                               [](int64_t v) { return v >= 1 && v <= kMaxCommPort; });
    std::memset(&transport_, 0, sizeof transport_);
    const bool serial = kind == TRANSPORT_SERIAL || protocol == PROTOCOL_SERIAL;
    transport_.kind = serial ? TRANSPORT_SERIAL : static_cast<uint16_t>(kind);
    transport_.protocol = serial ? PROTOCOL_SERIAL : static_cast<uint16_t>(protocol);
    comPort_ = static_cast<uint8_t>(port);
    transportOpen_ = false;
    selectedDevice_ = nullptr;
}

// The broadcast destination and the COM port devices the profile names; an empty or missing
// value leaves the environment's (or the built-in) choice.
void CNetDB::applyLinkSettings() {
    auto broadcast = profile_.GetString(kSettingsSection, kBroadcastValue);
    const bool named = broadcast && !broadcast->empty();
    // nullptr asks the library for its default. On failure the default is requested explicitly
    // before the user is told.
    if (Failed(NLISetBroadcastAddress(named ? broadcast->c_str() : nullptr))) {
        NLISetBroadcastAddress(nullptr);
        host_.MessageBox("The broadcast destination \"" + *broadcast +
                             "\" in the settings is not an address (a.b.c.d or a.b.c.d:port, "
                             "several separated by commas); "
                             "the default destination is used.",
                         kAppTitle, Buttons::Ok, Icon::Exclamation);
    }
    // A missing value becomes an empty string and is passed as is, not as nullptr. When the
    // library rejects the string, SearchRangesProblem supplies the reason shown to the user.
    const std::string search = profile_.GetString(kSettingsSection, kSearchValue).value_or("");
    if (Failed(NLISetSearchAddresses(search.c_str()))) {
        NLISetSearchAddresses(nullptr);
        host_.MessageBox("The search addresses in the settings are not used: " +
                             SearchRangesProblem(search).value_or("") + ".",
                         kAppTitle, Buttons::Ok, Icon::Exclamation);
    }
    // Every port from 1 to kMaxCommPort is set on each call, so a port whose value was removed
    // from the profile goes back to the default path.
    for (uint8_t port = 1; port <= kMaxCommPort; ++port) {
        auto path = profile_.GetString(kSettingsSection, CommDeviceValue(port));
        NLISetCommPortPath(port, path && !path->empty() ? path->c_str() : nullptr);
    }
}

// Returns at once when the transport is already open. The link settings reach the library before
// the transport opens. On either failure below, the library is closed again and false is returned
// with transportOpen_ still false. A successful open ends with a full scan.
bool CNetDB::Initialize() {
    if (transportOpen_) return true;
    applyLinkSettings();
    NLIOpen(NLI_INTERFACE_VERSION);
    const int32_t opened = NLIOpenTransport(&transport_, NLI_INTERFACE_VERSION, nullptr);
    if (Failed(opened)) {
        NLIClose();
        host_.MessageBox("Error initializing - transport not open. LastError = " +
                             std::to_string(opened),
                         kAppTitle, Buttons::Ok, Icon::Exclamation);
        return false;
    }
    if (!IsProtocolInstalled()) {
        // The transport opened; it must not stay open behind a closed document.
        NLICloseTransport(&transport_);
        NLIClose();
        // Reports the fixed code 10047, one of kNotInstalledErrors, whatever error the probe met.
        ReportError(host_, 10047, "Initialize");
        return false;
    }
    transportOpen_ = true;
    Update();
    return true;
}

// Probes by opening and closing a datagram socket of the protocol's address family. Serial needs
// no probe, and an unknown protocol counts as not installed. A failed socket counts as missing
// only when its mapped error is in kNotInstalledErrors; any other failure still answers true.
bool CNetDB::IsProtocolInstalled() const {
    int family = 0, protocol = 0;
    switch (transport_.protocol) {
    case PROTOCOL_IPX:
        family = AF_IPX, protocol = kIpxProtocol;
        break;
    case PROTOCOL_UDPIP:
        family = AF_INET, protocol = IPPROTO_UDP;
        break;
    case PROTOCOL_SERIAL:
        return true;
    default:
        return false;
    }
    const int fd = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, protocol);
    if (fd >= 0) {
        close(fd);
        return true;
    }
    const int32_t error = nli::SocketErrorNumber(errno);
    return std::find(std::begin(kNotInstalledErrors), std::end(kNotInstalledErrors), error) ==
           std::end(kNotInstalledErrors);
}

// Returns at once when already closed. Devices are destroyed and views are told before the
// transport closes, so device handles are closed while their transport is still open.
void CNetDB::CloseTransport() {
    if (!transportOpen_) return;
    DestroyDevices();
    UpdateAllViews(kHintDevicesRebuilt, nullptr);
    NLICloseTransport(&transport_);
    transportOpen_ = false;
    NLIClose();
}

// The port changes only for the serial kind paired with the serial protocol. The profile stores
// the new choice even when Initialize fails, so the next start tries it again.
void CNetDB::SelectTransport(uint16_t kind, uint16_t protocol, uint8_t port) {
    CloseTransport();
    transport_.kind = kind;
    transport_.protocol = protocol;
    if (kind == TRANSPORT_SERIAL && protocol == PROTOCOL_SERIAL) comPort_ = port;
    Initialize();
    profile_.WriteInt(kSettingsSection, kTransportValue, transport_.kind);
    profile_.WriteInt(kSettingsSection, kProtocolValue, transport_.protocol);
    profile_.WriteInt(kSettingsSection, kCommPortValue, comPort_);
}

// Reopening goes through Initialize, so the link settings are reapplied and a new scan runs.
void CNetDB::Rescan() {
    CloseTransport();
    Initialize();
}

// Runs only with the transport open and no scan in progress. The image cache is created before the
// scan and dropped after it, so versions found in one scan are not reused in the next. Views hear
// about the new list once, after every device has been read.
void CNetDB::Update() {
    if (!transportOpen_ || scanning_) return;
    scanning_ = true;
    {
        WaitCursor wait(host_);
        DestroyDevices();
        scanImages_.emplace();
        if (transport_.protocol == PROTOCOL_SERIAL)
            scanSerial();
        else
            scanNetwork();
        scanImages_.reset();
        UpdateAllViews(kHintDevicesRebuilt, nullptr);
    }
    scanning_ = false;
}

// Builds one record addressed to the chosen COM port and probes it with a short timeout; if there
// is no answer, it beeps and leaves the list empty. A node-number read that fails with anything
// other than not-found also leaves the list empty, while not-found still counts as a module. The
// probe handle is closed, and CNetDevice opens the record again with its own serial timeouts.
void CNetDB::scanSerial() {
    NLIDevice* record = &(*records_)[0];
    std::memset(record, 0, sizeof *record);
    NLISerialAddress address{};
    address.port = comPort_;
    address.dataBits = 8;
    address.baudRate = kSerialBaud;
    address.handle = -1;
    std::memcpy(record->address, &address, sizeof address);
    host_.Progress("Looking for a module on COM" + std::to_string(comPort_), 0, 0,
                   ProgressUnit::Steps);
    if (NLIOpenDevice(&transport_, record, NLI_INTERFACE_VERSION, kSerialProbeTimeoutMs,
                      kSerialProbeRetries, 0) != 0) {
        host_.Beep(Sound::Exclamation);
        return;
    }
    uint8_t id[4] = {};
    uint16_t size = sizeof id;
    const int32_t rc = NLIReadSetupData(record, DT_NODE_NUMBER, id, &size);
    NLICloseDevice(record);
    if (Failed(rc) && rc != NLIE_NOT_FOUND) return;
    auto device = std::make_unique<CNetDevice>(*this, true, record);
    device->Open(&transport_);
    devices_.push_back(std::move(device));
    host_.Progress("Reading modules", 1, 1, ProgressUnit::Steps);
}

void CNetDB::warnTooManyDevices() {
    const std::string n = std::to_string(kMaxDevices);
    host_.MessageBox("More than " + n +
                         " devices responded to the query!\n\nOnly displaying the first " + n +
                         "...",
                     kAppTitle, Buttons::Ok, Icon::Exclamation);
}

// Takes records either from foundModules_, capped at kMaxDevices, or from a library query into the
// array, which is zeroed first. A too-small-buffer answer still shows the first kMaxDevices
// records after a warning, and any other failure shows none. The devices are then read and checked
// for shared IP addresses or module ids.
void CNetDB::scanNetwork() {
    std::memset(records_->data(), 0, sizeof(NLIDevice) * kMaxDevices);
    uint16_t count = kMaxDevices;
    int32_t rc = 0;
    if (foundModules_) {
        count = static_cast<uint16_t>(std::min(foundModules_->size(), kMaxDevices));
        std::copy_n(foundModules_->begin(), count, records_->begin());
    } else {
        host_.Progress("Searching for modules", 0, 0, ProgressUnit::Steps);
        rc = NLIQueryDevices(&transport_, records_->data(), &count, NLI_INTERFACE_VERSION);
    }
    if (rc == NLIE_BUFFER_TOO_SMALL) {
        warnTooManyDevices();
        count = kMaxDevices;
    } else if (Failed(rc)) {
        ReportError(host_, rc, "Update while querying for devices");
        count = 0;
    }
    // Keeps the loop below inside the array even if a larger count comes back.
    count = std::min<uint16_t>(count, kMaxDevices);
    for (uint16_t i = 0; i < count; ++i)
        devices_.push_back(std::make_unique<CNetDevice>(*this, false, &(*records_)[i]));
    readModules(count);
    CNetDevice::MarkConflicts(devices_);
}

// Reads count devices with up to readsAtOnce_ threads. Each thread takes the next index under the
// lock and reads that device without holding it, while the calling thread shows progress and polls
// for a stop. A stop lets each reader finish its current module and take no more, so some devices
// stay unread. Image comparison runs afterwards on this thread, for opened devices only, so the
// reader threads never reach NewestImagesFor or its cache.
void CNetDB::readModules(size_t count) {
    std::mutex lock;
    std::condition_variable changed;
    size_t next = 0;    // the next module a reader takes
    size_t read = 0;    // modules read
    bool stop = false;  // no reader takes another module
    size_t running = 0; // readers still at work
    auto reader = [&] {
        std::unique_lock<std::mutex> hold(lock);
        while (!stop && next < count) {
            CNetDevice& device = *devices_[next++];
            hold.unlock();
            device.OpenAndRead(&transport_);
            hold.lock();
            ++read;
            changed.notify_all();
        }
        --running;
        changed.notify_all();
    };
    // With count 0 no thread starts, running stays 0 and the wait loop is skipped.
    const size_t readerCount = std::min(readsAtOnce_, count);
    running = readerCount; // before the first reader can end
    std::vector<std::thread> readers;
    for (size_t i = 0; i < readerCount; ++i)
        readers.emplace_back(reader);
    {
        std::unique_lock<std::mutex> hold(lock);
        // SIZE_MAX differs from any read count, so the first pass always reports progress.
        size_t shown = SIZE_MAX;
        while (running > 0) {
            // The read count is copied under the lock, and the host is then called without it, so
            // readers are not held up by progress display or stop polling.
            const size_t now = read;
            hold.unlock();
            if (now != shown) host_.Progress("Reading modules", now, count, ProgressUnit::Steps);
            shown = now;
            const bool stopAsked = host_.StopRequested();
            hold.lock();
            stop = stop || stopAsked;
            // Woken at each module read; the time limit lets a stop be asked for while a slow
            // module is read.
            if (running > 0 && read == now) changed.wait_for(hold, std::chrono::milliseconds(100));
        }
    }
    // The threads are joined only once running has reached zero, so each has already left its
    // loop.
    for (std::thread& t : readers)
        t.join();
    host_.Progress("Reading modules", count, count, ProgressUnit::Steps);
    for (size_t i = 0; i < count; ++i)
        if (devices_[i]->opened()) devices_[i]->CompareWithImages();
}

// The selection is cleared, with its notification, before the devices go, so views learn of an
// empty selection before the selected device is destroyed.
void CNetDB::DestroyDevices() {
    if (devices_.empty()) return;
    SetSelectedDevice(nullptr);
    devices_.clear();
}

void CNetDB::SetSelectedDevice(CNetDevice* device) {
    selectedDevice_ = device;
    UpdateAllViews(kHintSelectionChanged, device);
}

// Returns 0 with no selection and an error for a device that is not open. Otherwise the reset
// result is journaled and views are refreshed, whatever that result is.
int32_t CNetDB::ResetEthernetStats() {
    if (!selectedDevice_) return 0;
    if (!selectedDevice_->opened()) return NLIE_INVALID_DEVICE;
    const int32_t rc = selectedDevice_->ResetEthernetStats();
    JournalOperation(*selectedDevice_, "reset-stats", rc);
    UpdateAllViews(kHintSelectionChanged, selectedDevice_);
    return rc;
}

// Writes the edited general settings, rereads the module so the cache holds what the module now
// reports, and then tells the views.
void CNetDB::SaveGeneral(CNetDevice& device) {
    device.WriteGeneral();
    device.Refresh();
    UpdateAllViews(kHintSelectionChanged, &device);
}

void CNetDB::SaveSelectedGeneral() {
    if (selectedDevice_) SaveGeneral(*selectedDevice_);
}

// Packs family, platform and generation into one key; for example, family 1, platform 2 and
// generation 1 give 0x010201. Outside a scan nothing is cached and each call searches the folder
// again. A missing folder or image leaves the matching optional empty, and that empty result is
// cached too.
NewestImages CNetDB::NewestImagesFor(uint8_t family, uint8_t platform, uint8_t generation) {
    const uint32_t key = (uint32_t{family} << 16) | (uint32_t{platform} << 8) | generation;
    if (scanImages_) {
        if (auto found = scanImages_->find(key); found != scanImages_->end()) return found->second;
    }
    NewestImages newest;
    firmware::ImageNames names;
    if (ImageNamesIn(imagesRoot_, family, platform, generation, names)) {
        firmware::VersionTriple version;
        std::string name = names.bootLoaderName;
        if (firmware::FindNewestImage(names.folder, name, &version)) newest.bootLoader = version;
        name = names.firmwareName;
        if (firmware::FindNewestImage(names.folder, name, &version)) newest.firmware = version;
    }
    if (scanImages_) scanImages_->emplace(key, newest);
    return newest;
}

// Observers are not owned here. RemoveObserver drops every copy of the pointer.
void CNetDB::AddObserver(DocumentObserver* observer) {
    observers_.push_back(observer);
}

void CNetDB::RemoveObserver(DocumentObserver* observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void CNetDB::UpdateAllViews(int hint, CNetDevice* device) {
    // A view may remove itself while it is told.
    const auto observers = observers_;
    for (DocumentObserver* o : observers)
        o->OnDocumentUpdate(hint, device);
}

} // namespace app
