// The settings bar: a docking bar along the bottom of the main window whose tabs are the pages
// for the selected module's family (information, settings buttons, help). It owns the module
// commands of its pages and of the list's context menus: each goes through the command table.
#pragma once

#include "app/settings_pages.h"

#include <QDockWidget>

#include <cstdint>

class CCommandActions;
class CHelpPage;
class CInfoPage;
class CSettingsPage;
class QTabWidget;

namespace app {
class CNetDB;
class CNetDevice;
} // namespace app

class CSettingsBar : public QDockWidget {
    Q_OBJECT

  public:
    CSettingsBar(CCommandActions* commands, QWidget* parent);

    void setDocument(app::CNetDB* document) { document_ = document; }

    // Rebuilds the tabs for the selected module's family, or gives the module to the pages
    // already shown when the family has not changed (the page in front stays in front).
    void UpdatePages();
    // The next UpdatePages rebuilds the tabs.
    void ForgetShownFamily() { shownFamily_ = kNoFamily; }

    void runCommand(uint32_t id);
    bool isCommandEnabled(uint32_t id) const;
    QString buttonCaption(uint32_t id) const;

    QWidget* page(app::SettingsPage page) const;
    CInfoPage* infoPage() const { return infoPage_; }
    CHelpPage* familyHelpPage() const { return familyHelpPage_; }
    QTabWidget* tabs() const { return tabs_; }
    QStringList tabCaptions() const;
    QString currentCaption() const;

  private:
    static constexpr uint8_t kNoFamily = 255;
    void showPage(app::SettingsPage page, uint8_t familyCode);
    void hidePage(app::SettingsPage page);
    bool isShown(app::SettingsPage page) const;
    void updatePageWidgets();
    void showNoModule();
    void giveModuleToShownPages(app::CNetDevice* module);
    QWidget* rebuildTabs(app::CNetDevice* module);

    CCommandActions* commands_;
    app::CNetDB* document_ = nullptr;
    QTabWidget* tabs_;
    CInfoPage* infoPage_;
    CSettingsPage* nbxPage_;
    CSettingsPage* lcmPage_;
    CSettingsPage* generalPage_;
    CHelpPage* familyHelpPage_;
    CHelpPage* generalHelpPage_;
    uint8_t shownFamily_ = kNoFamily;
};
