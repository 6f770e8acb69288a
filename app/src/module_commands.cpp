/*
 * Registers the module menu commands in a CommandTable and decides when each is enabled for the
 * selected device. Most commands share one enable rule, ModuleCommandEnabled, which looks at the
 * device's family, platform and generation; the two list-wide commands instead need any listed
 * device. Dialog commands forward their id to the dialog callback given to AddModuleCommands,
 * while image updates and maintenance call the update functions and CNetDB directly.
 */
#include "app/module_commands.h"

#include "app/firmware_update.h"
#include "app/host.h"
#include "app/module_types.h"
#include "app/net_db.h"

namespace app {

namespace {

// Families whose modules take firmware and boot-loader images.
bool TakesImages(uint8_t f) {
    // Excludes kXPLC, kNone and kZT, and any family value of 9 or more.
    return f != family::kXPLC && f != family::kNone && f != family::kZT && f < 9;
}

} // namespace

bool ModuleCommandEnabled(uint32_t id, const CNetDevice* d) {
    // With no device, f is kUnread, but every case below also checks d, so nothing is enabled.
    const uint8_t f = d ? d->family() : family::kUnread;
    switch (id) {
    case cmd::kGeneral:
    case cmd::kCompareBackup:
    case cmd::kRestoreBackup:
    case cmd::kResetStats:
    case cmd::kRestoreFactory:
        return d != nullptr;
    case cmd::kIoBase:
        // Needs an NBX family module whose platform value is 4.
        return d && f == family::kNBX && d->platform() == 4;
    case cmd::kSerialPort:
    case cmd::kShowBaseContents:
        return d && f == family::kNBX;
    case cmd::kUpdateFirmware:
    case cmd::kUpdateBooter:
        return d && TakesImages(f);
    case cmd::kTestCpuAccess:
    case cmd::kPeerToPeer:
        return d && f == family::kLCM;
    case cmd::kAdvanced:
        return d && (f == family::kLCM || f == family::kZT);
    case cmd::kEmailConfig:
        return d && f == family::kLCM && d->secondGeneration();
    // Ids not handled here, such as the back-up and assign-address commands, are disabled by this
    // rule; those two carry their own rule.
    default:
        return false;
    }
}

namespace {

using Dialog = std::function<void(uint32_t, CNetDB&)>;
using Run = std::function<void(CNetDB&)>;

void add(CommandTable& table, uint32_t id, const char* caption, const char* prompt, Run run,
         const char* buttonCaption = "") {
    // Every command added this way is enabled by ModuleCommandEnabled for the currently selected
    // device, evaluated whenever the table asks.
    auto enabled = [id](const CNetDB& db) { return ModuleCommandEnabled(id, db.selectedDevice()); };
    table.Add({id, caption, prompt, std::move(run), enabled, {}, buttonCaption});
}

Run openDialog(const Dialog& dialog, uint32_t id) {
    // The dialog callback is captured by copy, together with the command id it receives.
    return [dialog, id](CNetDB& db) { dialog(id, db); };
}

// General and Serial Port are also reached by a double-click, past the enable rule: with
// nothing selected they give the information sound.
Run openForSelected(const Dialog& dialog, uint32_t id) {
    // Checks the selection at run time, because a double-click can run it when the enable rule
    // would say no.
    return [dialog, id](CNetDB& db) {
        if (db.selectedDevice())
            dialog(id, db);
        else
            db.host().Beep(Sound::Information);
    };
}

// Advanced is for communication modules and panel adapters; others get the warning sound.
Run openAdvanced(const Dialog& dialog) {
    return [dialog](CNetDB& db) {
        const CNetDevice* d = db.selectedDevice();
        // Repeats the kAdvanced enable condition at run time, so a call past the enable rule does
        // not open the dialog for other families.
        if (d && (d->family() == family::kLCM || d->family() == family::kZT))
            dialog(cmd::kAdvanced, db);
        else
            db.host().Beep(Sound::Warning);
    };
}

void addSettingsDialogs(CommandTable& table, const Dialog& dialog) {
    add(table, cmd::kGeneral, "&General...", "General module settings (ID, Name, Description, etc)",
        openForSelected(dialog, cmd::kGeneral));
    add(table, cmd::kIoBase, "I/O &Base...", "Configures 405 I/O base contents",
        openDialog(dialog, cmd::kIoBase));
    add(table, cmd::kSerialPort, "&Serial Port...", "Configure serial port",
        openForSelected(dialog, cmd::kSerialPort));
    add(table, cmd::kShowBaseContents, "Show Base &Contents...", "Display installed I/O modules",
        openDialog(dialog, cmd::kShowBaseContents));
    add(table, cmd::kAdvanced, "&Advanced...", "Advanced module settings", openAdvanced(dialog));
    add(table, cmd::kPeerToPeer, "&Peer to Peer Configuration...",
        "Configures peer device table for remote TCP/IP comm", openDialog(dialog, cmd::kPeerToPeer),
        "Peer to Peer Config...");
    add(table, cmd::kEmailConfig, "&EMail Configuration...", "Configures LCM email paramaters",
        openDialog(dialog, cmd::kEmailConfig), "EMail Config...");
}

void addImageUpdates(CommandTable& table) {
    add(table, cmd::kUpdateFirmware, "Update &Firmware...", "Updates module's operation system",
        [](CNetDB& db) { UpdateFirmware(db); });
    add(table, cmd::kUpdateBooter, "Update &Booter...", "Updates module's low level startup code",
        [](CNetDB& db) { UpdateBooter(db); });
}

void addMaintenance(CommandTable& table) {
    add(table, cmd::kTestCpuAccess, "Test &CPU Access!", "Test the LCM's access to the PLC",
        [](CNetDB& db) { db.TestCPUAccess(); });
    add(table, cmd::kResetStats, "Reset Stats", "Reset the module's Ethernet statistics",
        [](CNetDB& db) { db.ResetEthernetStats(); });
    add(table, cmd::kRestoreFactory, "Restore &Factory Settings...",
        "Erases all configuration, and restores module to orginal factory settings",
        [](CNetDB& db) { db.RestoreFactorySettings(); });
}

// Backups of the module's settings records: what a module holds saved, compared and written back;
// and settings written to many modules from a list.
void addBackups(CommandTable& table, const Dialog& dialog) {
    add(table, cmd::kCompareBackup, "Compare with Bac&kup...",
        "Shows where the module's settings differ from a backup",
        openDialog(dialog, cmd::kCompareBackup));
    add(table, cmd::kRestoreBackup, "Restore Se&ttings...",
        "Writes a backup's settings back to the module", openDialog(dialog, cmd::kRestoreBackup));
    // Work over the listed modules: enabled while any is listed.
    auto addForList = [&](uint32_t id, const char* caption, const char* prompt) {
        // Enabled by whether CNetDB lists any devices, not by the selection, since these commands
        // work over every listed module.
        auto anyListed = [](const CNetDB& db) { return !db.devices().empty(); };
        table.Add({id, caption, prompt, openDialog(dialog, id), anyListed, {}, ""});
    };
    addForList(cmd::kBackupModules, "&Back Up Modules...",
               "Saves the settings of the modules, one file each");
    addForList(cmd::kAssignAddresses, "&Assign Addresses from File...",
               "Writes addresses, IDs and names from a list to the modules it names");
}

} // namespace

void AddModuleCommands(CommandTable& table, std::function<void(uint32_t, CNetDB&)> dialog) {
    // Adds the groups in this order: settings dialogs, image updates, maintenance, backups.
    addSettingsDialogs(table, dialog);
    addImageUpdates(table);
    addMaintenance(table);
    addBackups(table, dialog);
}

} // namespace app
