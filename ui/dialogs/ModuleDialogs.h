// The one entry point of the module dialogs: the window's command table calls it for the module
// commands and for Live Update.
#pragma once

namespace app {
class CNetDB;
class Host;
} // namespace app

class QWidget;

namespace dialogs {

// Module command ids.
inline constexpr int kCmdGeneral = 1023;
inline constexpr int kCmdIoBase = 1024;
inline constexpr int kCmdSerialPort = 1025;
inline constexpr int kCmdShowBaseContents = 1026;
inline constexpr int kCmdUpdateFirmware = 1027;
inline constexpr int kCmdUpdateBooter = 1028;
inline constexpr int kCmdAdvanced = 1040;
inline constexpr int kCmdPeerToPeer = 1042;
inline constexpr int kCmdEmailConfig = 1043;
inline constexpr int kCmdLiveUpdate = 32785;

// Runs the module command on the document's selected module (opens its dialog, or runs the
// update command); false for an id that is not a module command.
bool RunModuleCommand(int commandId, app::CNetDB& db, app::Host& host, QWidget* parent);

// The Live Update dialog; afterwards, when it stored a file, the link is reopened and the
// network scanned again so that every module is compared with the new files.
void RunLiveUpdate(app::CNetDB& db, app::Host& host, QWidget* parent);

} // namespace dialogs
