// labels: integration
// Factory identity, Restore Factory Settings and Test CPU Access against simulated modules.
#include "app_fixture.h"

using namespace app;
using apptest::AppFixture;

namespace {

class MaintenanceTest : public AppFixture {
  protected:
    // The module is started from JSON, the database is initialised, the module is selected, and
    // the host is cleared so that only the boxes raised by the test itself are counted.
    CNetDevice& startOne(const std::string& moduleJson) {
        startJson(R"({"modules":[)" + moduleJson + "]}");
        EXPECT_TRUE(db().Initialize());
        CNetDevice& d = device(0);
        db().SetSelectedDevice(&d);
        host.clear();
        return d;
    }
    // The item is read up to its first zero; a missing item gives "(none)", so the comparison
    // fails with readable output.
    std::string text(uint16_t code) {
        auto b = itemBytes(0, code);
        return b ? std::string(b->begin(), std::find(b->begin(), b->end(), 0)) : "(none)";
    }
};

} // namespace

// After Yes, the settings items are deleted, the IP address becomes all 0xFF, the node number
// becomes zeros, the name and description are rewritten, one sleep of 1000 is recorded, and the
// device is re-read.
TEST_F(MaintenanceTest, RestoreDeletesOnlyTheSettingsAndRewritesTheIdentity) {
    CNetDevice& d = startOne(R"({"mac":"00:E0:62:00:20:01","family":1,"platform":2,
        "setup":{"items":{"16":{"ip":"10.0.0.7"},"21":"00 01","22":{"text":"Old"},
                          "32":{"u32":9},"38":{"text":"Old description"},"183":"05"}}})");
    host.answers.push_back(Answer::Yes);
    db().RestoreFactorySettings();
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text,
              "Warning: All user settings will be lost!\n\nContinue erasing user settings?");
    EXPECT_EQ(host.boxes[0].caption, "Attention!");
    EXPECT_EQ(host.boxes[0].buttons, Buttons::YesNo);
    EXPECT_EQ(host.boxes[0].icon, Icon::Exclamation);
    // itemBytes returns an optional, so false here means the item is gone from the module.
    EXPECT_FALSE(itemBytes(0, DT_RXWX_SETTINGS));
    EXPECT_FALSE(itemBytes(0, DT_EMAIL_CONFIG));
    EXPECT_EQ(itemBytes(0, DT_IP_ADDRESS), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(itemBytes(0, DT_NODE_NUMBER), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(text(DT_NODE_NAME), "205LCM");
    // 7 is the six characters of "205LCM" plus the terminating zero.
    EXPECT_EQ(itemBytes(0, DT_NODE_NAME)->size(), 7u); // text and its zero
    EXPECT_EQ(text(DT_DESCRIPTION), "205 Ethernet data communications module.");
    EXPECT_EQ(host.sleeps, std::vector<uint32_t>{1000});
    EXPECT_EQ(d.name(), "205LCM"); // re-read
    EXPECT_EQ(d.moduleId(), 0u);
}

// With no queued answer the host answers No, so the name and settings remain as they were.
TEST_F(MaintenanceTest, RestoreAnsweredNoChangesNothing) {
    startOne(R"({"mac":"00:E0:62:00:20:02","family":1,"platform":2,"name":"Keep"})");
    db().RestoreFactorySettings(); // the recording host answers No
    EXPECT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(text(DT_NODE_NAME), "Keep");
    EXPECT_TRUE(itemBytes(0, DT_RXWX_SETTINGS));
}

TEST_F(MaintenanceTest, FactoryIdentityOfATerminalFiberModuleAndWarningsCountAsSuccess) {
    // The first two writes go unanswered once: the library sends them again and reports
    // success after re-sends (a warning).
    CNetDevice& d = startOne(R"({"mac":"00:E0:62:00:20:03","family":1,"platform":10,
        "info":{"deviceDef":{"fiber":1,"initWritesIpSetup":0}},
        "setup":{"defaults":true,"ignoreWrites":2}})");
    // A return of 0 with no boxes shows that writes needing re-sends still count as success.
    EXPECT_EQ(db().InitializeModule(d.libraryDevice(), d.deviceDefinition()), 0);
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_EQ(text(DT_NODE_NAME), "TERMFLCM");
    EXPECT_EQ(text(DT_DESCRIPTION), "TERM Fiber Ethernet data communications module.");
    EXPECT_EQ(itemBytes(0, DT_IP_ADDRESS), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(MaintenanceTest, FactoryIdentityWritesTheIpSetupRecordWhenTheModuleAsks) {
    CNetDevice& d = startOne(R"({"mac":"00:E0:62:00:20:04","family":4,"platform":4,"generation":1,
        "info":{"deviceDef":{"initWritesIpSetup":1}}})");
    EXPECT_EQ(db().InitializeModule(d.libraryDevice(), d.deviceDefinition()), 0);
    auto setup = itemBytes(0, DT_IP_SETUP);
    ASSERT_TRUE(setup);
    // The expected record is 256 bytes, all zero except the first byte, which is 4.
    std::vector<uint8_t> expected(256, 0);
    expected[0] = 4;
    EXPECT_EQ(*setup, expected);
    EXPECT_EQ(text(DT_DESCRIPTION), "405 Ethernet remote master.");
}

TEST_F(MaintenanceTest, FailedFactoryWriteIsReportedWithItsItem) {
    CNetDevice& d = startOne(R"({"mac":"00:E0:62:00:20:05","family":0,"platform":2,
        "setup":{"defaults":true,"writeStatus":126}})");
    // The failing status is returned unchanged: 126 is shown as 0x007E, naming DT_IP_ADDRESS as
    // the first factory write.
    EXPECT_EQ(db().InitializeModule(d.libraryDevice(), d.deviceDefinition()), 126);
    EXPECT_EQ(host.texts(), std::vector<std::string>{
                                "Error 0x007E in InitializeModule while writing DT_IP_ADDRESS!"});
}

