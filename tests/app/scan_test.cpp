// labels: integration
// The scan through the real core against simulated modules on loopback: what each module's
// record holds after Refresh, model names, conflicts, the F and B flags against an image store,
// the observer's hints, and the modules that do not answer everything.
#include "app_fixture.h"

#include "app/device_list.h"
#include "app/export_file.h"

#include <gmock/gmock.h>

using namespace app;
using apptest::AppFixture;

namespace {

struct Hint {
    int hint;
    CNetDevice* device;
};

class Recorder : public DocumentObserver {
  public:
    std::vector<Hint> hints;
    void OnDocumentUpdate(int hint, CNetDevice* device) override {
        hints.push_back({hint, device});
    }
};

class ScanTest : public AppFixture {};

} // namespace

TEST_F(ScanTest, ReadsEveryModuleTheWayTheListShowsIt) {
    startJson(R"({"modules":[
      {"mac":"00:E0:62:00:00:01","family":1,"platform":2,"generation":1,"name":"Line 1",
       "versions":{"boot":"3.0.4","os":"4.1.7"},
       "info":{"deviceDef":{"dipSwitches":129},
               "ethernetStats":{"missedFrames":5,"txErrors":9}}},
      {"mac":"00:E0:62:00:00:02","family":0,"platform":4,
       "setup":{"defaults":true,"items":{"51":{"text":"Custom-NBX"}}}},
      {"mac":"00:E0:62:00:00:03","family":3,"platform":2}
    ]})");
    Recorder views;
    db().AddObserver(&views);
    ASSERT_TRUE(db().Initialize());
    EXPECT_TRUE(host.boxes.empty()) << host.boxes[0].text;
    ASSERT_EQ(db().devices().size(), 3u);

    CNetDevice& lcm = device(0);
    EXPECT_EQ(lcm.modelName(), "Q2-LCM");
    EXPECT_EQ(lcm.name(), "Line 1");
    EXPECT_EQ(lcm.description(), "205 Ethernet data communications module.");
    EXPECT_EQ(lcm.moduleId(), 1u);
    EXPECT_EQ(IpText(lcm.generalSettings().ipAddress), "192.168.1.10");
    EXPECT_EQ(IpText(lcm.generalSettings().inUseSubnet), "255.255.255.0");
    EXPECT_EQ(IpText(lcm.generalSettings().inUseGateway), "192.168.1.1");
    EXPECT_EQ(lcm.switchSetting(), "10000001");
    EXPECT_EQ(firmware::VersionText(lcm.firmwareVersion()), "4.1.7");
    EXPECT_EQ(firmware::VersionText(lcm.bootLoaderVersion()), "3.0.4");
    EXPECT_EQ(lcm.ethernetCounter(0), 5u);
    EXPECT_EQ(lcm.ethernetCounter(5), 9u);
    EXPECT_EQ(lcm.cpuRevisionText(), "1.2.3");
    EXPECT_EQ(lcm.pwbRevisionText(), "2B");
    EXPECT_EQ(lcm.pldRevisionText(), "1A");
    EXPECT_EQ(lcm.ethernetAddressText(), "00 E0 62 00 00 01");
    EXPECT_TRUE(lcm.firmwareCurrent()); // empty image store
    EXPECT_TRUE(lcm.booterCurrent());

    EXPECT_EQ(device(1).modelName(), "Custom-NBX"); // the module's own model-name item wins
    EXPECT_EQ(device(1).pwbRevisionText(), "N/A");
    EXPECT_EQ(device(2).modelName(), "HA-DVX1");

    // Hint 1 at the end of the scan, after nothing else.
    ASSERT_FALSE(views.hints.empty());
    EXPECT_EQ(views.hints.back().hint, kHintDevicesRebuilt);
    db().SetSelectedDevice(&lcm);
    EXPECT_EQ(views.hints.back().hint, kHintSelectionChanged);
    EXPECT_EQ(views.hints.back().device, &lcm);
    // A rescan clears the selection first, so no view keeps a deleted module.
    views.hints.clear();
    db().Rescan();
    ASSERT_GE(views.hints.size(), 2u);
    EXPECT_EQ(views.hints[0].hint, kHintSelectionChanged);
    EXPECT_EQ(views.hints[0].device, nullptr);
    EXPECT_EQ(db().selectedDevice(), nullptr);
    db().RemoveObserver(&views);
}

