/*
 * Runs the firmware and boot loader update commands on the document's selected module and reports
 * how each one ended. Both commands share chooseFile and confirm, which pick and check an image
 * file and ask the user. These fill a Run whose outcome records the versions, the path, the result
 * and the last message shown. The firmware command also checks the required boot loader version
 * and reboots the module into its boot loader before downloading. The boot loader command
 * downloads directly and then waits for the module to restart. A JournalledUpdate logs the start
 * and end around the write.
 */
#include "app/firmware_update.h"

#include "app/host.h"
#include "app/module_records.h"

#include "app/images_folder.h"
#include "app/net_db.h"
#include "app/net_device.h"
#include "app/report_error.h"
#include "firmware/results.h"

#include "firmware/bin_file.h"
#include "firmware/download.h"
#include "firmware/image_store.h"
#include "firmware/paths.h"
#include "firmware/trace.h"

#include "nli.h"

#include <cstdio>
#include <string>

namespace app {

namespace {

constexpr std::string_view kAttentionCaption = "Attention!";
constexpr std::string_view kConfirmCaption = "Comfirm Update...";
constexpr std::string_view kSuccessCaption = "Success!";

// The first snprintf, given a null buffer, measures the text. The string then gets room for the
// terminator, is filled, and is trimmed back to the measured length. A zero or negative length
// gives an empty string.
template <class... Args> std::string format(const char* pattern, Args... args) {
    const int n = std::snprintf(nullptr, 0, pattern, args...);
    if (n <= 0) return {};
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(text.data(), text.size(), pattern, args...);
    text.resize(static_cast<size_t>(n));
    return text;
}

// Passes six %d arguments: the three parts of a, then the three parts of b.
std::string versionArgs(const char* pattern, firmware::VersionTriple a, firmware::VersionTriple b) {
    return format(pattern, a.major, a.minor, a.build, b.major, b.minor, b.build);
}

// The command's moving parts: its module, its host and what it ended with.
struct Run {
    Run(CNetDB& d, bool booter) : document(d), host(d.host()), bootLoader(booter) {}
    CNetDB& document;
    Host& host;
    bool bootLoader;
    // Set by chooseFile. Every later step and moduleVersion dereference it, so they run only after
    // chooseFile succeeded.
    CNetDevice* module = nullptr;
    UpdateOutcome outcome;

    // Stores the result and returns a copy of the whole outcome, so callers can end a command with
    // return run.end(...).
    UpdateOutcome end(UpdateResult result) {
        outcome.result = result;
        return outcome;
    }
    // Records the text as the outcome's message before showing it, so the journal's failure line
    // carries the last box shown. Details, when given, go to the variant of the box that has them.
    Answer box(std::string text, std::string_view caption, Buttons buttons, Icon icon,
               std::string_view details = {}) {
        outcome.message = text;
        if (details.empty()) return host.MessageBox(text, caption, buttons, icon);
        return host.MessageBoxWithDetails(text, caption, buttons, icon, details);
    }
    firmware::VersionTriple moduleVersion() const {
        return bootLoader ? module->bootLoaderVersion() : module->firmwareVersion();
    }
};

// Download phases and bytes to the host's progress; writing and its read-back are one phase.
class ProgressToHost : public firmware::DownloadObserver {
  public:
    explicit ProgressToHost(Host& host) : host_(host) {}
    // Writing and verifying are reported as one phase counted in bytes under a single label. Every
    // other phase is shown by its name as a step without counts.
    void progress(firmware::DownloadPhase phase, uint32_t done, uint32_t total) override {
        using P = firmware::DownloadPhase;
        const bool bytes = phase == P::Writing || phase == P::Verifying;
        if (bytes)
            host_.Progress("writing and verifying", done, total, ProgressUnit::Bytes);
        else
            host_.Progress(firmware::DownloadPhaseName(phase), 0, 0, ProgressUnit::Steps);
    }

  private:
    Host& host_;
};

// Collects the download's trace lines for its diagnosis and passes each to the host.
class TraceToHost {
  public:
    // The sink's callback forwards text to take. sink_ is declared last, so it is built after
    // host_ and lines_ already exist.
    explicit TraceToHost(Host& host)
        : host_(host), sink_([this](std::string_view text) { take(text); }) {}
    const std::vector<std::string>& lines() const { return lines_; }

