#include "ModuleDialogs.h"

#include "CBaseConfigDlg.h"
#include "CEmailConfigDlg.h"
#include "CGeneralSettingsDlg.h"
#include "CLcmAdvancedDlg.h"
#include "CLiveUpdateDlg.h"
#include "CPeerToPeerDlg.h"
#include "CSerialPortDlg.h"
#include "CShowBaseContentsDlg.h"
#include "CZtAdvancedDlg.h"

#include "app/firmware_update.h"
#include "app/host.h"
#include "app/net_db.h"

#include "liveupdate/settings.h"

namespace dialogs {

namespace {

template <class Dialog> void runModal(app::CNetDevice& device, QWidget* parent) {
    Dialog dialog(device, parent);
    dialog.exec();
}

} // namespace

bool RunModuleCommand(int commandId, app::CNetDB& db, app::Host& host, QWidget* parent) {
    app::CNetDevice* device = db.selectedDevice();
    const auto needDevice = [&](app::Sound sound) {
        if (!device) host.Beep(sound);
        return device != nullptr;
    };
    switch (commandId) {
    case kCmdGeneral:
        if (needDevice(app::Sound::Information)) runModal<CGeneralSettingsDlg>(*device, parent);
        return true;
    case kCmdIoBase:
        if (needDevice(app::Sound::Warning)) runModal<CBaseConfigDlg>(*device, parent);
        return true;
    case kCmdSerialPort:
        if (needDevice(app::Sound::Information)) runModal<CSerialPortDlg>(*device, parent);
        return true;
    case kCmdShowBaseContents:
        if (needDevice(app::Sound::Warning)) runModal<CShowBaseContentsDlg>(*device, parent);
        return true;
    case kCmdUpdateFirmware:
        app::UpdateFirmware(db);
        return true;
    case kCmdUpdateBooter:
        app::UpdateBooter(db);
        return true;
    case kCmdAdvanced:
        if (device && device->family() == app::family::kLCM)
            runModal<CLcmAdvancedDlg>(*device, parent);
        else if (device && device->family() == app::family::kZT)
            runModal<CZtAdvancedDlg>(*device, parent);
        else
            host.Beep(app::Sound::Warning);
        return true;
    case kCmdPeerToPeer:
        if (needDevice(app::Sound::Warning)) runModal<CPeerToPeerDlg>(*device, parent);
        return true;
    case kCmdEmailConfig:
        if (needDevice(app::Sound::Warning)) runModal<CEmailConfigDlg>(*device, parent);
        return true;
    default:
        return false;
    }
}

void RunLiveUpdate(app::CNetDB& db, app::Host& host, QWidget* parent) {
    CLiveUpdateDlg dialog(liveupdate::SettingsFromProfile(db.profile()), host, parent);
    dialog.exec();
    if (!dialog.anythingDownloaded()) return;
    db.CloseTransport();
    db.Initialize();
}

} // namespace dialogs
