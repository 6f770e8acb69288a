// labels: gui
// The main window against a simulated plant: the first scan and the selection, the sort orders
// and header clicks, the context menus, the filter, export, protocol switching and the window
// placement.
#include "ui_fixture.h"

#include "CCommandActions.h"
#include "CDeviceListModel.h"
#include "CLockKeyIndicators.h"

#include "app/module_commands.h"

#include <QAction>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStatusBar>
#include <QTimer>

#include <fstream>
#include <sstream>

namespace {

using uitest::ModalAnswerer;
using uitest::UiFixture;

// Builds one module's JSON: setup item "32" holds the ID as a u32, "16" the IP address and, when
// given, "38" a description. id is pasted unquoted, so it must be a number's text, e.g. "10".
std::string mod(const char* mac, int family, int platform, const char* name, const char* id,
                const char* ip, const char* description = nullptr) {
    std::string items = std::string(R"("32":{"u32":)") + id + R"(},"16":{"ip":")" + ip + "\"}";
    if (description) items += std::string(R"(,"38":{"text":")") + description + "\"}";
    return std::string(R"({"mac":")") + mac + R"(","family":)" + std::to_string(family) +
           R"(,"platform":)" + std::to_string(platform) + R"(,"generation":0,"name":")" + name +
           R"(","setup":{"defaults":true,"items":{)" + items + "}}}";
}

// Four first-generation modules: IDs 9 and 10, addresses 10.0.0.2 and 10.0.0.10.
std::string plant() {
    // Listed in this scan order; beta's description holds a comma, which the export test relies
    // on.
    return R"({"modules":[)" +
           mod("00:11:22:33:01:00", 1, 2, "beta", "10", "10.0.0.10", "Line, north") + "," +
           mod("00:11:22:33:00:0A", 0, 4, "Alpha", "9", "10.0.0.2") + "," +
           mod("0A:00:00:00:00:00", 6, 1, "gamma", "30", "10.0.0.30") + "," +
           mod("09:FF:FF:FF:FF:FF", 3, 1, "Delta", "4", "10.0.0.4") + "]}";
}

class MainFrameTest : public UiFixture {
  protected:
    // Clicks the middle of the column's header section, the way a user sorts by that column.
    void clickHeader(int column) {
        QHeaderView* header = list().horizontalHeader();
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    }
};

// The first scan sorts by Module Type (column 4) and selects the top row, which the document also
// takes as its selected device.
TEST_F(MainFrameTest, FirstScanSelectsTheTopRowSortedByModuleType) {
    startJson(plant());
    open();
    EXPECT_EQ(column(4), (std::vector<std::string>{"HA-DVX2", "Q2-LCM", "Q4-NBX", "RO-VURORAVI"}));
    EXPECT_EQ(list().selectedRow(), 0);
    EXPECT_EQ(frame().document().selectedDevice(), list().deviceAtRow(0));
    EXPECT_EQ(bar().currentCaption(), "Module Info");
    EXPECT_EQ(frame().statusText(), "Ready");
    EXPECT_EQ(list().horizontalHeader()->sortIndicatorSection(), 4);

    // After a rescan (F5) the top row is selected again, whatever was selected before.
    list().selectRow(2);
    // F5 rescans; the selection returns to row 0 even though row 2 was selected.
    QTest::keyClick(&frame(), Qt::Key_F5);
    EXPECT_EQ(list().rowCountShown(), 4);
    EXPECT_EQ(list().selectedRow(), 0);
    EXPECT_EQ(frame().document().selectedDevice(), list().deviceAtRow(0));
    EXPECT_EQ(frame().statusText(), "Ready");
}

