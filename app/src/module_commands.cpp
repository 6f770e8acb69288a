#include "app/module_commands.h"

#include "app/firmware_update.h"
#include "app/host.h"
#include "app/module_types.h"
#include "app/net_db.h"

namespace app {

namespace {

// Families whose modules take firmware and boot-loader images.
bool TakesImages(uint8_t f) {
    return f != family::kXPLC && f != family::kNone && f != family::kZT && f < 9;
}

} // namespace

bool ModuleCommandEnabled(uint32_t id, const CNetDevice* d) {
    const uint8_t f = d ? d->family() : family::kUnread;
    switch (id) {
    case cmd::kGeneral:
    case cmd::kResetStats:
    case cmd::kRestoreFactory:
        return d != nullptr;
    case cmd::kIoBase:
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
    default:
        return false;
    }
}

void AddModuleCommands(CommandTable& table, std::function<void(uint32_t, CNetDB&)> dialog) {
    auto rule = [](uint32_t id) {
        return [id](const CNetDB& db) { return ModuleCommandEnabled(id, db.selectedDevice()); };
    };
    auto add = [&](uint32_t id, const char* caption, const char* prompt,
                   std::function<void(CNetDB&)> run, const char* buttonCaption = "") {
        table.Add({id, caption, prompt, std::move(run), rule(id), {}, buttonCaption});
    };
    auto open = [dialog](uint32_t id) { return [dialog, id](CNetDB& db) { dialog(id, db); }; };
    // General and Serial Port are also reached by a double-click, past the enable rule.
    auto openSelected = [dialog](uint32_t id) {
        return [dialog, id](CNetDB& db) {
            if (db.selectedDevice())
                dialog(id, db);
            else
                db.host().Beep(Sound::Information);
        };
    };
    add(cmd::kGeneral, "&General...", "General module settings (ID, Name, Description, etc)",
        openSelected(cmd::kGeneral));
    add(cmd::kIoBase, "I/O &Base...", "Configures 405 I/O base contents", open(cmd::kIoBase));
    add(cmd::kSerialPort, "&Serial Port...", "Configure serial port",
        openSelected(cmd::kSerialPort));
    add(cmd::kShowBaseContents, "Show Base &Contents...", "Display installed I/O modules",
        open(cmd::kShowBaseContents));
    add(cmd::kUpdateFirmware, "Update &Firmware...", "Updates module's operation system",
        [](CNetDB& db) { UpdateFirmware(db); });
    add(cmd::kUpdateBooter, "Update &Booter...", "Updates module's low level startup code",
        [](CNetDB& db) { UpdateBooter(db); });
    add(cmd::kTestCpuAccess, "Test &CPU Access!", "Test the LCM's access to the PLC",
        [](CNetDB& db) { db.TestCPUAccess(); });
    add(cmd::kResetStats, "Reset Stats", "Reset the module's Ethernet statistics",
        [](CNetDB& db) { db.ResetEthernetStats(); });
    add(cmd::kAdvanced, "&Advanced...", "Advanced module settings", [dialog](CNetDB& db) {
        const CNetDevice* d = db.selectedDevice();
        if (d && (d->family() == family::kLCM || d->family() == family::kZT))
            dialog(cmd::kAdvanced, db);
        else
            db.host().Beep(Sound::Warning);
    });
    add(cmd::kRestoreFactory, "Restore &Factory Settings...",
        "Erases all configuration, and restores module to orginal factory settings",
        [](CNetDB& db) { db.RestoreFactorySettings(); });
    add(cmd::kPeerToPeer, "&Peer to Peer Configuration...",
        "Configures peer device table for remote TCP/IP comm", open(cmd::kPeerToPeer),
        "Peer to Peer Config...");
    add(cmd::kEmailConfig, "&EMail Configuration...", "Configures LCM email paramaters",
        open(cmd::kEmailConfig), "EMail Config...");
}

} // namespace app
