/*
 * Builds the base controller's settings page by handing the shared page constructor three titled
 * groups of command ids, each id becoming one button.
 */
#include "CNBXSettingsPage.h"

#include "app/module_commands.h"

using namespace app::cmd;

CNBXSettingsPage::CNBXSettingsPage(CSettingsBar* bar)
    : CSettingsPage(bar, {
                             {"Configuration", {kGeneral, kSerialPort, kIoBase}},
                             {"Utils", {kShowBaseContents}},
                             {"Firmware", {kUpdateFirmware, kUpdateBooter, kRestoreFactory}},
                         }) {
    setObjectName(QStringLiteral("nbxPage"));
}