TEST_F(MaintenanceTest, TestCpuAccessNamesTheCpu) {
    struct Case {
        const char* plc;
        const char* text;
    } cases[] = {{R"({"cpu":65})", "Scanned for CPU and found a KP-06"},
                 {R"({"cpu":11})", "Scanned for CPU and found a Unknown"}};
    for (const auto& c : cases) {
        startOne(std::string(R"({"mac":"00:E0:62:00:20:06","family":1,"platform":2,"plc":)") +
                 c.plc + "}");
        db().TestCPUAccess();
        ASSERT_EQ(host.boxes.size(), 1u);
        EXPECT_EQ(host.boxes[0].text, c.text);
        EXPECT_EQ(host.boxes[0].caption, "Success!");
        EXPECT_EQ(host.boxes[0].icon, Icon::None);
        // The simulation is torn down and the host cleared on every pass, so the next startOne
        // begins fresh.
        TearDown();
        host.clear();
    }
}

TEST_F(MaintenanceTest, TestCpuAccessOnABaseControllerAsksNothing) {
    CNetDevice& d = startOne(R"({"mac":"00:E0:62:00:20:07","family":0,"platform":2})");
    // The request counter is read before and after, which shows that GetCPUName on this family
    // returns an empty name without sending a request.
    const uint64_t before = sim().counters().requestsReceived;
    EXPECT_EQ(d.GetCPUName(), "");
    EXPECT_EQ(sim().counters().requestsReceived, before);
    db().TestCPUAccess();
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].caption, "Failed!");
    EXPECT_EQ(host.boxes[0].icon, Icon::Exclamation);
    // rfind with a start position of 0 only matches at the beginning, so this checks that the text
    // starts with the troubleshooting header.
    EXPECT_EQ(host.boxes[0].text.rfind("Hmmmm...here's a few thing to check when "
                                       "troubleshooting...\n\nGeneral:\n",
                                       0),
              0u);
    EXPECT_NE(host.boxes[0].text.find("\n        - Check all cables\n"), std::string::npos);
}
