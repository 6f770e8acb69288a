#include "CCommonSettingsPage.h"

#include "app/module_commands.h"

using namespace app::cmd;

CCommonSettingsPage::CCommonSettingsPage(CSettingsBar* bar)
    : CSettingsPage(bar,
                    {
                        {"Configuration", {{kGeneral, "General..."}, {kAdvanced, "Advanced..."}}},
                        {"Firmware",
                         {{kUpdateFirmware, "Update Firmware..."},
                          {kUpdateBooter, "Update Booter..."},
                          {kRestoreFactory, "Restore Factory Settings..."}}},
                    }) {
    setObjectName(QStringLiteral("generalPage"));
}
