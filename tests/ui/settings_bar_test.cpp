// labels: gui
// The settings bar against simulated modules: the tabs and enabled buttons of each family, the
// page kept in front, the information fields and Reset Stats.
#include "ui_fixture.h"

#include "CHelpPage.h"
#include "CInfoPage.h"
#include "CSettingsPage.h"

#include "app/module_commands.h"

#include <QPushButton>
#include <QStyle>
#include <QTabWidget>

namespace {

using namespace app::cmd;
using uitest::UiFixture;

// One module of each kind the bar tells apart.
const char* kPlant = R"({"modules":[
  {"mac":"00:E0:62:00:00:01","family":6,"platform":1,"generation":0,"name":"ZT"},
  {"mac":"00:E0:62:00:00:02","family":2,"platform":4,"generation":0,"name":"XPLC"},
  {"mac":"00:E0:62:00:00:03","family":0,"platform":2,"generation":1,"name":"Q2 base"},
  {"mac":"00:E0:62:00:00:04","family":0,"platform":4,"generation":0,"name":"Q4 base"},
  {"mac":"00:E0:62:00:00:05","family":1,"platform":2,"generation":0,"name":"LCM one",
   "info":{"ethernetStats":{"missedFrames":5,"txCollisions":3,"txErrors":9}}},
  {"mac":"00:E0:62:00:00:06","family":1,"platform":4,"generation":1,"name":"LCM two"},
  {"mac":"00:E0:62:00:00:07","family":5,"platform":0,"generation":0,"name":"Unknown"}
]})";

// Adds two helpers to UiFixture: one selects a list row by the address text that the list shows,
// and the other fetches one of the bar's pages as a CSettingsPage.
class SettingsBarTest : public UiFixture {
  protected:
    // The address uses spaces, as the list shows it, not the colons of the plant JSON. If rowOf
    // finds no shown row it returns -1, and the ASSERT then leaves this helper. The caller's
    // checks still run and fail on their own. processEvents lets reactions queued by the selection
    // change run before the caller inspects the bar.
    void select(const char* address) {
        const int row = rowOf(address);
        ASSERT_GE(row, 0) << address;
        list().selectRow(row);
        QApplication::processEvents();
    }
    // qobject_cast gives null when the page at p is absent or is not a CSettingsPage. Callers
    // dereference the result, so p must name a settings page that the selected module's family
    // shows.
    CSettingsPage* settingsPage(app::SettingsPage p) {
        return qobject_cast<CSettingsPage*>(bar().page(p));
    }
};

// One module's expectations: its address as listed, the tab captions in order, the settings page
// to inspect and the buttons to check on it.
struct FamilyCase {
    const char* address;
    QStringList tabs;
    app::SettingsPage page; // the settings page whose buttons are checked
    // Pairs of a command id and whether its button must be enabled. Buttons not listed are not
    // checked.
    std::vector<std::pair<uint32_t, bool>> buttons;
};

// Each case selects one module of the plant, then checks the captions, the page in front and the
// listed buttons. Module 07 has no settings page, so it is checked after the loop and must show
// General Help alone.
TEST_F(SettingsBarTest, TabsAndEnabledButtonsPerFamily) {
    startJson(kPlant);
    open();
    using P = app::SettingsPage;
    const QStringList general = {"Module Info", "General Settings", "General Help"};
    const QStringList nbx = {"Module Info", "NBX Settings", "NBX Help", "General Help"};
    const QStringList lcm = {"Module Info", "LCM Settings", "LCM Help", "General Help"};
    // The cases follow plant order, 01 to 06. Modules 01 and 02 share the general tabs, 03 and 04
    // the NBX tabs, and 05 and 06 the LCM tabs.
    const FamilyCase cases[] = {
        {"00 E0 62 00 00 01",
         general,
         P::General,
         {{kGeneral, true},
          {kAdvanced, true},
          {kRestoreFactory, true},
          {kUpdateFirmware, false},
          {kUpdateBooter, false}}},
        {"00 E0 62 00 00 02",
         general,
         P::General,
         {{kAdvanced, false}, {kUpdateFirmware, false}, {kUpdateBooter, false}}},
        {"00 E0 62 00 00 03",
         nbx,
         P::NBX,
         {{kIoBase, false},
          {kSerialPort, true},
          {kShowBaseContents, true},
          {kUpdateFirmware, true}}},
        {"00 E0 62 00 00 04", nbx, P::NBX, {{kIoBase, true}, {kSerialPort, true}}},
        {"00 E0 62 00 00 05",
         lcm,
         P::LCM,
         {{kEmailConfig, false},
          {kGeneral, true},
          {kAdvanced, true},
          {kPeerToPeer, true},
          {kTestCpuAccess, true},
          {kUpdateFirmware, true},
          {kUpdateBooter, true},
          {kRestoreFactory, true}}},
        {"00 E0 62 00 00 06", lcm, P::LCM, {{kEmailConfig, true}}},
    };
    for (const FamilyCase& c : cases) {
        // Failures are tagged with the case's address so that the failing module can be told
        // apart.
        SCOPED_TRACE(c.address);
        select(c.address);
        EXPECT_EQ(bar().tabCaptions(), c.tabs);
        // Between two modules of one family this holds only because the info page was already in
        // front. The next test shows that another page in front is carried over.
        EXPECT_EQ(bar().currentCaption(), "Module Info");
        CSettingsPage* page = settingsPage(c.page);
        for (auto [id, enabled] : c.buttons) {
            // ASSERT_NE ends the test before the null button would be dereferenced just below.
            ASSERT_NE(page->button(id), nullptr) << id;
            EXPECT_EQ(page->button(id)->isEnabled(), enabled) << id;
        }
    }
    select("00 E0 62 00 00 07");
    EXPECT_EQ(bar().tabCaptions(), QStringList{"General Help"});
}