TEST_F(ScanTest, ConflictsByModuleIdAndConfiguredAddress) {
    // 1 and 2 share ID 7; 3 and 4 share 0.0.0.0; 5 and 6 have ID 0 and 255.255.255.255.
    auto m = [](int n, const char* id, const char* ip) {
        return std::string(R"({"mac":"00:E0:62:00:01:0)") + std::to_string(n) +
               R"(","setup":{"defaults":true,"items":{"32":{"u32":)" + id + R"(},"16":{"ip":")" +
               ip + R"("}}}})";
    };
    startJson(R"({"modules":[)" + m(1, "7", "10.0.0.1") + "," + m(2, "7", "10.0.0.2") + "," +
              m(3, "3", "0.0.0.0") + "," + m(4, "4", "0.0.0.0") + "," +
              m(5, "0", "255.255.255.255") + "," + m(6, "0", "255.255.255.255") + "]}");
    ASSERT_TRUE(db().Initialize());
    const bool expected[] = {true, true, true, true, false, false};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(device(i).conflict(), expected[i]) << "module " << i;
    // Re-reading a module clears its mark until the next scan.
    device(0).Refresh();
    EXPECT_FALSE(device(0).conflict());
}

TEST_F(ScanTest, NewerImagesMarkFirmwareAndBootLoader) {
    startJson(R"({"modules":[
      {"mac":"00:E0:62:00:02:01","family":1,"platform":2,"versions":{"boot":"2.0.0","os":"4.1.7"}},
      {"mac":"00:E0:62:00:02:02","family":1,"platform":2,"versions":{"boot":"2.0.0","os":"5.0.0"}},
      {"mac":"00:E0:62:00:02:03","family":2,"platform":2,"versions":{"boot":"0.0.1","os":"0.0.1"}}
    ]})");
    addImage("q2-lcm/q2lcm_5_0_0.bin");
    addImage("q2-lcm/boot_1_9_9.bin");
    addImage("q2-lcm/q2lcm_4_1_7.bin");
    makeDocument();
    ASSERT_TRUE(db().Initialize());
    EXPECT_FALSE(device(0).firmwareCurrent()); // 5.0.0 on disk, 4.1.7 running
    EXPECT_TRUE(device(0).booterCurrent());    // 1.9.9 on disk is older than 2.0.0
    EXPECT_TRUE(device(1).firmwareCurrent());  // equal versions
    EXPECT_TRUE(device(2).firmwareCurrent());  // the XPLC family is never compared
    EXPECT_TRUE(device(2).booterCurrent());

    // A scan reads each kind's folder once; an image that arrives later counts from the next
    // scan on, and a module re-read outside a scan looks at the store as it is then.
    addImage("q2-lcm/boot_2_1_0.bin");
    device(1).Refresh();
    EXPECT_FALSE(device(1).booterCurrent());
    EXPECT_TRUE(device(0).booterCurrent());
    db().Rescan();
    EXPECT_FALSE(device(0).booterCurrent());
    EXPECT_FALSE(device(1).booterCurrent());
}

TEST_F(ScanTest, AModuleSilentAfterDiscoveryStaysListedWithDefaults) {
    startJson(R"({"modules":[{"mac":"00:E0:62:00:03:01"},{"mac":"00:E0:62:00:03:02"}]})");
    // The module answers the discovery, then nothing: make it silent once the scan has found
    // the modules and is about to read them.
    struct SilenceAfterDiscovery : RecordingHost {
        nlisim::Simulator* sim = nullptr;
        void Progress(std::string_view what, size_t done, size_t total,
                      app::ProgressUnit unit) override {
            RecordingHost::Progress(what, done, total, unit);
            if (what == "Reading modules" && done == 0) sim->setFaults(1, {.silent = true});
        }
    } silencing;
    silencing.sim = &sim();
    CNetDB doc(silencing, profile);
    ASSERT_TRUE(doc.Initialize());
    ASSERT_EQ(doc.devices().size(), 2u);
    int unknown = 0;
    for (const auto& d : doc.devices())
        if (d->modelName() == "Unknown" && d->name().empty() && d->moduleId() == 0) ++unknown;
    EXPECT_EQ(unknown, 1);
    EXPECT_TRUE(silencing.boxes.empty()); // no message for a module that does not answer
    EXPECT_GE(silencing.waitCursors, 1);
    EXPECT_EQ(silencing.waitDepth, 0);
}

// A module that answers the discovery and its settings but never its device definition: it is
// listed with what was read before that request, the rest stays at the defaults, and nothing is
// reported.
TEST_F(ScanTest, AModuleWithoutADeviceDefinitionKeepsWhatWasRead) {
    startJson(R"({"modules":[{"mac":"00:E0:62:00:04:01","family":1,"platform":2,
        "setup":{"defaults":true,"items":{"32":{"u32":44},"22":{"text":"Pump 4"}}},
        "faults":{"ignoreFunctions":[4]}}]})");
    ASSERT_TRUE(db().Initialize());
    ASSERT_EQ(db().devices().size(), 1u);
    const CNetDevice& d = *db().devices()[0];
    EXPECT_EQ(d.moduleId(), 44u);
    EXPECT_EQ(d.name(), "Pump 4");
    EXPECT_EQ(d.modelName(), "Unknown");
    EXPECT_EQ(d.family(), 0xFF);
    EXPECT_EQ(d.firmwareVersion(), firmware::VersionTriple{});
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_EQ(host.waitDepth, 0);
}

