#include "ModuleDialogs.h"

#include "CBackupDiffDlg.h"
#include "CBackupModulesDlg.h"
#include "CBaseConfigDlg.h"
#include "CEmailConfigDlg.h"
#include "CGeneralSettingsDlg.h"
#include "CLcmAdvancedDlg.h"
#include "CLiveUpdateDlg.h"
#include "CPeerToPeerDlg.h"
#include "CSerialPortDlg.h"
#include "CShowBaseContentsDlg.h"
#include "CZtAdvancedDlg.h"
#include "DialogSupport.h"

#include "app/backup_steps.h"
#include "app/host.h"
#include "app/live_update_settings.h"
#include "app/module_backup.h"
#include "app/module_commands.h"
#include "app/net_db.h"
#include "app/profile.h"
#include "app/report_error.h"

#include "nliwire/ethernet_address.h"

#include <QDir>

#include <map>

#ifndef TESSAN_VERSION
#define TESSAN_VERSION "3"
#endif

namespace dialogs {

namespace {

using Opener = void (*)(app::CNetDevice&, QWidget*);

template <class Dialog> void runModal(app::CNetDevice& device, QWidget* parent) {
    Dialog dialog(device, parent);
    dialog.exec();
}

// Advanced settings are the protocol settings on a communication module, the subnet mask on
// the others that offer the command.
void runAdvanced(app::CNetDevice& device, QWidget* parent) {
    if (device.family() == app::family::kLCM)
        runModal<CLcmAdvancedDlg>(device, parent);
    else
        runModal<CZtAdvancedDlg>(device, parent);
}

const std::map<uint32_t, Opener>& dialogOf() {
    using namespace app::cmd;
    static const std::map<uint32_t, Opener> dialogs = {
        {kGeneral, &runModal<CGeneralSettingsDlg>},
        {kIoBase, &runModal<CBaseConfigDlg>},
        {kSerialPort, &runModal<CSerialPortDlg>},
        {kShowBaseContents, &runModal<CShowBaseContentsDlg>},
        {kAdvanced, &runAdvanced},
        {kPeerToPeer, &runModal<CPeerToPeerDlg>},
        {kEmailConfig, &runModal<CEmailConfigDlg>},
    };
    return dialogs;
}

// The program named in the backups the window saves.
constexpr const char* kProgram = "tessan3 " TESSAN_VERSION;

constexpr const char* kCompareCaption = "Compare with Backup";
constexpr const char* kRestoreCaption = "Restore Settings";

std::optional<app::ModuleBackup> chooseBackup(app::CNetDB& db, const char* caption) {
    app::Host& host = db.host();
    app::FileChooser chooser{"json", "", "Module Backups (*.json)|*.json|All Files (*.*)|*.*||"};
    chooser.initialName =
        db.profile().GetString(app::kSettingsSection, app::kBackupFolderValue).value_or("");
    const auto path = host.ChooseOpenFile(chooser);
    if (!path) return std::nullopt;
    std::string text;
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
    const auto address = nli::ParseEthernetAddress(backup.mac);
    const std::string of = address ? nli::EthernetAddressText(*address, ' ') : backup.mac;
    const QString whose = of == device.ethernetAddressText()
                              ? QStringLiteral("its own backup")
                              : QStringLiteral("the backup of %1").arg(dialogs::qs(of));
    return QStringLiteral("%1 compared with %2, saved %3 by %4:")
        .arg(dialogs::qs(device.ethernetAddressText()), whose, dialogs::qs(backup.time),
             dialogs::qs(backup.program));
}

void compareWithBackup(app::CNetDB& db, QWidget* parent) {
    app::CNetDevice& device = *db.selectedDevice();
    const auto both = backupForModule(db, device, kCompareCaption, "");
    if (!both) return;
    const auto differences =
        app::CompareRecords(both->backup.kind, both->backup.records, both->current);
    if (differences.empty()) {
        db.host().MessageBox(device.ethernetAddressText() + " holds what the backup holds",
                             kCompareCaption, app::Buttons::Ok, app::Icon::Information);
        return;
    }
    CBackupDiffDlg dialog(dialogs::qs(kCompareCaption), backupSummary(device, both->backup),
                          differences, {}, parent);
    dialog.exec();
}

// Shows what would change, asks, writes only the records that differ, reports each, and
// re-reads the module so the list shows what it now holds.
void restoreSettings(app::CNetDB& db, QWidget* parent) {
    app::CNetDevice& device = *db.selectedDevice();
    const auto both = backupForModule(db, device, kRestoreCaption, ": nothing was written");
    if (!both) return;
    const std::string module = device.ethernetAddressText();
    const auto writes = app::RestorePlan(app::KindOf(device), both->backup.records, both->current);
    if (writes.empty()) {
        db.host().MessageBox(module + " holds what the backup holds: nothing to write",
                             kRestoreCaption, app::Buttons::Ok, app::Icon::Information);
        return;
    }
    CBackupDiffDlg dialog(
        dialogs::qs(kRestoreCaption), backupSummary(device, both->backup),
        app::CompareRecords(both->backup.kind, both->backup.records, both->current),
        dialogs::qs(app::WriteQuestion(writes.size(), module)), parent);
    if (dialog.exec() != QDialog::Accepted) return;
    app::WritesReport report;
    {
        app::WaitCursor wait(db.host());
        report = app::ReportWrites(writes, app::WriteRecords(device, writes));
        device.Refresh();
        db.FindConflicts();
    }
    db.UpdateAllViews(app::kHintSelectionChanged, &device);
    std::string text = module + ":";
    for (const std::string& line : report.lines)
        text += "\n" + line;
    db.host().MessageBox(text, kRestoreCaption, app::Buttons::Ok,
                         report.ok ? app::Icon::Information : app::Icon::Exclamation);
}

std::string backupFolder(app::Profile& profile) {
    const auto saved = profile.GetString(app::kSettingsSection, app::kBackupFolderValue);
    return saved && !saved->empty() ? *saved : QDir::homePath().toStdString();
}

// Every module listed, or the selected one, each saved in its own file; progress over the
// modules, and a summary at the end.
void backUpModules(app::CNetDB& db, QWidget* parent) {
    app::CNetDevice* selected = db.selectedDevice();
    CBackupModulesDlg dialog(static_cast<int>(db.devices().size()),
                             selected ? dialogs::qs(selected->ethernetAddressText()) : QString(),
                             dialogs::qs(backupFolder(db.profile())), parent);
    if (dialog.exec() != QDialog::Accepted) return;
    const std::string folder = dialogs::ss(dialog.folder());
    db.profile().WriteString(app::kSettingsSection, app::kBackupFolderValue, folder);
    std::vector<app::CNetDevice*> modules;
    if (dialog.allModules() || !selected)
        for (const auto& d : db.devices())
            modules.push_back(d.get());
    else
        modules.push_back(selected);
    std::vector<app::ModuleBackedUp> done;
    for (app::CNetDevice* d : modules) {
        db.host().Progress("Backing up modules", done.size(), modules.size(),
                           app::ProgressUnit::Steps);
        done.push_back({d->ethernetAddressText(), app::SaveBackup(*d, folder, kProgram)});
    }
    db.host().Progress("Backing up modules", done.size(), modules.size(), app::ProgressUnit::Steps);
    const bool allSaved =
        std::all_of(done.begin(), done.end(), [](const auto& m) { return m.saved.ok(); });
    db.host().MessageBox(app::BackupSummary(folder, done), "Back Up Modules", app::Buttons::Ok,
                         allSaved ? app::Icon::Information : app::Icon::Exclamation);
}

// Commands that work on the document: the selected module and the host's boxes and choosers.
using DocumentOpener = void (*)(app::CNetDB&, QWidget*);
const std::map<uint32_t, DocumentOpener>& documentDialogOf() {
    using namespace app::cmd;
    static const std::map<uint32_t, DocumentOpener> dialogs = {
        {kCompareBackup, &compareWithBackup},
        {kRestoreBackup, &restoreSettings},
    };
    return dialogs;
}

} // namespace

bool RunModuleCommand(uint32_t commandId, app::CNetDB& db, QWidget* parent) {
    if (commandId == app::cmd::kBackupModules) {
        if (db.devices().empty()) return false;
        backUpModules(db, parent);
        return true;
    }
    app::CNetDevice* device = db.selectedDevice();
    if (!device) return false;
    if (const auto open = documentDialogOf().find(commandId); open != documentDialogOf().end()) {
        open->second(db, parent);
        return true;
    }
    const auto open = dialogOf().find(commandId);
    if (open == dialogOf().end()) return false;
    open->second(*device, parent);
    return true;
}

void RunLiveUpdate(app::CNetDB& db, app::Host& host, QWidget* parent) {
    CLiveUpdateDlg dialog(app::LiveUpdateSettingsFromProfile(db.profile()), host, parent);
    dialog.exec();
    if (!dialog.anythingDownloaded()) return;
    db.CloseTransport();
    db.Initialize();
}

} // namespace dialogs