// Each column sorts by its own kind of value, and clicking the same header again reverses the
// order.
TEST_F(MainFrameTest, ColumnsSortByTheirKindAndHeaderClicksAlternate) {
    startJson(plant());
    open();
    clickHeader(6); // ID
    // Numeric, so 10 comes after 9 and not after 1 as text would.
    EXPECT_EQ(column(6), (std::vector<std::string>{"4", "9", "10", "30"}));
    clickHeader(6);
    EXPECT_EQ(column(6), (std::vector<std::string>{"30", "10", "9", "4"}));
    EXPECT_EQ(list().horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    clickHeader(6);
    EXPECT_EQ(column(6), (std::vector<std::string>{"4", "9", "10", "30"}));

    clickHeader(5); // IP Address: numerically
    EXPECT_EQ(column(5),
              (std::vector<std::string>{"10.0.0.2", "10.0.0.4", "10.0.0.10", "10.0.0.30"}));
    clickHeader(0); // Ethernet Address: byte by byte
    EXPECT_EQ(column(0), (std::vector<std::string>{"00 11 22 33 00 0A", "00 11 22 33 01 00",
                                                   "09 FF FF FF FF FF", "0A 00 00 00 00 00"}));
    clickHeader(7); // Name: case ignored
    EXPECT_EQ(column(7), (std::vector<std::string>{"Alpha", "beta", "Delta", "gamma"}));
    // After sorting by another column, the first click on Module Type sorts ascending again.
    clickHeader(4); // Module Type: the first click sorts ascending
    EXPECT_EQ(column(4)[0], "HA-DVX2");
    EXPECT_TRUE(list().sortState().ascending());
    EXPECT_EQ(list().selectedRow() >= 0, true);
}

TEST_F(MainFrameTest, HeaderMenuSortsAndAligns) {
    startJson(plant());
    open();
    // The header menu for the ID column: Sort Ascending, Sort Descending, then an alignment
    // submenu.
    QMenu* menu = list().headerMenu(6);
    QList<QAction*> items = menu->actions();
    ASSERT_GE(items.size(), 3);
    EXPECT_EQ(items[0]->text(), "Sort &Ascending");
    EXPECT_FALSE(items[0]->isChecked()); // column 6 is not the sorted one
    items[1]->trigger();                 // Sort Descending
    EXPECT_EQ(column(6), (std::vector<std::string>{"30", "10", "9", "4"}));
    // The caller owns the returned menu; a new one is asked for so its checks show the new sort.
    delete menu;
    menu = list().headerMenu(6);
    EXPECT_TRUE(menu->actions()[1]->isChecked());
    QMenu* align = menu->actions()[2]->menu();
    ASSERT_NE(align, nullptr);
    // Columns start aligned left.
    EXPECT_TRUE(align->actions()[0]->isChecked()); // left
    align->actions()[2]->trigger();                // Align Right
    EXPECT_EQ(list().listModel()->alignment(6), app::Alignment::Right);
    delete menu;
    // A header click on the column sorted descending by the menu turns it ascending.
    clickHeader(6); // reverses the menu's direction
    EXPECT_EQ(column(6), (std::vector<std::string>{"4", "9", "10", "30"}));
}

TEST_F(MainFrameTest, ContextMenusFollowTheFamily) {
    // Cuts the closing "]}" off the plant's JSON to append a fifth module of family 5.
    startJson(plant().substr(0, plant().size() - 2) + "," +
              R"({"mac":"00:E0:62:00:00:05","family":5,"name":"odd"}]})");
    open();
    list().selectRow(rowOf("00 11 22 33 01 00")); // the LCM
    std::unique_ptr<QMenu> menu(list().contextMenuForSelection());
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) texts << a->text();
    EXPECT_EQ(texts,
              (QStringList{"&General...", "&Advanced...", "&Peer to Peer Configuration...",
                           "&EMail Configuration...", "Test &CPU Access!",
                           "Compare with Bac&kup...", "Restore Se&ttings...", "Update &Firmware...",
                           "Update &Booter...", "Restore &Factory Settings..."}));
    // The e-mail item is there but disabled for a first-generation module, while Advanced stays
    // enabled.
    EXPECT_FALSE(menu->actions()[3]->isEnabled()); // e-mail: first generation
    EXPECT_TRUE(menu->actions()[1]->isEnabled());

    list().selectRow(rowOf("0A 00 00 00 00 00")); // the panel adapter
    menu.reset(list().contextMenuForSelection());
    ASSERT_NE(menu, nullptr);
    // The panel adapter's menu has a different set of items.
    EXPECT_EQ(menu->actions().size(), 9);

    list().selectRow(rowOf("00 E0 62 00 00 05")); // family 5: no menu
    // A family with no menu gives a null pointer, so no menu opens.
    EXPECT_EQ(list().contextMenuForSelection(), nullptr);
}

