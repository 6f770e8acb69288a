// The steps a front end takes around a backup or a restore, with their words, so the terminal
// and the window save the same files and report a write the same way.
#pragma once

#include "app/module_records.h"

#include <string>
#include <vector>

namespace app {

class CNetDevice;

// Why a module's records could not be read: "the Name could not be read: ...".
std::string ReadFailureText(const RecordsRead& read);

// A module's backup saved in a folder (made when missing): its records read fresh, one file named
// by its Ethernet address. The file's path, or what failed in words; whether the folder held
// another state of the module (or none) and whether the file was written.
struct BackupSaved {
    std::string path;
    std::string error; // empty when saved
    bool differs = true;
    bool written = false;
    bool ok() const { return error.empty(); }
};
// What becomes of a backup the folder holds already: replaced; kept when it holds the same state
// (SameBackup), so that its time stays when that state was saved; or nothing is written at all,
// and `differs` tells whether KeepSame would write.
enum class BackupWrite { Always, KeepSame, DryRun };
BackupSaved SaveBackup(CNetDevice& device, const std::string& folder, const std::string& program,
                       BackupWrite mode = BackupWrite::Always);

// The end of a backup of several modules: how many were saved where, then each module that was
// not with its reason ("00 E0 62 11 22 33: the Name could not be read: ...").
struct ModuleBackedUp {
    std::string module; // as the front end names it
    BackupSaved saved;
};
std::string BackupSummary(const std::string& folder, const std::vector<ModuleBackedUp>& modules);

// "Write 2 records to 00:E0:62:11:22:33?"
std::string WriteQuestion(size_t records, const std::string& module);

// One line per planned write, in order: "written: name", "FAILED: name: why" or, after a failure,
// "not written: name".
struct WritesReport {
    std::vector<std::string> lines;
    bool ok = true;
};
WritesReport ReportWrites(const std::vector<RecordWrite>& writes,
                          const std::vector<RecordWritten>& done);

} // namespace app