  private:
    // Splits the text on '\n', strips trailing CR and spaces, and drops empty lines. The loop runs
    // while start is at most the size so a last piece without a newline is kept: "a\r\nb" gives
    // "a" and "b", and "a\n" gives only "a".
    void take(std::string_view text) {
        size_t start = 0;
        while (start <= text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            std::string_view line = text.substr(start, end - start);
            while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
                line.remove_suffix(1);
            if (!line.empty()) {
                lines_.emplace_back(line);
                host_.Diagnostic(line);
            }
            start = end + 1;
        }
    }
    Host& host_;
    std::vector<std::string> lines_;
    firmware::ScopedTraceSink sink_;
};

// Steps 1 to 5 of both commands: the module, the proposal, the chooser and the fit check.
// False when the command ended (outcome set).
bool chooseFile(Run& run, firmware::BinFileInfo& info) {
    // The selection is read once. Every later step uses this module even if the selection changes.
    run.module = run.document.selectedDevice();
    if (!run.module || !run.module->libraryDevice()) {
        run.box("No valid device selected!", kErrorCaption, Buttons::Ok, Icon::Exclamation);
        run.end(UpdateResult::NoModule);
        return false;
    }
    CNetDevice& d = *run.module;
    // Recorded before any further check, so the outcome reports the module's version even when the
    // command stops early.
    run.outcome.before = run.moduleVersion();
    const std::string proposed = ProposedImagePath(run.document, d, run.bootLoader);
    // An empty proposal means no image names exist for the module's family, platform and
    // generation.
    if (proposed.empty()) {
        run.box(run.bootLoader ? "Bootloader update not supported for selected device!"
                               : "Firmware update not supported for selected device!",
                kErrorCaption, Buttons::Ok, Icon::Exclamation);
        run.end(UpdateResult::NotSupported);
        return false;
    }
    FileChooser chooser;
    chooser.defaultExtension = kImageExtension;
    chooser.initialName = proposed;
    chooser.filter = run.bootLoader ? kBootLoaderFilter : kFirmwareFilter;
    // No file chosen means the user cancelled; no message is shown.
    const std::optional<std::string> chosen = run.host.ChooseOpenFile(chooser);
    if (!chosen) {
        run.end(UpdateResult::Cancelled);
        return false;
    }
    run.outcome.path = *chosen;
    // A file that cannot be read has no header to check: it is not valid for the module.
    if (firmware::ReadBinFileHeader(*chosen, info) != 0 ||
        !firmware::IsBinFileForDevice(info, d.platform(), d.family(),
                                      d.deviceDefinition()[devdef::kSecondGeneration],
                                      run.bootLoader)) {
        run.box(run.bootLoader ? "Specified file is not a valid bootloader file for target device!"
                               : "Specified file is not a valid firmware file for target device!",
                kErrorCaption, Buttons::Ok, Icon::Exclamation);
        run.end(UpdateResult::NotValid);
        return false;
    }
    // The file version is recorded only once the header has been checked against the module.
    run.outcome.file = info.version;
    return true;
}

// The version order, "Nothing to do!" and the confirmation. False when declined.
bool confirm(Run& run, const firmware::BinFileInfo& info) {
    const firmware::VersionTriple current = run.moduleVersion();
    // -1 means the file is older than the module. Equal versions ask separately; if the user
    // accepts, the code continues as for a newer file.
    int order = firmware::CompareVersions(info.version, current);
    if (order == 0) {
        if (run.box("Nothing to do! Versions are the same.\n\nDo you want to update anyway?",
                    kAttentionCaption, Buttons::YesNo, Icon::Exclamation) != Answer::Yes) {
            run.end(UpdateResult::Declined);
            return false;
        }
        // Treated as newer so that the plain "Continue?" wording is shown.
        order = 1;
    }
    const char* pattern =
        run.bootLoader
            ? (order == -1
                   ? "Preparing to replace module bootloader version %d.%d.%d with version "
                     "%d.%d.%d.\n\nFile version is older than module version, are you sure you "
                     "want to continue?"
                   : "Preparing to replace module bootloader version %d.%d.%d with version "
                     "%d.%d.%d.\n\nContinue?")
            : (order == -1
                   ? "Preparing to replace module firmware version %d.%d.%d with version "
                     "%d.%d.%d.\n\nFile version is older than module version, are you sure you "
                     "want to continue?"
                   : "Preparing to replace module firmware version %d.%d.%d with version "
                     "%d.%d.%d.\n\nContinue?");
    // The module's version comes first, then the file's: a module at 1.2.3 and a file at 1.2.5
    // read "replace module ... version 1.2.3 with version 1.2.5".
    if (run.box(versionArgs(pattern, current, info.version), kConfirmCaption, Buttons::YesNo,
                Icon::None) != Answer::Yes) {
        run.end(UpdateResult::Declined);
        return false;
    }
    return true;
}

// The download with its progress and trace going to the host; a failure is shown with its
// diagnosis. True on success.
bool download(Run& run) {
    // Both exist only for the download. The trace lines collected meanwhile feed DownloadDiagnosis
    // if it fails.
    ProgressToHost progress(run.host);
    TraceToHost trace(run.host);
    const int32_t r =
        firmware::DownloadBinFile(run.module->libraryDevice(), run.outcome.path, &progress);
    // Kept whether or not it failed; JournalledUpdate's destructor reads it.
    run.outcome.downloadResult = r;
    if (!Failed(r)) return true;
    run.box(format("Error %d from DownloadBinFile!", static_cast<int>(r)), kErrorCaption,
            Buttons::Ok, Icon::None, DownloadDiagnosis(r, trace.lines()));
    run.end(UpdateResult::DownloadFailed);
    return false;
}

// What the host's progress shows while the probes run (the count of probes made so far).
constexpr const char* kAwaitingRestart = "waiting for the module to restart";

// A boot loader restarts the module when it is written: give it time to come back. It still
// counts as done when it does not.
void awaitBooterRestart(Run& run) {
    // Makes at most kBooterComeBackProbes reads of the node number, each after a pause, and the
    // first answer ends the loop. The settle pause after the loop always runs.
    for (int probe = 0; probe < kBooterComeBackProbes; ++probe) {
        run.host.Progress(kAwaitingRestart, static_cast<size_t>(probe), kBooterComeBackProbes,
                          ProgressUnit::Steps);
        run.host.Sleep(kBooterProbePauseMs);
        uint8_t nodeNumber[4] = {};
        uint16_t size = sizeof nodeNumber;
        const int32_t rc =
            NLIReadSetupData(run.module->libraryDevice(), DT_NODE_NUMBER, nodeNumber, &size);
        // NLIE_NOT_FOUND: the module answered; it has no node number.
        if (!Failed(rc) || rc == NLIE_NOT_FOUND) break;
    }
    run.host.Sleep(kBooterSettleMs);
}

// An image update on the journal: its start once confirmed, its outcome when the scope ends.
class JournalledUpdate {
  public:
    // Journals "started" with the before and file versions and the path. It must be built only
    // after chooseFile and confirm have filled them and set the module.
    explicit JournalledUpdate(Run& run)
        : run_(run), operation_(run.bootLoader ? "boot-loader-update" : "firmware-update") {
        JournalOperation(*run.module, operation_, 0, detail(), "started");
    }
    ~JournalledUpdate() {
        // Success is whatever the outcome reports when the scope ends, so each command sets its
        // result before returning.
        const bool done = run_.outcome.ok();
        int32_t result = run_.outcome.downloadResult;
        // Stopped before the download: the module did not come into its boot loader.
        if (!done && !Failed(result)) result = firmware::kDeviceNotResponding;
        JournalOperation(*run_.module, operation_, done ? 0 : result, detail(),
                         done ? "done" : "failed: " + run_.outcome.message);
    }
    JournalledUpdate(const JournalledUpdate&) = delete;
    JournalledUpdate& operator=(const JournalledUpdate&) = delete;

