// The communication module page ("LCM Settings"): its command buttons in their groups.
#pragma once

#include "CSettingsPage.h"

class CLCMSettingsPage : public CSettingsPage {
    Q_OBJECT

  public:
    explicit CLCMSettingsPage(CSettingsBar* bar);
};
