#include "CNBXSettingsPage.h"

#include "app/module_commands.h"

using namespace app::cmd;

CNBXSettingsPage::CNBXSettingsPage(CSettingsBar* bar)
    : CSettingsPage(bar, {
                             {"Configuration",
                              {{kGeneral, "General..."},
                               {kSerialPort, "Serial Port..."},
                               {kIoBase, "I/O Base..."}}},
                             {"Utils", {{kShowBaseContents, "Show Base Contents..."}}},
                             {"Firmware",
                              {{kUpdateFirmware, "Update Firmware..."},
                               {kUpdateBooter, "Update Booter..."},
                               {kRestoreFactory, "Restore Factory Settings..."}}},
                         }) {
    setObjectName(QStringLiteral("nbxPage"));
}
