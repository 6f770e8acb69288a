// labels: integration
// The settings records against a simulated module: read with their defaults and error
// contexts, written whole and only when dirty, in their fixed order, stopping at a failure.
#include "app_fixture.h"

#include "app/records.h"

using namespace app;
using apptest::AppFixture;

namespace {

class SettingsTest : public AppFixture {
  protected:
    CNetDevice& startOne(const std::string& moduleJson) {
        startJson(R"({"modules":[)" + moduleJson + "]}");
        EXPECT_TRUE(db().Initialize());
        EXPECT_EQ(db().devices().size(), 1u);
        CNetDevice& d = device(0);
        db().SetSelectedDevice(&d);
        host.clear();
        return d;
    }
};

} // namespace

TEST_F(SettingsTest, MissingItemsReportOrDefaultAsTheRecordSays) {
    CNetDevice& d = startOne(R"({"mac":"00:E0:62:00:10:01","family":0,"platform":2,
        "setup":{"defaults":true,"items":{"21":null}}})");
    EXPECT_EQ(d.ReadLCMProtcolSettings(), NLIE_NOT_FOUND);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, "Error 0x006E in ReadLCMProtcolSettings!");
    EXPECT_EQ(host.boxes[0].caption, "Error!");
    EXPECT_EQ(host.boxes[0].icon, Icon::Exclamation);
    EXPECT_EQ(d.protocolSettings.get(ProtocolSettings::kResponseTimeout), 250); // defaults

    host.clear();
    d.subnetMask = {1, 2, 3, 4};
    EXPECT_EQ(d.ReadCommonAdvancedSettings(), 0); // first generation: no item 48
    EXPECT_EQ(IpText(d.subnetMask), "0.0.0.0");
    d.emailConfig.bytes.fill(7);
    EXPECT_EQ(d.ReadLCMEmailConfig(), 0);
    EXPECT_EQ(d.emailConfig.bytes, (std::array<uint8_t, EmailConfig::kSize>{}));
    EXPECT_EQ(d.ReadLCMNodeMap(), 0);
    EXPECT_TRUE(
        std::all_of(d.nodeMap.begin(), d.nodeMap.end(), [](uint8_t b) { return b == 0xFF; }));
    EXPECT_TRUE(host.boxes.empty());
}

TEST_F(SettingsTest, KSequenceRetriesWriteTheWholeRecordAsRead) {
    std::string rxwx(256, '0');
    for (size_t k = 0; k < 128; ++k) { // every byte distinct from its neighbours
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>((k * 37 + 11) & 0xFF));
        rxwx.replace(2 * k, 2, hex);
    }
    CNetDevice& d = startOne(R"({"mac":"00:E0:62:00:10:02","family":1,"platform":2,
        "setup":{"defaults":true,"items":{"21":")" +
                             rxwx + R"("}}})");
    ASSERT_EQ(d.ReadLCMProtcolSettings(), 0);
    const auto asRead = d.protocolSettings.bytes;
    d.SetProtocolSetting(ProtocolSettings::kAckTimeout,
                         d.protocolSettings.get(ProtocolSettings::kAckTimeout));
    EXPECT_FALSE(d.protocolDirty); // an unchanged value is not a change
    d.SetProtocolSetting(ProtocolSettings::kKSequenceRetries, 9);
    EXPECT_TRUE(d.protocolDirty);
    ASSERT_EQ(d.WriteLCMProtocolSettings(), 0);
    EXPECT_FALSE(d.protocolDirty);
    auto expected = std::vector<uint8_t>(asRead.begin(), asRead.end());
    expected[41] = 9, expected[42] = 0;
    EXPECT_EQ(itemBytes(0, DT_RXWX_SETTINGS), expected);
    EXPECT_TRUE(host.boxes.empty());
}

TEST_F(SettingsTest, WriteGeneralStopsAtAFailedName) {
    // Every write of this module completes with status 126 (protection error).
    CNetDevice& e = startOne(R"({"mac":"00:E0:62:00:10:03","family":1,"platform":2,
        "setup":{"defaults":true,"writeStatus":126}})");
    host.clear();
    e.name = "New name";
    e.description = "New description";
    e.nameDirty = e.descriptionDirty = true;
    EXPECT_EQ(e.WriteGeneral(), 126);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, "Error 0x007E in WriteGeneral while writing DT_NODE_NAME!");
    EXPECT_TRUE(e.nameDirty);
    EXPECT_TRUE(e.descriptionDirty);
    EXPECT_TRUE(host.sleeps.empty()); // no wait, no refresh
    EXPECT_EQ(e.name, "New name");
}