  private:
    std::string detail() const {
        return firmware::VersionText(run_.outcome.before) + " -> " +
               firmware::VersionText(run_.outcome.file) + " from " + run_.outcome.path;
    }
    Run& run_;
    const char* operation_;
};

} // namespace

// Builds the image names for the module under the document's images root. If the module's own
// folder exists, the newest stored image there is looked for under the name; otherwise the images
// root is used as the folder. Without names the result is empty.
std::string ProposedImagePath(const CNetDB& document, const CNetDevice& device, bool bootLoader) {
    firmware::ImageNames names;
    if (!ImageNamesIn(document.imagesRoot(), device.family(), device.platform(),
                      device.deviceDefinition()[devdef::kSecondGeneration], names))
        return {};
    std::string name = bootLoader ? names.bootLoaderName : names.firmwareName;
    std::string folder = names.folder;
    if (firmware::PathExists(folder))
        firmware::FindNewestImage(folder, name);
    else
        folder = names.imagesRoot;
    return firmware::SetFileName(folder, name);
}

// True only when the module's folder holds an image strictly newer (CompareVersions gives 1) than
// the version now in the module. In that case path and version are filled; otherwise both are left
// untouched.
bool NewerStoredImage(const CNetDB& document, const CNetDevice& device, bool bootLoader,
                      std::string& path, firmware::VersionTriple& version) {
    firmware::ImageNames names;
    if (!ImageNamesIn(document.imagesRoot(), device.family(), device.platform(),
                      device.deviceDefinition()[devdef::kSecondGeneration], names))
        return false;
    std::string name = bootLoader ? names.bootLoaderName : names.firmwareName;
    firmware::VersionTriple newest;
    if (!firmware::FindNewestImage(names.folder, name, &newest)) return false;
    const auto current = bootLoader ? device.bootLoaderVersion() : device.firmwareVersion();
    if (firmware::CompareVersions(newest, current) != 1) return false;
    path = firmware::SetFileName(names.folder, name);
    version = newest;
    return true;
}

UpdateOutcome UpdateFirmware(CNetDB& document) {
    Run run(document, false);
    firmware::BinFileInfo info{};
    if (!chooseFile(run, info)) return run.outcome;
    const firmware::VersionTriple boot = run.module->bootLoaderVersion();
    // A boot loader older than the file requires stops the command before confirmation, so nothing
    // is journalled.
    if (firmware::CompareVersions(boot, info.requiredBootVersion) == -1) {
        const auto& v = info.version;
        const auto& need = info.requiredBootVersion;
        run.box(format("Firmware version %d.%d.%d requires a bootloader version %d.%d.%d or "
                       "greater, but the module contains version %d.%d.%d.\n\nYou must update "
                       "the bootloader before proceeding.",
                       v.major, v.minor, v.build, need.major, need.minor, need.build, boot.major,
                       boot.minor, boot.build),
                kAttentionCaption, Buttons::Ok, Icon::Exclamation);
        return run.end(UpdateResult::BootLoaderTooOld);
    }
    if (!confirm(run, info)) return run.outcome;

    // Built after confirmation and declared before the wait cursor. The cursor is therefore
    // destroyed first, and the journal line is written last, after SaveGeneral.
    JournalledUpdate journalled(run);
    WaitCursor wait(run.host);
    {
        // Scoped so that this observer is gone before download creates its own.
        ProgressToHost progress(run.host);
        if (Failed(firmware::EnterBootLoader(run.module->libraryDevice(), &progress))) {
            run.box("Error rebooting module!", kErrorCaption, Buttons::Ok, Icon::None);
            return run.end(UpdateResult::RebootFailed);
        }
    }
    // A failed download has already shown its error and left the result DownloadFailed. The code
    // still falls through to SaveGeneral.
    if (download(run)) {
        run.box("Firmware update complete!", kSuccessCaption, Buttons::Ok, Icon::None);
        run.outcome.result = UpdateResult::Done;
    }
    // Written or not, the module may have changed: pending settings go out and it is re-read.
    // It is the module the command began with, even if the selection moved meanwhile.
    document.SaveGeneral(*run.module);
    return run.outcome;
}

UpdateOutcome UpdateBooter(CNetDB& document) {
    Run run(document, true);
    firmware::BinFileInfo info{};
    if (!chooseFile(run, info)) return run.outcome;
    if (!confirm(run, info)) return run.outcome;

    JournalledUpdate journalled(run);
    WaitCursor wait(run.host);
    // A failed boot loader download returns at once, without re-reading the module.
    if (!download(run)) return run.outcome;
    // Never fails: a module that does not answer in time is still reported as updated.
    awaitBooterRestart(run);
    run.box("Bootloader update complete!", kSuccessCaption, Buttons::Ok, Icon::None);
    run.outcome.result = UpdateResult::Done;
    document.SaveGeneral(*run.module);
    return run.outcome;
}

} // namespace app
