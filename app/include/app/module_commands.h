// The module commands (1023 to 1045) of the settings pages and the list's context menus, and the
// front end's own command ids, joined to the command table with their prompts and enable rules.
#pragma once

#include "app/commands.h"

#include <cstdint>
#include <functional>
#include <string_view>

namespace app {

class CNetDevice;

namespace cmd {
inline constexpr uint32_t kGeneral = 1023;
inline constexpr uint32_t kIoBase = 1024;
inline constexpr uint32_t kSerialPort = 1025;
inline constexpr uint32_t kShowBaseContents = 1026;
inline constexpr uint32_t kUpdateFirmware = 1027;
inline constexpr uint32_t kUpdateBooter = 1028;
inline constexpr uint32_t kTestCpuAccess = 1031;
inline constexpr uint32_t kResetStats = 1032;
inline constexpr uint32_t kAdvanced = 1040;
inline constexpr uint32_t kRestoreFactory = 1041;
inline constexpr uint32_t kPeerToPeer = 1042;
inline constexpr uint32_t kEmailConfig = 1043;
inline constexpr uint32_t kCompareBackup = 1044;
inline constexpr uint32_t kRestoreBackup = 1045;
inline constexpr uint32_t kSettingsBar = 32779;
inline constexpr uint32_t kLiveUpdate = 32785;
inline constexpr uint32_t kExport = 32790;
inline constexpr uint32_t kBackupModules = 32791;
inline constexpr uint32_t kAssignAddresses = 32792;
} // namespace cmd

// The enable rule of a module command for the selected module (null: none selected); false
// for ids that are no module command.
bool ModuleCommandEnabled(uint32_t id, const CNetDevice* selected);

// Adds the module commands. The core carries out Update Firmware, Update Booter, Test CPU Access,
// Reset Stats and Restore Factory Settings itself; every other command, once its own checks pass
// (General and Serial Port with nothing selected give the information sound, Advanced outside
// its families the warning sound), goes to `dialog` with its id: the front end's dialogs. So do
// Compare with Backup, Restore Settings, Back Up Modules and Assign Addresses from File (the last
// two while any module is listed).
void AddModuleCommands(CommandTable& table, std::function<void(uint32_t, CNetDB&)> dialog);

} // namespace app