TEST_F(MainFrameTest, TypingFiltersTheList) {
    startJson(plant());
    open();
    list().setFocus();
    // Keys typed into the list go into the filter field; "AL" keeps only Alpha, which also becomes
    // the document's selected device.
    QTest::keyClicks(&list(), "AL");
    EXPECT_EQ(frame().filterField()->text(), "AL");
    ASSERT_EQ(list().rowCountShown(), 1);
    EXPECT_EQ(list().deviceAtRow(0)->name(), "Alpha");
    EXPECT_EQ(frame().document().selectedDevice()->name(), "Alpha");
    // The filter matches an address typed with colons against the spaced form the list shows.
    frame().filterField()->setText("00:11:22:33:01");
    ASSERT_EQ(list().rowCountShown(), 1);
    EXPECT_EQ(list().deviceAtRow(0)->name(), "beta");
    // Escape in the field clears the filter and brings back all four rows.
    QTest::keyClick(frame().filterField(), Qt::Key_Escape);
    EXPECT_EQ(list().rowCountShown(), 4);
}

// The export must follow the document's scan order, not the list's current sort.
TEST_F(MainFrameTest, ExportWritesScanOrderWhateverTheListOrder) {
    startJson(plant());
    open();
    clickHeader(6);
    clickHeader(6); // descending by ID: not scan order
    const std::string path = scratch() + "/network.csv";
    {
        ModalAnswerer answers(QMessageBox::Ok, QString::fromStdString(path));
        ASSERT_TRUE(frame().commands()->run(app::cmd::kExport));
        EXPECT_EQ(answers.files, 1);
        EXPECT_TRUE(answers.texts.empty());
    }
    // Read in binary so the CRLF line ends arrive unchanged for the split below.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string expected;
    for (const auto& d : frame().document().devices())
        expected += app::CellText(*d, 0) + ",";
    std::vector<std::string> lines;
    std::string s = text.str();
    // Splits at each CRLF; text after the last CRLF is not collected.
    for (size_t at = 0; (at = s.find("\r\n")) != std::string::npos; s.erase(0, at + 2))
        lines.push_back(s.substr(0, at));
    ASSERT_EQ(lines.size(), 4u);
    for (size_t k = 0; k < lines.size(); ++k)
        EXPECT_EQ(lines[k].substr(0, 18),
                  frame().document().devices()[k]->ethernetAddressText() + ",");
    EXPECT_EQ(std::count(lines[0].begin(), lines[0].end(), ','), 6); // "Line, north": 7 fields
}

TEST_F(MainFrameTest, ProtocolSwitchingWritesTheProfileAndKeepsTheList) {
    startJson(plant());
    open();
    CCommandActions& commands = *frame().commands();
    EXPECT_TRUE(commands.isChecked(app::cmd::kTcpIp));
    // The profile counts its writes, so rerunning the chosen protocol can be shown to write
    // nothing.
    const int writes = profile.writes;
    commands.run(app::cmd::kTcpIp); // already chosen: nothing happens
    EXPECT_EQ(profile.writes, writes);
    EXPECT_EQ(list().rowCountShown(), 4);
    EXPECT_EQ(list().selectedRow(), 0);

    {
        // Answers any box the switch to IPX shows, whether or not IPX is available here.
        ModalAnswerer answers; // IPX is not on this kernel (or finds nothing)
        commands.run(app::cmd::kIpx);
    }
    EXPECT_EQ(profile.GetInt(app::kSettingsSection, app::kTransportValue), TRANSPORT_WINSOCK);
    EXPECT_EQ(profile.GetInt(app::kSettingsSection, app::kProtocolValue), PROTOCOL_IPX);
    EXPECT_EQ(profile.GetInt(app::kSettingsSection, app::kCommPortValue), 1);
    EXPECT_TRUE(commands.find(app::cmd::kIpx)->isChecked());
    EXPECT_FALSE(commands.find(app::cmd::kTcpIp)->isChecked());
    // After the switch nothing is found: the list is empty and the settings bar keeps only its
    // help tab.
    EXPECT_EQ(list().rowCountShown(), 0);
    EXPECT_EQ(bar().tabCaptions(), QStringList{"General Help"});

    // Switching back to TCP/IP stores UDP/IP and scans again, selecting the top row.
    commands.run(app::cmd::kTcpIp);
    EXPECT_EQ(profile.GetInt(app::kSettingsSection, app::kProtocolValue), PROTOCOL_UDPIP);
    EXPECT_EQ(list().rowCountShown(), 4);
    EXPECT_EQ(list().selectedRow(), 0);
}

