// The one entry point of the module dialogs: the window's command table calls it for the module
// commands that open a dialog (Back Up Modules, Assign Addresses from File, Compare with Backup
// and Restore Settings among them), and for Live Update.
#pragma once

#include <cstdint>

namespace app {
class CNetDB;
class Host;
} // namespace app

class QWidget;

namespace dialogs {

// Opens the dialog of a module command (an app::cmd id) on the document's selected module; false
// when there is no module or the id opens no dialog. Whether the command may run at all is the
// command table's rule.
bool RunModuleCommand(uint32_t commandId, app::CNetDB& db, QWidget* parent);

// The Live Update dialog; afterwards, when it stored a file, the link is reopened and the
// network scanned again so that every module is compared with the new files.
void RunLiveUpdate(app::CNetDB& db, app::Host& host, QWidget* parent);

} // namespace dialogs