// Names are bytes in the module's code page: the list shows them decoded and finds them by
// what it shows; the module keeps its bytes.
TEST_F(ScanTest, TheListShowsModuleTextsInTheirCodePage) {
    startJson(R"({"modules":[{"mac":"00:E0:62:00:04:02","family":1,"platform":2,
        "setup":{"defaults":true,"items":{"22":"43 61 66 E9 20 31 00","38":"E0 9D 0D 0A 00"}}}]})");
    ASSERT_TRUE(db().Initialize());
    const CNetDevice& d = device(0);
    EXPECT_EQ(d.name(), "Caf\xE9 1");
    EXPECT_EQ(CellText(d, 7), "Caf\u00E9 1");
    EXPECT_EQ(CellText(d, 8), "\u00E0\u009D\r\n");
    EXPECT_TRUE(MatchesFilter(d, "caf\u00E9"));
    EXPECT_FALSE(MatchesFilter(d, "caf\xE9")) << "the filter is what a person types: UTF-8";
}

TEST_F(ScanTest, SecondGenerationInUseAddressZeroKeepsItem16) {
    // IP setup record with nothing in use (offset 84 zero).
    std::string setup(512, '0');
    setup.replace(0, 2, "00");
    setup.replace(2 * 20, 8, "0A000005"); // configured 10.0.0.5 at offset 20
    startJson(R"({"modules":[{"mac":"00:E0:62:00:04:01","family":1,"platform":4,"generation":1,
        "setup":{"defaults":true,"items":{"16":{"ip":"10.1.1.1"},"54":")" +
              setup + R"("}}}]})");
    ASSERT_TRUE(db().Initialize());
    CNetDevice& d = device(0);
    EXPECT_EQ(IpText(d.generalSettings().ipAddress), "10.0.0.5");
    EXPECT_EQ(IpText(d.generalSettings().inUseIp), "10.1.1.1");
    EXPECT_EQ(IpText(d.generalSettings().inUseSubnet), "0.0.0.0");
    EXPECT_EQ(IpText(d.generalSettings().inUseGateway), "0.0.0.0");
}

TEST_F(ScanTest, ExportWritesScanOrderWithRawCommas) {
    startJson(R"({"modules":[
      {"mac":"00:E0:62:00:05:02","family":4,"platform":4,"name":"Zeta"},
      {"mac":"00:E0:62:00:05:01","family":1,"platform":2,"generation":1,"ipNotSet":true,
       "setup":{"defaults":true,"items":{"38":{"text":"Pump room, east"}}}}
    ]})");
    ASSERT_TRUE(db().Initialize());
    const std::string text = ExportText(db().devices());
    // One line per module, in the order the scan found them, each with six fields (seven for
    // the description with a comma).
    std::vector<std::string> lines;
    for (size_t pos = 0, next; (next = text.find("\r\n", pos)) != std::string::npos; pos = next + 2)
        lines.push_back(text.substr(pos, next - pos));
    ASSERT_EQ(lines.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const CNetDevice& d = *db().devices()[i];
        EXPECT_EQ(lines[i], d.ethernetAddressText() + "," + d.modelName() + "," + d.ipColumnText() +
                                "," + std::to_string(d.moduleId()) + "," + d.name() + "," +
                                d.description());
    }
    const std::string automatic =
        "00 E0 62 00 05 01,Q2-LCM,(255.255.255.255),2,205LCM,Pump room, east";
    EXPECT_THAT(lines, ::testing::Contains(automatic));

    const std::string path = scratch() + "/network.csv";
    host.files.push_back(path);
    ASSERT_TRUE(ExportDeviceList(db()));
    ASSERT_EQ(host.choosers.size(), 1u);
    EXPECT_EQ(host.choosers[0].initialName, "network.csv");
    EXPECT_EQ(host.choosers[0].filter, "Comma Separated Values (*.csv)|*.csv||");
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);

    host.files.push_back(scratch() + "/no/such/dir/network.csv");
    EXPECT_FALSE(ExportDeviceList(db()));
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, "Error opening export file!");
    EXPECT_EQ(host.boxes[0].caption, "Sorry...");
}

TEST_F(ScanTest, MoreThanFiveHundredAnswersWarnsAndKeepsFiveHundred) {
    start(nlisim::Plant::generate(501));
    host.stopAfterProgressSteps = 4; // search, read two modules, list the rest unread
    ASSERT_TRUE(db().Initialize());
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text,
              "More than 500 devices responded to the query!\n\nOnly displaying the first 500...");
    EXPECT_EQ(host.boxes[0].icon, Icon::Exclamation);
    EXPECT_EQ(db().devices().size(), 500u);
    EXPECT_TRUE(db().devices()[0]->opened());
    EXPECT_FALSE(db().devices()[499]->opened());
}