// The trace: LCM one is selected and LCM Help is put in front. LCM two keeps that page, and every
// page now points at LCM two. A base controller then brings Module Info back and rebuilds the
// family help page.
TEST_F(SettingsBarTest, PageInFrontStaysBetweenLcmsAndIsRebuiltForABaseController) {
    startJson(kPlant);
    open();
    select("00 E0 62 00 00 05");
    bar().tabs()->setCurrentWidget(bar().page(app::SettingsPage::FamilyHelp));
    select("00 E0 62 00 00 06");
    EXPECT_EQ(bar().currentCaption(), "LCM Help");
    EXPECT_EQ(bar().infoPage()->module()->name(), "LCM two");
    EXPECT_EQ(settingsPage(app::SettingsPage::LCM)->module()->name(), "LCM two");
    // kEmailConfig is disabled for LCM one in the table above. Its being enabled here shows that
    // the page re-evaluated its buttons and did not only swap the module.
    EXPECT_TRUE(settingsPage(app::SettingsPage::LCM)->button(kEmailConfig)->isEnabled());

    select("00 E0 62 00 00 03");
    EXPECT_EQ(bar().currentCaption(), "Module Info");
    // Index 2 is the family help tab, after Module Info and NBX Settings.
    EXPECT_EQ(bar().tabCaptions()[2], "NBX Help");
    EXPECT_TRUE(bar().familyHelpPage()->text().contains("Show Base Contents"));
}

TEST_F(SettingsBarTest, InfoFieldsRevisionsAndResetStats) {
    startJson(kPlant);
    open();
    select("00 E0 62 00 00 05"); // first generation: no hardware revision record
    CInfoPage* info = bar().infoPage();
    // Fields 3 to 5 read N/A for the first-generation module. Fields 6, 7 and 11 match the plant's
    // missedFrames 5, txCollisions 3 and txErrors 9.
    EXPECT_EQ(info->fieldText(3), "N/A");
    EXPECT_EQ(info->fieldText(4), "N/A");
    EXPECT_EQ(info->fieldText(5), "N/A");
    EXPECT_EQ(info->fieldText(6), "5");
    EXPECT_EQ(info->fieldText(7), "3");
    EXPECT_EQ(info->fieldText(11), "9");

    // After the click, every statistics field from 6 through 11 must read 0, not only the three
    // that the plant set.
    QTest::mouseClick(info->resetStatsButton(), Qt::LeftButton);
    for (size_t k = 6; k < 12; ++k)
        EXPECT_EQ(info->fieldText(k), "0") << k;

    select("00 E0 62 00 00 06"); // second generation: the simulator's revisions 2 and 1
    // The same CInfoPage object now shows LCM two. The revision text 2B comes from the simulator,
    // as the comment above says.
    EXPECT_EQ(info->fieldText(3), "2B");
    EXPECT_NE(info->fieldText(5), "N/A");
}

// The bar opens as tall as its tallest form page (the help pages scroll), whichever page is in
// front. The tab widget's frame may round the room a page gets by a few pixels.
TEST_F(SettingsBarTest, StartsAsTallAsItsTallestPage) {
    startJson(kPlant);
    open();
    // Only the form pages count. The help pages scroll, so they do not set the bar's height.
    int tallest = 0;
    for (auto p : {app::SettingsPage::Info, app::SettingsPage::NBX, app::SettingsPage::LCM,
                   app::SettingsPage::General})
        tallest = std::max(tallest, bar().page(p)->sizeHint().height());
    // A hint of zero would make both checks below pass on any room.
    ASSERT_GT(tallest, 0);
    // Two frame widths are allowed. With a frame width of 2, for example, a room from tallest to
    // tallest+4 passes.
    const int rounding = 2 * bar().style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    auto expectRoomOfTallest = [&] {
        // The room is the height of whichever page is in front, so one lambda checks both the info
        // page and the help page.
        const int room = bar().tabs()->currentWidget()->height();
        EXPECT_GE(room, tallest);
        EXPECT_LE(room, tallest + rounding) << "the bar starts taller than its pages";
    };
    // The first check is of the bar as it opened, before any module is selected.
    expectRoomOfTallest();
    select("00 E0 62 00 00 05"); // an LCM: its help page in front
    bar().tabs()->setCurrentWidget(bar().familyHelpPage());
    QApplication::processEvents();
    expectRoomOfTallest();
}

// A plant with no modules leaves nothing selected and only the General Help tab.
TEST_F(SettingsBarTest, EmptyScanShowsOnlyGeneralHelp) {
    startJson(R"({"modules":[]})");
    open();
    EXPECT_EQ(list().rowCountShown(), 0);
    EXPECT_EQ(frame().document().selectedDevice(), nullptr);
    EXPECT_EQ(bar().tabCaptions(), QStringList{"General Help"});
    // isVisibleTo checks visibility relative to the frame, so the page must not be hidden under
    // the frame.
    EXPECT_TRUE(bar().page(app::SettingsPage::GeneralHelp)->isVisibleTo(&frame()));
}

} // namespace
