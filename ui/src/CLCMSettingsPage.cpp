#include "CLCMSettingsPage.h"

#include "app/module_commands.h"

using namespace app::cmd;

CLCMSettingsPage::CLCMSettingsPage(CSettingsBar* bar)
    : CSettingsPage(bar, {
                             {"Configuration",
                              {{kGeneral, "General..."},
                               {kAdvanced, "Advanced..."},
                               {kPeerToPeer, "Peer to Peer Config..."},
                               {kEmailConfig, "EMail Config..."}}},
                             {"Utils", {{kTestCpuAccess, "Test CPU Access!"}}},
                             {"Firmware",
                              {{kUpdateFirmware, "Update Firmware..."},
                               {kUpdateBooter, "Update Booter..."},
                               {kRestoreFactory, "Restore Factory Settings..."}}},
                         }) {
    setObjectName(QStringLiteral("lcmPage"));
}
