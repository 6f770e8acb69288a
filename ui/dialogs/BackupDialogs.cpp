/*
 * Runs the window's three backup commands on top of the core's backup functions. Compare and
 * Restore share backupForModule: chooseBackup reads and parses a file, KindMismatch refuses a
 * backup of another kind, and only then does readModule read the module's records, so each stops
 * at the first failure after one box. Compare shows the field differences. Restore shows them with
 * a write question and, on Yes, writes the planned records, reads the module again and marks
 * conflicts. BackUpModules saves the chosen modules into one folder, remembers that folder in the
 * profile, and ends with a summary.
 */
#include "BackupDialogs.h"
#include "tessan_version.h"

#include "CBackupDiffDlg.h"
#include "CBackupModulesDlg.h"
#include "DialogSupport.h"

#include "app/backup_steps.h"
#include "app/host.h"
#include "app/module_backup.h"
#include "app/net_db.h"
#include "app/profile.h"
#include "app/report_error.h"

#include "nliwire/ethernet_address.h"

#include <QDir>

#include <algorithm>

namespace dialogs {

namespace {

// The program named in the backups the window saves.
constexpr const char* kProgram = "tessan3 " TESSAN_VERSION;

constexpr const char* kCompareCaption = "Compare with Backup";
constexpr const char* kRestoreCaption = "Restore Settings";

std::optional<app::ModuleBackup> chooseBackup(app::CNetDB& db, const char* caption) {
    app::Host& host = db.host();
    app::FileChooser chooser{"json", "", "Module Backups (*.json)|*.json|All Files (*.*)|*.*||"};
    // The chooser opens at the backup folder saved in the profile, or with no initial name when
    // none is saved.
    chooser.initialName =
        db.profile().GetString(app::kSettingsSection, app::kBackupFolderValue).value_or("");
    const auto path = host.ChooseOpenFile(chooser);
    if (!path) return std::nullopt;
    std::string text;
    // A read error and a parse error end at the same box; a parse error is prefixed with the
    // file's path.
    std::optional<std::string> error = app::ReadTextFile(*path, text);
    app::Checked<app::ModuleBackup> backup;
    if (!error) {
        backup = app::ParseBackup(text);
        if (!backup.ok()) error = *path + ": " + backup.message;
    }
    if (error) {
        host.MessageBox(*error, caption, app::Buttons::Ok, app::Icon::Exclamation);
        return std::nullopt;
    }
    return std::move(*backup.value);
}

// The module's records read fresh; nothing (after a box) when a read fails.
std::optional<app::RecordSet> readModule(app::CNetDB& db, app::CNetDevice& device,
                                         const char* caption) {
    app::RecordsRead read;
    {
        // The wait cursor's scope ends right after the read, so the cursor is gone before any box
        // below.
        app::WaitCursor wait(db.host());
        read = app::ReadRecords(device);
    }
    if (!app::Failed(read.result)) return std::move(read.records);
    db.host().MessageBox(device.ethernetAddressText() + ": " + app::ReadFailureText(read), caption,
                         app::Buttons::Ok, app::Icon::Exclamation);
    return std::nullopt;
}

// The backup and the module it is compared with or written to, read and of the same kind.
struct BackupAndModule {
    app::ModuleBackup backup;
    app::RecordSet current;
};
std::optional<BackupAndModule> backupForModule(app::CNetDB& db, app::CNetDevice& device,
                                               const char* caption, const char* refusalEnd) {
    auto backup = chooseBackup(db, caption);
    if (!backup) return std::nullopt;
    // refusalEnd is appended to the mismatch text: empty for Compare, ": nothing was written" for
    // Restore.
    if (const auto mismatch = app::KindMismatch(*backup, device)) {
        db.host().MessageBox(*mismatch + refusalEnd, caption, app::Buttons::Ok,
                             app::Icon::Exclamation);
        return std::nullopt;
    }
    auto current = readModule(db, device, caption);
    if (!current) return std::nullopt;
    return BackupAndModule{std::move(*backup), std::move(*current)};
}

// Which backup the table compares with, its module's address written as the list writes it.
QString backupSummary(const app::CNetDevice& device, const app::ModuleBackup& backup) {
    // The backup's address is parsed and written again with spaces so it can be compared with the
    // device's text; an address that does not parse is used as stored.
    const auto address = nli::ParseEthernetAddress(backup.mac);
    const std::string of = address ? nli::EthernetAddressText(*address, ' ') : backup.mac;
    const QString whose = of == device.ethernetAddressText()
                              ? QStringLiteral("its own backup")
                              : QStringLiteral("the backup of %1").arg(qs(of));
    return QStringLiteral("%1 compared with %2, saved %3 by %4:")
        .arg(qs(device.ethernetAddressText()), whose, qs(backup.time), qs(backup.program));
}

std::string backupFolder(app::Profile& profile) {
    const auto saved = profile.GetString(app::kSettingsSection, app::kBackupFolderValue);
    // An empty saved folder counts as none, and the home folder is offered instead.
    return saved && !saved->empty() ? *saved : QDir::homePath().toStdString();
}

} // namespace

void CompareWithBackup(app::CNetDB& db, QWidget* parent) {
    // Dereferenced without a check, so a module must be selected before this is called.
    app::CNetDevice& device = *db.selectedDevice();
    const auto both = backupForModule(db, device, kCompareCaption, "");
    if (!both) return;
    // Compared under the backup's kind, which backupForModule has already matched against the
    // device.
    const auto differences =
        app::CompareRecords(both->backup.kind, both->backup.records, both->current);
    if (differences.empty()) {
        db.host().MessageBox(device.ethernetAddressText() + " holds what the backup holds",
                             kCompareCaption, app::Buttons::Ok, app::Icon::Information);
        return;
    }
    // No question text, so this dialog only shows the differences.
    CBackupDiffDlg dialog(qs(kCompareCaption), backupSummary(device, both->backup), differences, {},
                          parent);
    dialog.exec();
}

void RestoreSettings(app::CNetDB& db, QWidget* parent) {
    app::CNetDevice& device = *db.selectedDevice();
    const auto both = backupForModule(db, device, kRestoreCaption, ": nothing was written");
    if (!both) return;
    const std::string module = device.ethernetAddressText();
    // The writes are planned under the device's kind; an empty plan means the module already holds
    // the backup's records.
    const auto writes = app::RestorePlan(app::KindOf(device), both->backup.records, both->current);
    if (writes.empty()) {
        db.host().MessageBox(module + " holds what the backup holds: nothing to write",
                             kRestoreCaption, app::Buttons::Ok, app::Icon::Information);
        return;
    }
    CBackupDiffDlg dialog(
        qs(kRestoreCaption), backupSummary(device, both->backup),
        app::CompareRecords(both->backup.kind, both->backup.records, both->current),
        qs(app::WriteQuestion(writes.size(), module)), parent);
    if (dialog.exec() != QDialog::Accepted) return;
    app::WritesReport report;
    {
        // The cursor covers the writing, the fresh read of the module and the conflict marking
        // across every device, and is gone before the views update and the report box appears.
        app::WaitCursor wait(db.host());
        // ReportWrites pairs each planned write with WriteRecords' results, giving the lines and
        // the ok flag used below.
        report = app::ReportWrites(writes, app::WriteRecords(device, writes));
        device.Refresh();
        app::CNetDevice::MarkConflicts(db.devices());
    }
    db.UpdateAllViews(app::kHintSelectionChanged, &device);
    std::string text = module + ":";
    for (const std::string& line : report.lines)
        text += "\n" + line;
    db.host().MessageBox(text, kRestoreCaption, app::Buttons::Ok,
                         report.ok ? app::Icon::Information : app::Icon::Exclamation);
}

void BackUpModules(app::CNetDB& db, QWidget* parent) {
    app::CNetDevice* selected = db.selectedDevice();
    // The dialog gets the number of listed modules, the selected module's address (empty when
    // none) and the folder to start from.
    CBackupModulesDlg dialog(static_cast<int>(db.devices().size()),
                             selected ? qs(selected->ethernetAddressText()) : QString(),
                             qs(backupFolder(db.profile())), parent);
    if (dialog.exec() != QDialog::Accepted) return;
    const std::string folder = ss(dialog.folder());
    // The folder is remembered before any backup is saved, so it is kept even if every save fails.
    db.profile().WriteString(app::kSettingsSection, app::kBackupFolderValue, folder);
    std::vector<app::CNetDevice*> modules;
    // With nothing selected, every listed module is backed up whatever the dialog's choice.
    if (dialog.allModules() || !selected)
        for (const auto& d : db.devices())
            modules.push_back(d.get());
    else
        modules.push_back(selected);
    std::vector<app::ModuleBackedUp> done;
    for (app::CNetDevice* d : modules) {
        // Posted before each save with the count done so far; the call after the loop shows the
        // total, for example 2 of 2.
        db.host().Progress("Backing up modules", done.size(), modules.size(),
                           app::ProgressUnit::Steps);
        done.push_back({d->ethernetAddressText(), app::SaveBackup(*d, folder, kProgram)});
    }
    db.host().Progress("Backing up modules", done.size(), modules.size(), app::ProgressUnit::Steps);
    // A single failed save turns the summary's icon into an exclamation.
    const bool allSaved =
        std::all_of(done.begin(), done.end(), [](const auto& m) { return m.saved.ok(); });
    db.host().MessageBox(app::BackupSummary(folder, done), "Back Up Modules", app::Buttons::Ok,
                         allSaved ? app::Icon::Information : app::Icon::Exclamation);
}

} // namespace dialogs
