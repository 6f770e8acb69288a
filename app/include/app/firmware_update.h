// The two update commands: "Update Firmware..." writes a new operating system into the selected
// module, "Update Booter..." a new boot loader. Each proposes the newest suitable file of the
// image store, lets the person choose a file, checks that it fits the module, shows the versions
// and asks, runs the flash download and reports the outcome. The download's phases and bytes go
// to Host::Progress, its diagnostic lines to Host::Diagnostic, and a failed download's box
// carries a plain-words diagnosis as its details.
#pragma once

#include "firmware/version.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace app {

class CNetDB;
class CNetDevice;

inline constexpr std::string_view kImageExtension = "BIN";
inline constexpr std::string_view kFirmwareFilter =
    "Ethernet Firmware Files (*.bin)|*.bin|All Files (*.*)|*.*||";
inline constexpr std::string_view kBootLoaderFilter =
    "Ethernet Bootloader Files (*.bin)|*.bin|All Files (*.*)|*.*||";

// After a boot-loader download the module restarts on its own; it is probed this many times,
// once after each pause, before the command goes on regardless.
inline constexpr int kBooterComeBackProbes = 10;
inline constexpr uint32_t kBooterProbePauseMs = 1000;
// Then the new boot loader gets this long to start its operating system.
inline constexpr uint32_t kBooterSettleMs = 2000;

// How a command ended.
enum class UpdateResult {
    NoModule,         // nothing selected
    NotSupported,     // the family has no images
    Cancelled,        // the file chooser was cancelled
    NotValid,         // the file does not fit the module (or cannot be read)
    BootLoaderTooOld, // the firmware file needs a newer boot loader
    Declined,         // "No" to a question
    RebootFailed,     // the boot loader was not entered
    DownloadFailed,
    Done,
};

struct UpdateOutcome {
    UpdateResult result = UpdateResult::NoModule;
    int32_t downloadResult = 0;       // DownloadBinFile's result, when it ran
    firmware::VersionTriple before{}; // the module's version when the command began
    firmware::VersionTriple file{};   // the chosen file's version, once read
    std::string path;                 // the chosen file
    std::string message;              // the last box's text
    bool ok() const { return result == UpdateResult::Done; }
};

UpdateOutcome UpdateFirmware(CNetDB& document);
UpdateOutcome UpdateBooter(CNetDB& document);

// The store's proposal for the module: the newest versioned image in its folder, else the
// default name there; the images root with the default name when the folder does not exist.
// Empty when the module's family has no images.
std::string ProposedImagePath(const CNetDB& document, const CNetDevice& device, bool bootLoader);

// The store's newest image for the module when it is newer than what the module runs (the F or
// B flag), with its version; false otherwise.
bool NewerStoredImage(const CNetDB& document, const CNetDevice& device, bool bootLoader,
                      std::string& path, firmware::VersionTriple& version);

// What a failed download result means, in plain words, with what the download's trace lines
// tell about it (the first address that read back different, the step that failed, ...).
std::string DownloadDiagnosis(int32_t result, const std::vector<std::string>& traceLines);

} // namespace app
