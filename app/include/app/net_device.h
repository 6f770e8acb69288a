// CNetDevice: one module found by a scan. It caches what the views show about the module
// (identity, addresses, type, versions, statistics) and every settings record the dialogs edit,
// each with its own dirty flag, and reads and writes them through the library device it was
// opened on. Valid until the next scan or transport switch.
#pragma once

#include "app/module_records.h"
#include "app/module_types.h"
#include "app/records.h"
#include "app/settings_edits.h"

#include "firmware/version.h"
#include "nli.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace app {

class CNetDB;
class Host;

inline constexpr size_t kVersionInfoSize = 50;
inline constexpr size_t kEthernetStatsSize = 26;
inline constexpr size_t kHardwareRevisionsSize = 128;
inline constexpr size_t kEthernetCounters = 6;
inline constexpr size_t kMaxBaseContents = 32; // 4 bases x 8 slots
inline constexpr size_t kBaseConfigSlots = 32;

// One I/O module listed by a base controller.
struct BaseContentsEntry {
    uint8_t base = 0;
    uint8_t slot = 0; // 255 when no slot command preceded the item
    uint8_t moduleId = 0;
    uint8_t bitInputs = 0;
    uint8_t bitOutputs = 0;
    uint8_t wordInputs = 0;
    uint8_t wordOutputs = 0;
    uint8_t dwordInputs = 0;
    uint8_t dwordOutputs = 0;
};

// The edits a module holds that are not written yet: one flag per general setting, one per
// record, one per node-map block. A write clears the flags of what it wrote.
struct DirtyRecords {
    bool moduleId = false, name = false, description = false, ip = false, subnet = false;
    bool protocol = false, serial = false, email = false;
    std::array<bool, kNodeMapBlocks> nodeMap{};
    bool operator==(const DirtyRecords&) const = default;
};

class CNetDevice {
  public:
    // record: the library device the scan found the module in, inside the document's record
    // block (kept, not owned); nullptr for none.
    CNetDevice(CNetDB& document, bool serial, NLIDevice* record);
    ~CNetDevice();
    CNetDevice(const CNetDevice&) = delete;
    CNetDevice& operator=(const CNetDevice&) = delete;

    // Opens the library device on the record and, on success, reads the module.
    int32_t Open(NLITransport* transport);
    // Open without the wait cursor and the comparison with the images folder: what a scan runs
    // on its reading threads, several modules at once (it touches nothing but this module and
    // its library record). The scan then calls CompareWithImages on its own thread.
    int32_t OpenAndRead(NLITransport* transport);
    // Marks the firmware and boot loader out of date when the images folder holds newer ones.
    void CompareWithImages();
    void Close();
    // Identity and every settings record back to their defaults; every dirty flag but the
    // e-mail record's cleared.
    void ResetCache();
    // The module's own model-name item when it has one, else the name from its type codes.
    std::string GetModelName(std::span<const uint8_t, devdef::kSize> def);
    // The PLC CPU behind a communication module; "" for other modules or when the CPU cannot
    // be read.
    std::string GetCPUName();
    // Re-reads identity, addresses, type, versions and statistics. Stops quietly at the first
    // read that fails, leaving the rest at their defaults; always 0.
    int32_t Refresh();
    // Reads the Ethernet counters and clears them in the module, then re-reads it; -1 when the
    // device is not opened, else the read's result.
    int32_t ResetEthernetStats();
    bool IsConflicting(const CNetDevice& other) const;
    // The conflict pass over a scan's list: a module conflicts when it shares its IP address or
    // module ID with another (IsConflicting).
    static void MarkConflicts(std::span<const std::unique_ptr<CNetDevice>> devices);

    // Settings records. Reads fail with NLIE_INVALID_DEVICE when the device is not opened, else
    // give 0 or the result (failures are reported); writes send the dirty records in a fixed
    // order, each read back, compared and journalled, and stop at the first failure (reported,
    // returned; that record and those after it stay dirty).
    int32_t ReadLCMProtcolSettings();
    int32_t ReadCommonAdvancedSettings();
    int32_t ReadSerialSetup();
    int32_t ReadLCMNodeMap();
    int32_t ReadLCMEmailConfig();
    int32_t WriteGeneral();
    int32_t WriteLCMProtocolSettings();
    int32_t WriteCommonAdvancedSettings();
    int32_t WriteSerialSetup();
    int32_t WriteLCMNodeMap();
    int32_t WriteLCMEMailConfig();
    // Stores an edited protocol-settings field; marks the record dirty only when it changed.
    void SetProtocolSetting(ProtocolSettings::Field field, uint16_t value);
    // The edit operations of the settings dialogs (settings_edits.h): each stores the edited
    // fields that differ from the record and marks what changed dirty, or refuses the edit and
    // changes nothing. Writing is the caller's next step.
    void ApplyGeneral(const GeneralEdit& edit);
    void ApplySerialSetup(const SerialEdit& edit);
    std::optional<Refusal<EmailField>> ApplyEmailConfig(const EmailEdit& edit);
    std::optional<Refusal<SubnetField>> ApplySubnetMask(const Ip4& mask);
    // Copies every node-map entry that differs from the edited map and marks its block dirty;
    // the number of entries copied.
    size_t ApplyNodeMap(const NodeMap& edited);
    // After the e-mail configuration is written: the reminder to turn on DIP switch 7 when it is
    // off (e-mail instructions need it).
    void RemindOfEmailSwitch();

