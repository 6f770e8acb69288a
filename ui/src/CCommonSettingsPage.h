// The page of the other families ("General Settings"): its command buttons in their groups.
#pragma once

#include "CSettingsPage.h"

class CCommonSettingsPage : public CSettingsPage {
    Q_OBJECT

  public:
    explicit CCommonSettingsPage(CSettingsBar* bar);
};