TEST_F(SettingsTest, WriteGeneralWritesInOrderThenWaitsAndRereads) {
    CNetDevice& d =
        startOne(R"({"mac":"00:E0:62:00:10:04","family":1,"platform":2,"generation":1})");
    d.moduleId = 42;
    d.name = "Boiler";
    d.ipAddress = {10, 0, 0, 9};
    d.gateway = {10, 0, 0, 1};
    d.subnetMask = {255, 0, 0, 0};
    d.obtainIpAutomatically = false;
    d.moduleIdDirty = d.nameDirty = d.ipDirty = true;
    ASSERT_EQ(d.WriteGeneral(), 0);
    EXPECT_EQ(host.sleeps, std::vector<uint32_t>{1000});
    EXPECT_FALSE(d.moduleIdDirty || d.nameDirty || d.ipDirty);
    // Re-read from the module.
    EXPECT_EQ(d.moduleId, 42u);
    EXPECT_EQ(d.name, "Boiler");
    EXPECT_EQ(IpText(d.ipAddress), "10.0.0.9");
    auto setup = itemBytes(0, DT_IP_SETUP);
    ASSERT_TRUE(setup);
    ASSERT_EQ(setup->size(), 256u);
    EXPECT_EQ(std::vector<uint8_t>(setup->begin() + 4, setup->begin() + 8),
              (std::vector<uint8_t>{10, 0, 0, 1}));
    EXPECT_EQ(std::vector<uint8_t>(setup->begin() + 36, setup->begin() + 40),
              (std::vector<uint8_t>{255, 0, 0, 0}));
    EXPECT_EQ(itemBytes(0, DT_NODE_NAME)->size(), 256u); // whole 256-byte item
}

TEST_F(SettingsTest, SerialFlags0x90BecomeMasterProxy0x40) {
    CNetDevice& d = startOne(R"({"mac":"00:E0:62:00:10:05","family":1,"platform":2,"generation":1,
        "serialPorts":[{"setup":{"baud":19200,"flags":144,"rtsPreMs":10,"rtsPostMs":4}}]})");
    ASSERT_EQ(d.ReadSerialSetup(), 0);
    EXPECT_EQ(d.serialSetup.baudRate(), 19200u);
    EXPECT_EQ(d.serialSetup.mode(d.secondGeneration()), SerialSetup::Mode::MasterProxy);
    EXPECT_EQ(d.serialSetup.rtsPreDelayMs(), 10);
    // Saving the shown mode unchanged stores the second-generation form.
    SerialSetup edited = d.serialSetup;
    edited.setMode(edited.mode(true), true);
    EXPECT_EQ(edited.flags(), 0x40);
    if (edited.bytes != d.serialSetup.bytes) {
        d.serialSetup = edited;
        d.serialDirty = true;
    }
    EXPECT_TRUE(d.serialDirty);
    ASSERT_EQ(d.WriteSerialSetup(), 0);
    EXPECT_FALSE(d.serialDirty);
    ASSERT_EQ(d.ReadSerialSetup(), 0);
    EXPECT_EQ(d.serialSetup.flags(), 0x40);
}

