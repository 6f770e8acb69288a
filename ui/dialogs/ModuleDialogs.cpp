/*
 * Routes a module command id to the dialog that handles it. RunModuleCommand first handles the two
 * whole-network commands, which need only a non-empty module list. It then requires a selected
 * module and looks the id up in two static tables: first the commands that take the whole
 * document, then those that take the selected module. Each table entry is a plain function
 * pointer, mostly runModal instantiations that build the dialog and block in exec. RunLiveUpdate
 * rebuilds the document only after its dialog reports a download.
 */
#include "ModuleDialogs.h"

#include "AssignAddresses.h"
#include "BackupDialogs.h"
#include "CBaseConfigDlg.h"
#include "CEmailConfigDlg.h"
#include "CGeneralSettingsDlg.h"
#include "CLcmAdvancedDlg.h"
#include "CLiveUpdateDlg.h"
#include "CPeerToPeerDlg.h"
#include "CSerialPortDlg.h"
#include "CShowBaseContentsDlg.h"
#include "CZtAdvancedDlg.h"

#include "app/live_update_settings.h"
#include "app/module_commands.h"
#include "app/net_db.h"

#include <map>

namespace dialogs {

namespace {

using Opener = void (*)(app::CNetDevice&, QWidget*);

// Builds the dialog on the stack from the module and parent and returns once its modal loop ends;
// the result of exec is ignored here.
template <class Dialog> void runModal(app::CNetDevice& device, QWidget* parent) {
    Dialog dialog(device, parent);
    dialog.exec();
}

// Advanced settings are the protocol settings on a communication module, the subnet mask on
// the others that offer the command.
void runAdvanced(app::CNetDevice& device, QWidget* parent) {
    // Family kLCM gets CLcmAdvancedDlg; every other family gets CZtAdvancedDlg.
    if (device.family() == app::family::kLCM)
        runModal<CLcmAdvancedDlg>(device, parent);
    else
        runModal<CZtAdvancedDlg>(device, parent);
}

// A function-local static, built once on first call and shared by every later lookup; an id
// missing here makes RunModuleCommand return false.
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

// Commands that work on the document: the selected module and the host's boxes and choosers.
using DocumentOpener = void (*)(app::CNetDB&, QWidget*);
// Same pattern as dialogOf, but each entry receives the whole document rather than the selected
// module.
const std::map<uint32_t, DocumentOpener>& documentDialogOf() {
    using namespace app::cmd;
    static const std::map<uint32_t, DocumentOpener> dialogs = {
        {kCompareBackup, &CompareWithBackup},
        {kRestoreBackup, &RestoreSettings},
    };
    return dialogs;
}

} // namespace

// Backup and address assignment are tested before the selection check, so they run with nothing
// selected as long as any module is listed. The document-level commands below still need a
// selection, even though they receive the whole document.
bool RunModuleCommand(uint32_t commandId, app::CNetDB& db, QWidget* parent) {
    if (commandId == app::cmd::kBackupModules) {
        if (db.devices().empty()) return false;
        BackUpModules(db, parent);
        return true;
    }
    if (commandId == app::cmd::kAssignAddresses) {
        if (db.devices().empty()) return false;
        AssignAddressesFromFile(db, parent);
        return true;
    }
    app::CNetDevice* device = db.selectedDevice();
    if (!device) return false;
    if (const auto open = documentDialogOf().find(commandId); open != documentDialogOf().end()) {
        open->second(db, parent);
        return true;
    }
    // Reached only with a selected module, so dereferencing device below cannot be null.
    const auto open = dialogOf().find(commandId);
    if (open == dialogOf().end()) return false;
    open->second(*device, parent);
    return true;
}

void RunLiveUpdate(app::CNetDB& db, app::Host& host, QWidget* parent) {
    // exec blocks until the dialog closes, and only then is anythingDownloaded read.
    CLiveUpdateDlg dialog(app::LiveUpdateSettingsFromProfile(db.profile()), host, parent);
    dialog.exec();
    if (!dialog.anythingDownloaded()) return;
    // The transport is closed before Initialize so the rebuild starts from a fresh link; with
    // nothing downloaded the document is left as it was.
    db.CloseTransport();
    db.Initialize();
}

} // namespace dialogs
