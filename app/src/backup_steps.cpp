/*
 * Reads a module's records, turns them into a backup and saves it as a text file in a chosen
 * folder, named from the module's MAC; it also builds message text from saved backups and record
 * writes. SaveBackup compares the new backup with any backup already in the file, so the caller
 * learns whether anything changed, and its mode decides whether it writes at all. BackupSummary
 * and ReportWrites only read results produced elsewhere and turn them into lines for the user.
 */
#include "app/backup_steps.h"

#include "app/module_backup.h"
#include "app/report_error.h"
#include "app/text_format.h"

#include <algorithm>
#include <filesystem>

namespace app {

// Names the record kind that failed by its caption, then adds the text for the read result.
std::string ReadFailureText(const RecordsRead& read) {
    return "the " + std::string(InfoOf(read.failed).caption) +
           " could not be read: " + WriteResultText(read.result);
}

namespace {

// The backup a file holds, or nothing when there is none (or none that can be read).
std::optional<ModuleBackup> savedBackup(const std::string& path) {
    std::string text;
    // A missing file, a true result from ReadTextFile, and text that ParseBackup rejects all count
    // as no backup, so SaveBackup then treats the new backup as differing.
    if (!std::filesystem::exists(path) || ReadTextFile(path, text)) return std::nullopt;
    Checked<ModuleBackup> backup = ParseBackup(text);
    if (!backup.ok()) return std::nullopt;
    return std::move(*backup.value);
}

} // namespace

BackupSaved SaveBackup(CNetDevice& device, const std::string& folder, const std::string& program,
                       BackupWrite mode) {
    RecordsRead read = ReadRecords(device);
    // On a read failure the path stays empty and only the error text is set.
    if (Failed(read.result)) return {{}, ReadFailureText(read)};
    const ModuleBackup backup = BackupOf(device, std::move(read.records), program);
    BackupSaved saved{(std::filesystem::path(folder) / BackupFileName(backup.mac)).string(), {}};
    const auto held = savedBackup(saved.path);
    saved.differs = !held || !SameBackup(*held, backup);
    // DryRun never writes; KeepSame writes only when the file is missing, unreadable or holds a
    // different backup.
    if (mode == BackupWrite::DryRun || (mode == BackupWrite::KeepSame && !saved.differs))
        return saved;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return {{}, folder + ": " + ec.message()};
    // A write error is returned with the path kept and written left false.
    if (auto error = WriteFileAtomically(saved.path, BackupText(backup))) {
        saved.error = *error;
        return saved;
    }
    saved.written = true;
    return saved;
}

std::string BackupSummary(const std::string& folder, const std::vector<ModuleBackedUp>& modules) {
    // Example: three modules with one failure give "2 of 3 modules backed up in F." and then one
    // line naming the failed module and its error.
    const auto saved = std::count_if(modules.begin(), modules.end(),
                                     [](const ModuleBackedUp& m) { return m.saved.ok(); });
    std::string text = Format("%zu of %zu module%s backed up in %s.", static_cast<size_t>(saved),
                              modules.size(), modules.size() == 1 ? "" : "s", folder.c_str());
    for (const ModuleBackedUp& m : modules)
        if (!m.saved.ok()) text += "\n" + m.module + ": " + m.saved.error;
    return text;
}

std::string WriteQuestion(size_t records, const std::string& module) {
    return Format("Write %zu record%s to %s?", records, records == 1 ? "" : "s", module.c_str());
}

WritesReport ReportWrites(const std::vector<RecordWrite>& writes,
                          const std::vector<RecordWritten>& done) {
    WritesReport report;
    for (size_t k = 0; k < writes.size(); ++k) {
        const std::string key(InfoOf(writes[k].record).key);
        // Writes beyond the end of done were never attempted; they are listed as not written but,
        // unlike failures, leave ok unchanged.
        if (k >= done.size()) {
            report.lines.push_back("not written: " + key);
        } else if (Failed(done[k].result)) {
            report.ok = false;
            report.lines.push_back("FAILED: " + key + ": " + WriteResultText(done[k].result));
        } else {
            report.lines.push_back("written: " + key);
        }
    }
    return report;
}

} // namespace app