TEST_F(MainFrameTest, DoubleClickOpensTheModulesGeneralSettings) {
    startJson(plant());
    open();
    list().selectRow(rowOf("00 11 22 33 01 00"));
    QString opened;
    // Queued with no delay, so it runs in the modal dialog's event loop once the double-click has
    // opened it.
    QTimer::singleShot(0, [&opened] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            opened = dialog->windowTitle();
            dialog->reject();
        }
    });
    // Double-clicks the centre of the selected row's name cell (column 7).
    QTest::mouseDClick(list().viewport(), Qt::LeftButton, {},
                       list().visualRect(list().model()->index(list().selectedRow(), 7)).center());
    EXPECT_EQ(opened, "General Settings");
    EXPECT_EQ(frame().statusText(), "Ready");
}

TEST_F(MainFrameTest, WindowPlacementRoundTrip) {
    startJson(plant());
    open();
    frame().resize(730, 470);
    QApplication::processEvents();
    // Closing the window stores its placement in the profile.
    ASSERT_TRUE(frame().close());
    ASSERT_TRUE(profile.GetBinary(app::kSettingsSection, kWindowPositionValue).has_value());
    this->close();
    // A second window built on the same profile must take the stored size when shown placed.
    CMainFrame again(profile);
    again.showPlaced();
    QApplication::processEvents();
    EXPECT_EQ(again.size(), QSize(730, 470));
    again.close();
}

// The status bar ends in the CAPS, NUM and SCRL panes. Where the display does not tell a lock
// key's state (the offscreen platform) each pane is greyed and says so.
TEST_F(MainFrameTest, StatusBarHasTheLockKeyPanes) {
    startJson(plant());
    open();
    QStringList panes;
    // The lock-key panes are told from the status message by having a frame.
    for (QLabel* label : frame().statusBar()->findChildren<QLabel*>())
        if (label->frameShape() != QFrame::NoFrame) panes << label->text();
    EXPECT_EQ(panes, (QStringList{"CAPS", "NUM", "SCRL"}));
    for (QLabel* label : frame().statusBar()->findChildren<QLabel*>()) {
        // Skips the frameless labels, checking each of the three panes alone.
        if (!panes.contains(label->text())) continue;
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_TRUE(label->isVisible());
        EXPECT_FALSE(label->isEnabled());
        EXPECT_TRUE(label->accessibleDescription().contains("does not tell"))
            << label->accessibleDescription().toStdString();
    }
}

// What each pane shows for a state: on (shown), off (greyed) or unknown (greyed, and said).
TEST_F(MainFrameTest, LockKeyPanesShowTheirStates) {
    startJson(plant());
    open();
    CLockKeyIndicators& keys = *frame().lockKeyIndicators();
    struct Case {
        LockKeyStates states;
        bool enabled[3];
        const char* description[3];
    };
    // Per case: the three states in CAPS, NUM, SCRL order, where nullopt means the display does
    // not tell it, then each pane's expected enabled flag and description.
    const Case cases[] = {
        {{true, false, std::nullopt},
         {true, false, false},
         {"Caps Lock is on", "Num Lock is off",
          "Scroll Lock: the display does not tell its state"}},
        {{false, true, true},
         {false, true, true},
         {"Caps Lock is off", "Num Lock is on", "Scroll Lock is on"}},
    };
    for (const Case& c : cases) {
        keys.showStates(c.states);
        for (int k = 0; k < 3; ++k) {
            // The Key values 0, 1 and 2 are taken in the same order as the states.
            QLabel* pane = keys.pane(static_cast<CLockKeyIndicators::Key>(k));
            EXPECT_EQ(pane->isEnabled(), c.enabled[k]) << pane->text().toStdString();
            EXPECT_EQ(pane->accessibleDescription(), c.description[k]);
            // The tooltip carries the same text as the accessible description.
            EXPECT_EQ(pane->toolTip(), c.description[k]);
        }
    }
}

TEST_F(MainFrameTest, ViewMenuTogglesTheSettingsBar) {
    startJson(plant());
    open();
    CCommandActions& commands = *frame().commands();
    EXPECT_TRUE(commands.find(app::cmd::kSettingsBar)->isChecked());
    // The View command hides the settings bar and unchecks itself; running it again shows the bar,
    // docked at the bottom.
    commands.run(app::cmd::kSettingsBar);
    EXPECT_FALSE(bar().isVisible());
    EXPECT_FALSE(commands.find(app::cmd::kSettingsBar)->isChecked());
    commands.run(app::cmd::kSettingsBar);
    EXPECT_TRUE(bar().isVisible());
    EXPECT_EQ(frame().dockWidgetArea(&bar()), Qt::BottomDockWidgetArea);
}

} // namespace