TEST_F(SettingsTest, NodeMapBlocksAndEmail) {
    CNetDevice& d =
        startOne(R"({"mac":"00:E0:62:00:10:06","family":1,"platform":2,"generation":1})");
    ASSERT_EQ(d.ReadLCMNodeMap(), 0);
    std::fill_n(&d.nodeMap[kNodeMapBlockSize], NodeMapEntry::kSize, 0);
    d.nodeMap[kNodeMapBlockSize] = 32; // entry 32 in use
    d.nodeMapDirty[1] = true;
    ASSERT_EQ(d.WriteLCMNodeMap(), 0);
    EXPECT_FALSE(itemBytes(0, DT_RXWX_NODE_ADDR_1));
    auto block = itemBytes(0, DT_RXWX_NODE_ADDR_2);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->size(), 512u);
    EXPECT_EQ((*block)[0], 32);
    ASSERT_EQ(d.ReadLCMNodeMap(), 0);
    EXPECT_EQ(d.nodeMap[kNodeMapBlockSize], 32);
    EXPECT_EQ(d.nodeMap[0], 0xFF);

    ASSERT_EQ(d.ReadLCMEmailConfig(), 0);
    EXPECT_EQ(d.emailConfig.smtpPort(), 25);
    EXPECT_EQ(d.emailConfig.timeoutSeconds(), 60u);
    EXPECT_FALSE(d.emailConfig.setText(EmailConfig::kSenderName, std::string(128, 'x')));
    ASSERT_TRUE(d.emailConfig.setText(EmailConfig::kSenderEmail, "plant@example.org"));
    d.emailDirty = true;
    ASSERT_EQ(d.WriteLCMEMailConfig(), 0);
    ASSERT_EQ(d.ReadLCMEmailConfig(), 0);
    EXPECT_EQ(d.emailConfig.text(EmailConfig::kSenderEmail), "plant@example.org");
}

// Every block answers with a warning status (bit 0x2000): a warning is a read, so all three
// blocks are taken and nothing is reported; the warning is the result.
TEST_F(SettingsTest, NodeMapReadEndingInAWarningReadsEveryBlock) {
    CNetDevice& d = startOne(R"({"mac":"00:E0:62:00:10:07","family":1,"platform":2,
        "setup":{"defaults":true,"items":{"39":"01","55":"02","71":"03"}}})");
    nlisim::Faults warn;
    warn.hostile = 1.0;
    warn.hostileKind = nlisim::HostileKind::Status;
    warn.hostileStatus = 0x2086;
    sim().setFaults(0, warn);
    EXPECT_EQ(d.ReadLCMNodeMap(), 0x2086);
    EXPECT_EQ(d.nodeMap[0], 1);
    EXPECT_EQ(d.nodeMap[kNodeMapBlockSize], 2);
    EXPECT_EQ(d.nodeMap[2 * kNodeMapBlockSize], 3);
    EXPECT_TRUE(host.boxes.empty());
}

TEST_F(SettingsTest, FailedWritesNameTheirItem) {
    startJson(R"({"modules":[{"mac":"00:E0:62:00:10:07","family":1,"platform":2,"generation":1,
        "setup":{"defaults":true,"writeStatus":126}}]})");
    ASSERT_TRUE(db().Initialize());
    CNetDevice& d = device(0);
    host.clear();
    d.subnetDirty = d.protocolDirty = d.emailDirty = true;
    d.nodeMapDirty = {false, false, true};
    EXPECT_EQ(d.WriteCommonAdvancedSettings(), 126);
    EXPECT_EQ(d.WriteLCMProtocolSettings(), 126);
    EXPECT_EQ(d.WriteLCMNodeMap(), 126);
    EXPECT_EQ(d.WriteLCMEMailConfig(), 126);
    EXPECT_EQ(host.texts(),
              (std::vector<std::string>{
                  "Error 0x007E in WriteCommonAdvancedSettings while writing DT_SUBNET_MASK!",
                  "Error 0x007E in WriteLCMProtocolSettings while writing DT_RXWX_SETTINGS!",
                  "Error 0x007E in WriteLCMNodeMap while writing DT_RXWX_NODE_ADDR_3!",
                  "Error 0x007E in WriteLCMEMailConfig while writing DT_EMAIL_CONFIG!"}));
    EXPECT_TRUE(d.subnetDirty && d.protocolDirty && d.emailDirty && d.nodeMapDirty[2]);
}

TEST_F(SettingsTest, ClosedDeviceDoesNothing) {
    startJson(R"({"modules":[{"mac":"00:E0:62:00:10:08"}]})");
    CNetDevice d(db(), false);
    EXPECT_EQ(d.ReadLCMProtcolSettings(), -1);
    EXPECT_EQ(d.ReadSerialSetup(), -1);
    d.nameDirty = true;
    EXPECT_EQ(d.WriteGeneral(), 0);
    EXPECT_TRUE(d.nameDirty);
    std::array<BaseContentsEntry, kMaxBaseContents> entries;
    EXPECT_EQ(d.ReadBaseContents(entries), -1);
    EXPECT_EQ(d.GetCPUName(), "");
    EXPECT_TRUE(host.boxes.empty());
}
