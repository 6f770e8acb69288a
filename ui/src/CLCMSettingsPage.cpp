/*
 * Hands the base page three captioned groups of command ids: configuration, a CPU access test, and
 * the firmware commands.
 */
#include "CLCMSettingsPage.h"

#include "app/module_commands.h"

using namespace app::cmd;

CLCMSettingsPage::CLCMSettingsPage(CSettingsBar* bar)
    : CSettingsPage(bar, {
                             {"Configuration", {kGeneral, kAdvanced, kPeerToPeer, kEmailConfig}},
                             {"Utils", {kTestCpuAccess}},
                             {"Firmware", {kUpdateFirmware, kUpdateBooter, kRestoreFactory}},
                         }) {
    setObjectName(QStringLiteral("lcmPage"));
}
