// CNetDB: the document. It owns the link the program talks over (chosen in the profile, opened,
// closed and switched here), the block of library device records a scan fills, the CNetDevice
// of each module found, and the selection; views follow it through DocumentObserver.
#pragma once

#include "app/journal.h"
#include "app/net_device.h"

#include "nli.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace app {

class Host;
class Profile;

// View hints.
inline constexpr int kHintDevicesRebuilt = 1;   // the device array was rebuilt or emptied
inline constexpr int kHintSelectionChanged = 2; // the selection or the selected module changed

// The newest images the store holds for one kind of module, the F and B flags' reference.
struct NewestImages {
    std::optional<firmware::VersionTriple> firmware, bootLoader;
};

class DocumentObserver {
  public:
    virtual ~DocumentObserver() = default;
    virtual void OnDocumentUpdate(int hint, CNetDevice* device) = 0;
};

class CNetDB {
  public:
    static constexpr size_t kMaxDevices = 500; // records one scan fills
    static constexpr uint8_t kMaxCommPort = 8;
    // Modules a network scan reads at once, each on a thread of its own with its requests in
    // order: a plant's reading time is then near its slowest module's, not the sum.
    static constexpr size_t kReadsAtOnce = 32;

    // Opens the library and reads the link from the profile; the link is not opened yet.
    CNetDB(Host& host, Profile& profile);
    // Closes the link (deleting every device) and the library.
    ~CNetDB();
    CNetDB(const CNetDB&) = delete;
    CNetDB& operator=(const CNetDB&) = delete;

    // Opens the link and scans; false (after a message) when the link cannot be opened.
    bool Initialize();
    void CloseTransport();
    // Switches the link (close, store, open and scan) and remembers the choice in the profile.
    void SelectTransport(uint16_t kind, uint16_t protocol, uint8_t port);
    bool IsProtocolInstalled() const;
    void Rescan();

    // The scan: discovery (or the serial probe), one CNetDevice per module, conflicts, hint 1.
    void Update();
    void DestroyDevices();
    void SetSelectedDevice(CNetDevice* device);
    int32_t ResetEthernetStats();
    // Writes a module's pending general settings, re-reads it and tells the views; long work
    // passes the module it started with, whatever is selected by the time it ends.
    void SaveGeneral(CNetDevice& device);
    void SaveSelectedGeneral();
    // Gives a module its factory identity; 0, or the (reported) result that stopped it.
    int32_t InitializeModule(NLIDevice* record, std::span<const uint8_t, devdef::kSize> def);
    // Maintenance commands on the selected module.
    // True when the module found its PLC CPU (the box says which).
    bool TestCPUAccess();
    // Nothing when nothing was done (no module, or the person said no); else 0 or the first
    // failure (reported). Journalled.
    std::optional<int32_t> RestoreFactorySettings();

    // The store's newest images for a kind of module; read from the folder, once per kind
    // during a scan (a scan sees one state of the store), afresh at any other time.
    NewestImages NewestImagesFor(uint8_t family, uint8_t platform, uint8_t generation);

    void AddObserver(DocumentObserver* observer);
    void RemoveObserver(DocumentObserver* observer);
    void UpdateAllViews(int hint, CNetDevice* device);

    Host& host() const { return host_; }
    Profile& profile() const { return profile_; }
    // Where every write to a module is journalled (the profile's choice, else the per-user
    // state folder); the front end names itself in it.
    Journal& journal() { return journal_; }
    const NLITransport& transport() const { return transport_; }
    uint16_t kind() const { return transport_.kind; }
    uint16_t protocol() const { return transport_.protocol; }
    uint8_t comPort() const { return comPort_; }
    bool transportOpen() const { return transportOpen_; }
    CNetDevice* selectedDevice() const { return selectedDevice_; }
    const std::vector<std::unique_ptr<CNetDevice>>& devices() const { return devices_; }
    // The images root the F and B flags compare against (see images_folder.h), ending in '/'.
    const std::string& imagesRoot() const { return imagesRoot_; }
    static bool scanning() { return scanning_; }
    // Scans from now on take these discovery records instead of asking the link: a process
    // that works on modules another process found reads just those.
    void UseFoundModules(std::vector<NLIDevice> records) { foundModules_ = std::move(records); }
    // 1 reads the modules one after another (the same list, only slower).
    void SetReadsAtOnce(size_t reads) { readsAtOnce_ = reads > 0 ? reads : 1; }

  private:
    void readProfile();
    void applyLinkSettings();
    void scanSerial();
    void scanNetwork();
    // Opens and reads the first count modules of devices_, readsAtOnce_ at a time; stopping
    // leaves those not yet begun unread.
    void readModules(size_t count);
    void warnTooManyDevices();

    Host& host_;
    Profile& profile_;
    NLITransport transport_{};
    uint8_t comPort_ = 1;
    bool transportOpen_ = false;
    CNetDevice* selectedDevice_ = nullptr;
    std::unique_ptr<std::array<NLIDevice, kMaxDevices>> records_;
    std::vector<std::unique_ptr<CNetDevice>> devices_;
    std::vector<DocumentObserver*> observers_;
    std::string imagesRoot_;
    Journal journal_;
    size_t readsAtOnce_ = kReadsAtOnce;
    std::optional<std::vector<NLIDevice>> foundModules_;
    // Filled while a scan runs, keyed by family, platform and generation.
    std::optional<std::map<uint32_t, NewestImages>> scanImages_;
    static bool scanning_; // process-wide: a nested scan returns at once
};

} // namespace app
