/*
 * The settings page for families without their own page: Configuration and Firmware groups of
 * command buttons, handed to CSettingsPage by command id.
 */
#include "CCommonSettingsPage.h"

#include "app/module_commands.h"

using namespace app::cmd;

CCommonSettingsPage::CCommonSettingsPage(CSettingsBar* bar)
    : CSettingsPage(bar, {
                             {"Configuration", {kGeneral, kAdvanced}},
                             {"Firmware", {kUpdateFirmware, kUpdateBooter, kRestoreFactory}},
                         }) {
    setObjectName(QStringLiteral("generalPage"));
}
