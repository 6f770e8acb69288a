// labels: unit
// The device list's rules without a screen: the sort comparisons, the header-click sequence, the
// pages per family, the filter and the broadcast destination check.
#include "app/device_list.h"
#include "app/link_choices.h"
#include "app/settings_pages.h"

#include <gtest/gtest.h>

namespace {

using app::SortKind;

// One comparison case: two cell texts and the sign their comparison must have.
struct Order {
    SortKind kind;
    const char* first;
    const char* second;
    int expected; // sign of CompareCells(kind, first, second)
};

// Each case is also checked with its arguments swapped and must give the opposite sign, so every
// comparison is shown to be antisymmetric, not just ordered one way.
TEST(DeviceListTest, ComparesEachColumnKindByItsOwnRule) {
    // The IP cases compare octet by octet as numbers (2 before 10, 9.x before 10.x) with
    // parentheses ignored; Ethernet addresses compare byte by byte from the first; model names
    // compare case-sensitively with upper case first and a prefix first; plain text ignores case,
    // and any text sorts after an empty one.
    const Order cases[] = {
        {SortKind::IpAddress, "10.0.0.2", "10.0.0.10", -1},
        {SortKind::IpAddress, "(10.0.0.3)", "10.0.0.2", 1}, // parentheses ignored
        {SortKind::IpAddress, "(10.0.0.2)", "10.0.0.2", 0},
        {SortKind::IpAddress, "9.255.255.255", "10.0.0.0", -1},
        {SortKind::EthernetAddress, "00 11 22 33 00 0A", "00 11 22 33 01 00", -1},
        {SortKind::EthernetAddress, "0A 00 00 00 00 00", "09 FF FF FF FF FF", 1},
        {SortKind::EthernetAddress, "00 E0 62 00 00 01", "00 E0 62 00 00 01", 0},
        {SortKind::Integer, "9", "10", -1},
        {SortKind::Integer, "21", "21", 0},
        {SortKind::ModelName, "Q4-LCM", "q2-lcm", -1},   // upper case before lower case
        {SortKind::ModelName, "Q2-LCM", "Q2-LCM-F", -1}, // a prefix sorts first
        {SortKind::ModelName, "R1Q-LCM", "Q4-NBX", 1},
        {SortKind::Text, "boiler base", "Press Base", -1}, // case ignored
        {SortKind::Text, "LINE 1", "line 1", 0},
        {SortKind::Text, "*", "", 1},
    };
    for (const Order& c : cases) {
        const int got = app::CompareCells(c.kind, c.first, c.second);
        // (got > 0) - (got < 0) reduces any magnitude to -1, 0 or 1, so CompareCells may return
        // any value of the right sign.
        EXPECT_EQ((got > 0) - (got < 0), c.expected) << c.first << " vs " << c.second;
        const int back = app::CompareCells(c.kind, c.second, c.first);
        EXPECT_EQ((back > 0) - (back < 0), -c.expected) << c.second << " vs " << c.first;
    }
}

// The sort starts on kModuleTypeColumn, ascending; a click on another column sorts it ascending,
// each further click on that column flips the direction, and SortBy sets column and direction
// outright, the next click then flipping from the direction SortBy chose.
TEST(DeviceListTest, HeaderClicksAlternatePerColumnAndTheMenuSetsTheDirection) {
    app::ListSortState s;
    EXPECT_EQ(s.column(), app::kModuleTypeColumn);
    EXPECT_TRUE(s.ascending());
    s.Click(4); // the first click on the sorted column still sorts ascending
    EXPECT_TRUE(s.ascending());
    s.Click(6);
    EXPECT_EQ(s.column(), 6);
    EXPECT_TRUE(s.ascending());
    s.Click(6);
    EXPECT_FALSE(s.ascending());
    s.Click(6);
    EXPECT_TRUE(s.ascending());
    s.Click(7); // another column starts ascending again
    EXPECT_TRUE(s.ascending());
    s.SortBy(5, false); // "Sort Descending" from the header menu
    EXPECT_FALSE(s.ascending());
    s.Click(5); // reverses what the menu chose
    EXPECT_TRUE(s.ascending());
}

// A missing family (no device) and families 5 and 9 get only the general help page; families 0 and
// 1 add their own page and a family help page; families 2, 6 and 8 get the General page; wherever
// an Info page exists it is the active one.
TEST(DeviceListTest, PagesPerFamily) {
    using P = app::SettingsPage;
    struct Case {
        std::optional<uint8_t> family;
        std::vector<P> tabs;
        P active;
    };
    const Case cases[] = {
        {std::nullopt, {P::GeneralHelp}, P::GeneralHelp},
        {0, {P::Info, P::NBX, P::FamilyHelp, P::GeneralHelp}, P::Info},
        {1, {P::Info, P::LCM, P::FamilyHelp, P::GeneralHelp}, P::Info},
        {2, {P::Info, P::General, P::GeneralHelp}, P::Info},
        {6, {P::Info, P::General, P::GeneralHelp}, P::Info},
        {8, {P::Info, P::General, P::GeneralHelp}, P::Info},
        {5, {P::GeneralHelp}, P::GeneralHelp},
        {9, {P::GeneralHelp}, P::GeneralHelp},
    };
    for (const Case& c : cases) {
        const app::PageSet set = app::PagesForFamily(c.family);
        // value_or(255) only labels the failure output for the no-family case.
        EXPECT_EQ(set.tabs, c.tabs) << int(c.family.value_or(255));
        EXPECT_EQ(set.active, c.active) << int(c.family.value_or(255));
    }
    // The family help caption and resource come from the family number; family 6 has no family
    // help page, and its resource name is empty.
    EXPECT_EQ(app::PageCaption(P::FamilyHelp, 0), "NBX Help");
    EXPECT_EQ(app::PageCaption(P::FamilyHelp, 1), "LCM Help");
    EXPECT_EQ(app::FamilyHelpResource(1), "LCMHELP");
    EXPECT_EQ(app::FamilyHelpResource(6), "");
    // With no device every Info field text is empty.
    for (const std::string& text : app::InfoFieldTexts(nullptr))
        EXPECT_EQ(text, "");
}

// The menu ids for each family are checked as they stand; families 5 and 9 and the out-of-range
// 255 get 0.
TEST(DeviceListTest, ContextMenuPerFamily) {
    const std::pair<uint8_t, uint32_t> cases[] = {{0, 153}, {1, 154}, {2, 152}, {3, 152},
                                                  {4, 152}, {5, 0},   {6, 152}, {7, 152},
                                                  {8, 152}, {9, 0},   {255, 0}};
    for (auto [family, menu] : cases)
        EXPECT_EQ(app::ContextMenuFor(family), menu) << int(family);
}

// An empty text is accepted, and so is an address with no port; a port must be a whole number from
// 1 to 65535, so 0, 65536, an empty port after the colon and a port with a trailing letter are
// refused, as are a three-part address and a host name.
TEST(DeviceListTest, BroadcastDestinationText) {
    const std::pair<const char*, bool> cases[] = {
        {"", true},
        {"192.168.1.255", true},
        {"127.0.0.1:40000", true},
        {"10.0.0.255:1", true},
        {"10.0.0.255:0", false},
        {"10.0.0.255:65536", false},
        {"10.0.0", false},
        {"host.example", false},
        {"10.0.0.255:", false},
        {"10.0.0.255:12x", false},
    };
    for (auto [text, ok] : cases)
        EXPECT_EQ(app::IsBroadcastDestination(text), ok) << text;
}

} // namespace
