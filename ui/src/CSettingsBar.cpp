/*
 * Keeps one tab widget in a dock and shows in it a subset of six pages, all created once and
 * hidden at construction. UpdatePages reads the document's selected module and does one of three
 * things: it shows only the general help, hands the module to the pages already shown, or rebuilds
 * the tabs when the family differs from shownFamily_. Page buttons reach the command actions
 * through runCommand, isCommandEnabled and buttonCaption.
 */
#include "CSettingsBar.h"

#include "CCommandActions.h"
#include "CCommonSettingsPage.h"
#include "CHelpPage.h"
#include "CInfoPage.h"
#include "CLCMSettingsPage.h"
#include "CNBXSettingsPage.h"
#include "CSettingsPage.h"

#include "app/net_db.h"

#include <QApplication>
#include <QPointer>
#include <QTabWidget>

using app::SettingsPage;

CSettingsBar::CSettingsBar(CCommandActions* commands, QWidget* parent)
    : QDockWidget(QStringLiteral("Settings Bar"), parent), commands_(commands),
      tabs_(new QTabWidget(this)) {
    setObjectName(QStringLiteral("settingsBar"));
    setAllowedAreas(Qt::BottomDockWidgetArea | Qt::TopDockWidgetArea);
    tabs_->setAccessibleName(QStringLiteral("Settings pages"));
    infoPage_ = new CInfoPage(this);
    nbxPage_ = new CNBXSettingsPage(this);
    lcmPage_ = new CLCMSettingsPage(this);
    generalPage_ = new CCommonSettingsPage(this);
    familyHelpPage_ = new CHelpPage(QStringLiteral("Help"), this);
    generalHelpPage_ = new CHelpPage(QStringLiteral("General Help"), this);
    generalHelpPage_->loadResource(QString::fromUtf8(app::kGeneralHelpResource.data()));
    // Every page starts hidden and outside the tabs, so the tab widget stays empty until the first
    // UpdatePages.
    for (QWidget* w :
         {static_cast<QWidget*>(infoPage_), static_cast<QWidget*>(nbxPage_),
          static_cast<QWidget*>(lcmPage_), static_cast<QWidget*>(generalPage_),
          static_cast<QWidget*>(familyHelpPage_), static_cast<QWidget*>(generalHelpPage_)})
        w->hide();
    setWidget(tabs_);
}

QWidget* CSettingsBar::page(SettingsPage page) const {
    switch (page) {
    case SettingsPage::Info:
        return infoPage_;
    case SettingsPage::NBX:
        return nbxPage_;
    case SettingsPage::LCM:
        return lcmPage_;
    case SettingsPage::General:
        return generalPage_;
    case SettingsPage::FamilyHelp:
        return familyHelpPage_;
    case SettingsPage::GeneralHelp:
        return generalHelpPage_;
    }
    return nullptr;
}

bool CSettingsBar::isShown(SettingsPage p) const {
    return tabs_->indexOf(page(p)) >= 0;
}

void CSettingsBar::showPage(SettingsPage p, uint8_t familyCode) {
    if (isShown(p)) return;
    const std::string_view caption = app::PageCaption(p, familyCode);
    tabs_->addTab(page(p),
                  QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())));
}

void CSettingsBar::hidePage(SettingsPage p) {
    const int index = tabs_->indexOf(page(p));
    if (index < 0) return;
    // removeTab does not delete the page, so the page is hidden here to keep it out of sight until
    // it is added again.
    tabs_->removeTab(index);
    page(p)->hide();
}

namespace {

constexpr SettingsPage kAllPages[] = {SettingsPage::Info,       SettingsPage::NBX,
                                      SettingsPage::LCM,        SettingsPage::General,
                                      SettingsPage::FamilyHelp, SettingsPage::GeneralHelp};

} // namespace

