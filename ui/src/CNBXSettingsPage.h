// The base controller page ("NBX Settings"): its command buttons in their groups.
#pragma once

#include "CSettingsPage.h"

class CNBXSettingsPage : public CSettingsPage {
    Q_OBJECT

  public:
    explicit CNBXSettingsPage(CSettingsBar* bar);
};