    // Base controllers: the listed I/O modules (count, -1 not opened, -2 read failed).
    int ReadBaseContents(std::array<BaseContentsEntry, kMaxBaseContents>& entries);
    // The analog placement table of a 4-series base (index base * 8 + slot); see base_def.h.
    // 0, or the failure (not reported: the dialog shows what it has); values change only on
    // success.
    int32_t ReadBaseConfig(std::array<int16_t, kBaseConfigSlots>& values);
    int32_t WriteBaseConfig(const std::array<int16_t, kBaseConfigSlots>& values);

    // What the views and dialogs show.
    Host& host() const;
    CNetDB& db() const { return document_; }
    bool opened() const { return opened_; }
    bool serial() const { return serial_; }
    // For the library calls that work on the module as a whole (firmware, factory settings);
    // nullptr when made without a record, or once closed.
    NLIDevice* libraryDevice() const { return device_; }
    const std::array<uint8_t, 6>& macAddress() const { return ethernetAddress_; }
    const std::array<uint8_t, devdef::kSize>& deviceDefinition() const { return deviceDef_; }
    const std::string& modelName() const { return modelName_; }
    uint32_t moduleId() const { return moduleId_; }
    const std::string& name() const { return name_; }               // module bytes
    const std::string& description() const { return description_; } // module bytes
    const std::string& switchSetting() const { return switchSetting_; }
    // The general record with the addresses in use.
    GeneralSettings generalSettings() const;
    // The DIP switches set the module ID: it cannot be edited.
    bool moduleIdLocked() const;
    const SerialSetup& serialRecord() const { return serialSetup_; }
    const EmailConfig& emailRecord() const { return emailConfig_; }
    const ProtocolSettings& protocolRecord() const { return protocolSettings_; }
    const NodeMap& nodeMapRecord() const { return nodeMap_; }
    const DirtyRecords& dirtyRecords() const { return dirty_; }
    // The dirty records as their writes would send them: what an edit would change, shown
    // before anything is written.
    RecordSet PendingRecords() const;
    // The scan's flags: shares its IP address or module ID with another module; the image store
    // holds no newer firmware, no newer boot loader for it.
    bool conflict() const { return conflict_; }
    bool firmwareCurrent() const { return firmwareCurrent_; }
    bool booterCurrent() const { return booterCurrent_; }

    // Derived values.
    uint8_t family() const { return deviceDef_[devdef::kFamily]; }
    uint8_t platform() const { return deviceDef_[devdef::kPlatform]; }
    bool secondGeneration() const { return deviceDef_[devdef::kSecondGeneration] == 1; }
    firmware::VersionTriple bootLoaderVersion() const;
    firmware::VersionTriple firmwareVersion() const;
    uint32_t ethernetCounter(size_t index) const; // 0..5: missed frames .. transmit errors
    std::string ethernetAddressText() const;      // "00 E0 62 11 22 33"
    std::string ipColumnText() const;             // in-use IP, in parentheses when automatic
    std::string cpuRevisionText() const;          // "N/A" without hardware revisions
    std::string pwbRevisionText() const;
    std::string pldRevisionText() const;

  private:
    void resetIdentity();
    bool readIdentity();
    void readSecondGeneration();
    void readModule();
    int32_t writeItem(uint16_t item, const void* data, uint16_t length, bool& dirty,
                      const char* context);
    std::vector<uint8_t> ipRecord() const;
    std::vector<uint8_t> generalRecord(Record record) const; // module ID, name, ..., addresses
    int32_t readBaseDefinition(std::array<uint8_t, 1000>& stream, uint16_t& size);

    CNetDB& document_;
    NLIDevice* device_ = nullptr;
    bool opened_ = false;
    bool serial_ = false;
    std::string modelName_;
    std::array<uint8_t, 6> ethernetAddress_{};
    std::array<uint8_t, devdef::kSize> deviceDef_{};
    std::array<uint8_t, kHardwareRevisionsSize> hardwareRevisions_{};
    bool hardwareRevisionsValid_ = false;
    std::array<uint8_t, kVersionInfoSize> versionInfo_{};
    std::array<uint8_t, kEthernetStatsSize> ethernetStats_{};
    uint32_t moduleId_ = 0;
    std::string name_;
    std::string description_;
    std::string switchSetting_;
    Ip4 ipAddress_{}, subnetMask_{}, gateway_{};
    Ip4 inUseIp_{}, inUseSubnet_{}, inUseGateway_{};
    bool obtainIpAutomatically_ = false;
    SerialSetup serialSetup_;
    ProtocolSettings protocolSettings_;
    EmailConfig emailConfig_;
    NodeMap nodeMap_{};
    DirtyRecords dirty_;
    bool conflict_ = false;
    bool firmwareCurrent_ = false;
    bool booterCurrent_ = false;
    bool versionsRead_ = false; // the last read reached the versions
};

} // namespace app