void CSettingsBar::UpdatePages() {
    // Held in a QPointer so that a focus widget destroyed during the rebuild is not given focus
    // again.
    QPointer<QWidget> focus = QApplication::focusWidget();
    QWidget* front = tabs_->currentWidget();
    // Painting is held off while tabs are removed and added, so the intermediate states are not
    // drawn.
    setUpdatesEnabled(false);
    app::CNetDevice* module = document_ ? document_->selectedDevice() : nullptr;
    QWidget* bringForward = nullptr;
    if (!module)
        showNoModule();
    else if (module->family() == shownFamily_)
        giveModuleToShownPages(module);
    else
        bringForward = rebuildTabs(module);
    // When no rebuild names a page, the previous front page stays in front if it is still a tab;
    // otherwise the first tab comes to the front.
    if (!bringForward) bringForward = tabs_->indexOf(front) >= 0 ? front : tabs_->widget(0);
    tabs_->setCurrentWidget(bringForward);
    updatePageWidgets();
    if (focus) focus->setFocus();
    setUpdatesEnabled(true);
}

void CSettingsBar::showNoModule() {
    for (SettingsPage p : kAllPages)
        if (p != SettingsPage::GeneralHelp) hidePage(p);
    showPage(SettingsPage::GeneralHelp, kNoFamily);
    infoPage_->setModule(nullptr);
}

void CSettingsBar::giveModuleToShownPages(app::CNetDevice* module) {
    // Only pages that are tabs get the module; hidden pages keep whatever module they had.
    for (CSettingsPage* p : {nbxPage_, generalPage_, lcmPage_})
        if (tabs_->indexOf(p) >= 0) p->setModule(module);
    if (tabs_->indexOf(infoPage_) >= 0) infoPage_->setModule(module);
}

// The tabs of the module's family, the family's help loaded; the page to bring to the front.
QWidget* CSettingsBar::rebuildTabs(app::CNetDevice* module) {
    shownFamily_ = module->family();
    for (SettingsPage p : kAllPages)
        hidePage(p);
    const app::PageSet set = app::PagesForFamily(shownFamily_);
    const std::string_view help = app::FamilyHelpResource(shownFamily_);
    // A family without its own help keeps the help page's previous caption and content.
    if (!help.empty()) {
        familyHelpPage_->setCaption(
            QString::fromUtf8(app::PageCaption(SettingsPage::FamilyHelp, shownFamily_).data()));
        familyHelpPage_->loadResource(QString::fromUtf8(help.data()));
    }
    for (SettingsPage p : set.tabs) {
        showPage(p, shownFamily_);
        if (p == SettingsPage::Info) infoPage_->setModule(module);
        // qobject_cast yields null for the info and help pages, so only settings pages get the
        // module here.
        if (auto* settings = qobject_cast<CSettingsPage*>(page(p))) settings->setModule(module);
    }
    return page(set.active);
}

void CSettingsBar::updatePageWidgets() {
    infoPage_->updateWidgets();
    // All three settings pages are refreshed, whether or not they are tabs.
    for (CSettingsPage* p : {nbxPage_, lcmPage_, generalPage_})
        p->updateWidgets();
}

void CSettingsBar::runCommand(uint32_t id) {
    commands_->run(id);
    // A command can change what other commands may do, so the buttons are refreshed after each
    // run.
    updatePageWidgets();
}

bool CSettingsBar::isCommandEnabled(uint32_t id) const {
    return commands_->isEnabled(id);
}

QString CSettingsBar::buttonCaption(uint32_t id) const {
    return commands_->buttonCaption(id);
}

QStringList CSettingsBar::tabCaptions() const {
    QStringList captions;
    for (int k = 0; k < tabs_->count(); ++k)
        captions << tabs_->tabText(k);
    return captions;
}

QString CSettingsBar::currentCaption() const {
    // With no tabs the index is -1 and the caption is empty.
    return tabs_->currentIndex() >= 0 ? tabs_->tabText(tabs_->currentIndex()) : QString();
}
