// labels: integration
// The settings records against a simulated module: read with their defaults and error
// contexts, written whole and only when dirty, in their fixed order, stopping at a failure.
#include "app_fixture.h"

#include "app/peer_map.h"
#include "app/records.h"
#include "app/report_error.h"
#include "app/settings_edits.h"

#include <functional>

using namespace app;
using apptest::AppFixture;

namespace {

// Module description without a "generation" key, which the first-generation cases use; kLcm2 below
// adds "generation":1.
constexpr const char* kLcm1 = R"({"mac":"00:E0:62:00:40:01","family":1,"platform":2,
    "setup":{"defaults":true}})";
constexpr const char* kLcm2 = R"({"mac":"00:E0:62:00:40:02","family":1,"platform":2,
    "generation":1,"setup":{"defaults":true}})";
// dipSwitches 1: the module whose ID an edit must not change.
constexpr const char* kLcm2IdBySwitches = R"({"mac":"00:E0:62:00:40:03","family":1,
    "platform":2,"generation":1,"info":{"deviceDef":{"dipSwitches":1}},"setup":{"defaults":true}})";
// dipSwitches 128 sets only bit 7, the switch that keeps the email reminder silent.
constexpr const char* kLcm2EmailSwitchOn = R"({"mac":"00:E0:62:00:40:04","family":1,
    "platform":2,"generation":1,"info":{"deviceDef":{"dipSwitches":128}},
    "setup":{"defaults":true}})";

class SettingsTest : public AppFixture {
  protected:
    // Starts a one-module simulation, initialises and selects its device, then clears the host's
    // record so message boxes and sleeps from start-up do not reach the checks.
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

// Item 21 is null in the module's setup, so the protocol read fails, one error box names the read,
// and the record keeps its defaults; the other reads return 0 on this first-generation module
// without any box.
TEST_F(SettingsTest, MissingItemsReportOrDefaultAsTheRecordSays) {
    CNetDevice& d = startOne(R"({"mac":"00:E0:62:00:10:01","family":0,"platform":2,
        "setup":{"defaults":true,"items":{"21":null}}})");
    EXPECT_EQ(d.ReadLCMProtcolSettings(), NLIE_NOT_FOUND);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, "Error 0x006E in ReadLCMProtcolSettings!");
    EXPECT_EQ(host.boxes[0].caption, "Error!");
    EXPECT_EQ(host.boxes[0].icon, Icon::Exclamation);
    EXPECT_EQ(d.protocolRecord().get(ProtocolSettings::kResponseTimeout), 250); // defaults

    host.clear();
    // A mask is applied before the read so the read has something to overwrite; the read then
    // returns 0 and leaves 0.0.0.0.
    ASSERT_FALSE(d.ApplySubnetMask({1, 2, 3, 4}));
    ASSERT_EQ(IpText(d.generalSettings().subnetMask), "1.2.3.4");
    EXPECT_EQ(d.ReadCommonAdvancedSettings(), 0); // first generation: no item 48
    EXPECT_EQ(IpText(d.generalSettings().subnetMask), "0.0.0.0");
    // Likewise the email record is made non-zero first, so all-zero bytes after the read show the
    // read replaced it.
    ASSERT_FALSE(d.ApplyEmailConfig({.senderEmail = "plc@example.com", .serverIp = {10, 0, 0, 7}}));
    ASSERT_NE(d.emailRecord().bytes, (std::array<uint8_t, EmailConfig::kSize>{}));
    EXPECT_EQ(d.ReadLCMEmailConfig(), 0);
    EXPECT_EQ(d.emailRecord().bytes, (std::array<uint8_t, EmailConfig::kSize>{}));
    // The node map reads back as all 0xFF, again with no box.
    EXPECT_EQ(d.ReadLCMNodeMap(), 0);
    EXPECT_TRUE(std::all_of(d.nodeMapRecord().begin(), d.nodeMapRecord().end(),
                            [](uint8_t b) { return b == 0xFF; }));
    // Only the failed protocol read put up a box.
    EXPECT_TRUE(host.boxes.empty());
}

// Loads a protocol record whose bytes all differ from their neighbours, changes one setting and
// checks that the write sends every other byte exactly as read, so a partial or shifted write
// would show.
TEST_F(SettingsTest, KSequenceRetriesWriteTheWholeRecordAsRead) {
    std::string rxwx(256, '0');
    for (size_t k = 0; k < 128; ++k) { // every byte distinct from its neighbours
        char hex[3];
        // Byte k is (k*37+11) mod 256 as two hex digits: k=0 gives 0B, k=1 gives 30, k=2 gives 55,
        // each step adding 37.
        std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>((k * 37 + 11) & 0xFF));
        rxwx.replace(2 * k, 2, hex);
    }
    // The 256 hex digits become item 21, the 128 bytes the protocol read takes.
    CNetDevice& d = startOne(R"({"mac":"00:E0:62:00:10:02","family":1,"platform":2,
        "setup":{"defaults":true,"items":{"21":")" +
                             rxwx + R"("}}})");
    ASSERT_EQ(d.ReadLCMProtcolSettings(), 0);
    const auto asRead = d.protocolRecord().bytes;
    // Setting the ACK timeout to its own value must not mark the record.
    d.SetProtocolSetting(ProtocolSettings::kAckTimeout,
                         d.protocolRecord().get(ProtocolSettings::kAckTimeout));
    EXPECT_FALSE(d.dirtyRecords().protocol); // an unchanged value is not a change
    // A new K-sequence retry count marks the record, and a successful write clears the mark.
    d.SetProtocolSetting(ProtocolSettings::kKSequenceRetries, 9);
    EXPECT_TRUE(d.dirtyRecords().protocol);
    ASSERT_EQ(d.WriteLCMProtocolSettings(), 0);
    EXPECT_FALSE(d.dirtyRecords().protocol);
    auto expected = std::vector<uint8_t>(asRead.begin(), asRead.end());
    // The retry count lands low byte first at offsets 41 and 42, so 9 becomes 9, 0; every other
    // byte must match what was read.
    expected[41] = 9, expected[42] = 0;
    EXPECT_EQ(itemBytes(0, DT_RXWX_SETTINGS), expected);
    EXPECT_TRUE(host.boxes.empty());
}

// With every write completing with status 126, shown as 0x7E in the box, WriteGeneral stops at the
// name: name and description stay marked, nothing is waited for, and the edited name stays in
// memory.
TEST_F(SettingsTest, WriteGeneralStopsAtAFailedName) {
    // Every write of this module completes with status 126 (protection error).
    CNetDevice& e = startOne(R"({"mac":"00:E0:62:00:10:03","family":1,"platform":2,
        "setup":{"defaults":true,"writeStatus":126}})");
    host.clear();
    // Only name and description are edited, and the box names DT_NODE_NAME, so the name write
    // comes before the description's.
    e.ApplyGeneral({.name = "New name", .description = "New description"});
    EXPECT_EQ(e.WriteGeneral(), 126);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, "Error 0x007E in WriteGeneral while writing DT_NODE_NAME!");
    EXPECT_TRUE(e.dirtyRecords().name);
    EXPECT_TRUE(e.dirtyRecords().description);
    EXPECT_TRUE(host.sleeps.empty()); // no wait, no refresh
    EXPECT_EQ(e.name(), "New name");
}

// A second-generation module: the edit marks ID, name and IP, and a successful WriteGeneral sleeps
// once, clears the marks and reads the settings back from the module.
TEST_F(SettingsTest, WriteGeneralWritesInOrderThenWaitsAndRereads) {
    CNetDevice& d =
        startOne(R"({"mac":"00:E0:62:00:10:04","family":1,"platform":2,"generation":1})");
    d.ApplyGeneral({.moduleId = 42,
                    .name = "Boiler",
                    .obtainIpAutomatically = false,
                    .ipAddress = Ip4{10, 0, 0, 9},
                    .subnetMask = Ip4{255, 0, 0, 0},
                    .gateway = Ip4{10, 0, 0, 1}});
    ASSERT_TRUE(d.dirtyRecords().moduleId && d.dirtyRecords().name && d.dirtyRecords().ip);
    ASSERT_EQ(d.WriteGeneral(), 0);
    // Exactly one sleep of 1000 follows the writes.
    EXPECT_EQ(host.sleeps, std::vector<uint32_t>{1000});
    EXPECT_FALSE(d.dirtyRecords().moduleId || d.dirtyRecords().name || d.dirtyRecords().ip);
    // Re-read from the module.
    EXPECT_EQ(d.moduleId(), 42u);
    EXPECT_EQ(d.name(), "Boiler");
    EXPECT_EQ(IpText(d.generalSettings().ipAddress), "10.0.0.9");
    // The IP setup item is written as a whole 256-byte block, with the gateway at bytes 4 to 7 and
    // the mask at bytes 36 to 39.
    auto setup = itemBytes(0, DT_IP_SETUP);
    ASSERT_TRUE(setup);
    ASSERT_EQ(setup->size(), 256u);
    EXPECT_EQ(std::vector<uint8_t>(setup->begin() + 4, setup->begin() + 8),
              (std::vector<uint8_t>{10, 0, 0, 1}));
    EXPECT_EQ(std::vector<uint8_t>(setup->begin() + 36, setup->begin() + 40),
              (std::vector<uint8_t>{255, 0, 0, 0}));
    EXPECT_EQ(itemBytes(0, DT_NODE_NAME)->size(), 256u); // whole 256-byte item
}

// Flags 144 is 0x90; a second-generation module shows it as master proxy, and applying that same
// mode stores 0x40, so the record is marked though the shown mode did not change, and 0x40
// survives the write and re-read.
TEST_F(SettingsTest, SerialFlags0x90BecomeMasterProxy0x40) {
    CNetDevice& d = startOne(R"({"mac":"00:E0:62:00:10:05","family":1,"platform":2,"generation":1,
        "serialPorts":[{"setup":{"baud":19200,"flags":144,"rtsPreMs":10,"rtsPostMs":4}}]})");
    ASSERT_EQ(d.ReadSerialSetup(), 0);
    EXPECT_EQ(d.serialRecord().baudRate(), 19200u);
    EXPECT_EQ(d.serialRecord().mode(d.secondGeneration()), SerialSetup::Mode::MasterProxy);
    EXPECT_EQ(d.serialRecord().rtsPreDelayMs(), 10);
    // Saving the shown mode unchanged stores the second-generation form.
    SerialSetup edited = d.serialRecord();
    // setMode with true on a copy yields the second-generation encoding of the shown mode, the
    // bytes ApplySerialSetup must leave in the record.
    edited.setMode(edited.mode(true), true);
    EXPECT_EQ(edited.flags(), 0x40);
    d.ApplySerialSetup({.mode = d.serialRecord().mode(d.secondGeneration())});
    EXPECT_TRUE(d.dirtyRecords().serial);
    EXPECT_EQ(d.serialRecord().bytes, edited.bytes);
    ASSERT_EQ(d.WriteSerialSetup(), 0);
    EXPECT_FALSE(d.dirtyRecords().serial);
    ASSERT_EQ(d.ReadSerialSetup(), 0);
    EXPECT_EQ(d.serialRecord().flags(), 0x40);
}

// Edits one entry in the second node-map block and checks that only that block is marked, written
// and changed, then accepts, writes and re-reads an email sender.
TEST_F(SettingsTest, NodeMapBlocksAndEmail) {
    CNetDevice& d =
        startOne(R"({"mac":"00:E0:62:00:10:06","family":1,"platform":2,"generation":1})");
    ASSERT_EQ(d.ReadLCMNodeMap(), 0);
    NodeMap edited = d.nodeMapRecord();
    // The entry at the start of the second block is cleared, then given 32 as its first byte.
    std::fill_n(&edited[kNodeMapBlockSize], NodeMapEntry::kSize, 0);
    edited[kNodeMapBlockSize] = 32; // entry 32 in use
    // ApplyNodeMap returns how many blocks changed, here 1, and marks only block index 1.
    EXPECT_EQ(d.ApplyNodeMap(edited), 1u);
    EXPECT_EQ(d.dirtyRecords().nodeMap, (std::array<bool, kNodeMapBlocks>{false, true, false}));
    ASSERT_EQ(d.WriteLCMNodeMap(), 0);
    // The first block's item is still absent from the module, so it was not written, while block 2
    // arrives as 512 bytes starting with 32.
    EXPECT_FALSE(itemBytes(0, DT_RXWX_NODE_ADDR_1));
    auto block = itemBytes(0, DT_RXWX_NODE_ADDR_2);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->size(), 512u);
    EXPECT_EQ((*block)[0], 32);
    ASSERT_EQ(d.ReadLCMNodeMap(), 0);
    EXPECT_EQ(d.nodeMapRecord()[kNodeMapBlockSize], 32);
    // The untouched first block still reads as 0xFF.
    EXPECT_EQ(d.nodeMapRecord()[0], 0xFF);

    ASSERT_EQ(d.ReadLCMEmailConfig(), 0);
    // With no stored email record, the read gives port 25 and a 60-second timeout.
    EXPECT_EQ(d.emailRecord().smtpPort(), 25);
    EXPECT_EQ(d.emailRecord().timeoutSeconds(), 60u);
    EmailConfig record = d.emailRecord();
    // setText works on a copy, so whatever it does leaves the device's record alone; only
    // ApplyEmailConfig below changes it.
    EXPECT_FALSE(record.setText(EmailConfig::kSenderName, std::string(128, 'x')));
    // Sender and server are both present, so no refusal; after the write and re-read the sender
    // text is the one applied.
    ASSERT_FALSE(
        d.ApplyEmailConfig({.senderEmail = "plant@example.org", .serverIp = {192, 168, 0, 5}}));
    ASSERT_TRUE(d.dirtyRecords().email);
    ASSERT_EQ(d.WriteLCMEMailConfig(), 0);
    ASSERT_EQ(d.ReadLCMEmailConfig(), 0);
    EXPECT_EQ(d.emailRecord().text(EmailConfig::kSenderEmail), "plant@example.org");
}

// Every block answers with a warning status (bit 0x2000): a warning is a read, so all three
// blocks are taken and nothing is reported; the warning is the result.
TEST_F(SettingsTest, NodeMapReadEndingInAWarningReadsEveryBlock) {
    // Items 39, 55 and 71 hold one byte each, which lands as the first byte of the three node-map
    // blocks.
    CNetDevice& d = startOne(R"({"mac":"00:E0:62:00:10:07","family":1,"platform":2,
        "setup":{"defaults":true,"items":{"39":"01","55":"02","71":"03"}}})");
    // Every reply from module 0 carries status 0x2086; the read must still take each block's data
    // and return that status.
    nlisim::Faults warn;
    warn.hostile = 1.0;
    warn.hostileKind = nlisim::HostileKind::Status;
    warn.hostileStatus = 0x2086;
    sim().setFaults(0, warn);
    EXPECT_EQ(d.ReadLCMNodeMap(), 0x2086);
    EXPECT_EQ(d.nodeMapRecord()[0], 1);
    EXPECT_EQ(d.nodeMapRecord()[kNodeMapBlockSize], 2);
    EXPECT_EQ(d.nodeMapRecord()[2 * kNodeMapBlockSize], 3);
    EXPECT_TRUE(host.boxes.empty());
}

// Every write completes with 126; each Write method must report, in its own box, the item it
// failed on and keep its record marked.
TEST_F(SettingsTest, FailedWritesNameTheirItem) {
    startJson(R"({"modules":[{"mac":"00:E0:62:00:10:07","family":1,"platform":2,"generation":1,
        "setup":{"defaults":true,"writeStatus":126}}]})");
    ASSERT_TRUE(db().Initialize());
    CNetDevice& d = device(0);
    host.clear();
    ASSERT_FALSE(d.ApplySubnetMask({255, 255, 255, 252}));
    // The retry count is raised by one so the protocol record differs from what was read.
    const uint16_t retries = d.protocolRecord().get(ProtocolSettings::kKSequenceRetries);
    d.SetProtocolSetting(ProtocolSettings::kKSequenceRetries, static_cast<uint16_t>(retries + 1));
    ASSERT_FALSE(d.ApplyEmailConfig({.senderEmail = "plc@example.com", .serverIp = {10, 0, 0, 7}}));
    NodeMap map = d.nodeMapRecord();
    // Entry number 2*kNodeMapBlockEntries is the first entry of the third block, so only block
    // index 2 is marked and DT_RXWX_NODE_ADDR_3 is the item named.
    PutPeerEntry(map, LcmPeerEntry(static_cast<uint8_t>(2 * kNodeMapBlockEntries),
                                   {0x00, 0xE0, 0x62, 0, 0, 1}, {10, 0, 0, 64}, 0));
    ASSERT_EQ(d.ApplyNodeMap(map), 1u);
    ASSERT_TRUE(d.dirtyRecords().subnet && d.dirtyRecords().protocol && d.dirtyRecords().email);
    ASSERT_EQ(d.dirtyRecords().nodeMap, (std::array<bool, kNodeMapBlocks>{false, false, true}));
    // Each write returns 126 and adds one box in call order, leaving every mark in place.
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
    EXPECT_TRUE(d.dirtyRecords().subnet && d.dirtyRecords().protocol && d.dirtyRecords().email &&
                d.dirtyRecords().nodeMap[2]);
}

TEST_F(SettingsTest, ClosedDeviceDoesNothing) {
    startJson(R"({"modules":[{"mac":"00:E0:62:00:10:08"}]})");
    // Built directly rather than taken from the started module list: each read returns
    // NLIE_INVALID_DEVICE, which Failed treats as a failure, and nothing puts up a box.
    CNetDevice d(db(), false, nullptr);
    // A device that is not open fails by the one rule (a -1 here once read as a warning).
    for (int32_t rc :
         {d.ReadLCMProtcolSettings(), d.ReadSerialSetup(), d.ReadLCMNodeMap(),
          d.ReadLCMEmailConfig(), d.ReadCommonAdvancedSettings(), d.ResetEthernetStats()}) {
        EXPECT_EQ(rc, NLIE_INVALID_DEVICE);
        EXPECT_TRUE(app::Failed(rc));
    }
    d.ApplyGeneral({.name = "Boiler"});
    ASSERT_TRUE(d.dirtyRecords().name);
    // WriteGeneral returns 0 but the name stays marked, so nothing was written.
    EXPECT_EQ(d.WriteGeneral(), 0);
    EXPECT_TRUE(d.dirtyRecords().name);
    // Base contents give -1 and the CPU name comes back empty on this device.
    std::array<BaseContentsEntry, kMaxBaseContents> entries;
    EXPECT_EQ(d.ReadBaseContents(entries), -1);
    EXPECT_EQ(d.GetCPUName(), "");
    EXPECT_TRUE(host.boxes.empty());
}

// The settings dialogs' edits applied by the records' own operations: what each record takes
// of an edit, what it marks dirty, and what it refuses, leaving the module untouched.
TEST_F(SettingsTest, GeneralTakesOnlyWhatTheModuleAccepts) {
    const Ip4 other{10, 1, 2, 3};
    struct Case {
        const char* what;
        const char* module;
        std::function<GeneralEdit(const GeneralSettings&)> edit;
        // Brace lists fill DirtyRecords' leading members in order, module ID, name, description,
        // IP, subnet, as the checks below read them; the remaining members keep their zero values.
        DirtyRecords dirty;
    };
    const Case cases[] = {
        {"nothing edited, addresses as shown",
         kLcm2,
         [](const GeneralSettings& g) {
             // Echoing the shown addresses with the automatic choice as read is no edit.
             return GeneralEdit{.obtainIpAutomatically = g.obtainIpAutomatically,
                                .ipAddress = g.ipAddress,
                                .subnetMask = g.subnetMask,
                                .gateway = g.gateway};
         },
         {}},
        {"an edited text equal to the module's is no change",
         kLcm2,
         [](const GeneralSettings& g) {
             // An ID and texts equal to the module's mark nothing.
             return GeneralEdit{
                 .moduleId = g.moduleId, .name = g.name, .description = g.description};
         },
         {}},
        {"the DIP switches keep the module ID",
         kLcm2IdBySwitches,
         [](const GeneralSettings& g) { return GeneralEdit{.moduleId = g.moduleId + 1}; },
         {}},
        {"an edited ID and name",
         kLcm2,
         [](const GeneralSettings& g) {
             // Only the ID and name flags are expected.
             return GeneralEdit{.moduleId = g.moduleId + 1, .name = "Pump 7"};
         },
         {true, true, false, false, false}},
        {"first generation: the mask and the automatic choice are not its",
         kLcm1,
         [&](const GeneralSettings&) {
             // A first-generation module takes neither the automatic choice nor the mask or
             // gateway.
             return GeneralEdit{
                 .obtainIpAutomatically = true, .subnetMask = other, .gateway = other};
         },
         {}},
        {"first generation: the address",
         kLcm1,
         [&](const GeneralSettings&) { return GeneralEdit{.ipAddress = other}; },
         {false, false, false, true, false}},
        {"automatic addressing keeps the configured addresses",
         kLcm2,
         [&](const GeneralSettings&) {
             // On the second generation the automatic choice marks only IP, and the addresses
             // given with it are not taken.
             return GeneralEdit{.obtainIpAutomatically = true,
                                .ipAddress = other,
                                .subnetMask = other,
                                .gateway = other};
         },
         {false, false, false, true, false}},
        {"a configured mask marks the subnet too",
         kLcm2,
         [&](const GeneralSettings& g) {
             // With the automatic choice off, a new mask marks subnet as well as IP.
             return GeneralEdit{.obtainIpAutomatically = false,
                                .ipAddress = g.ipAddress,
                                .subnetMask = other,
                                .gateway = g.gateway};
         },
         {false, false, false, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CNetDevice& d = startOne(c.module);
        const GeneralSettings before = d.generalSettings();
        d.ApplyGeneral(c.edit(before));
        EXPECT_EQ(d.dirtyRecords(), c.dirty);
        const GeneralSettings after = d.generalSettings();
        // An unmarked mask or ID must read back as before.
        if (!c.dirty.subnet) {
            EXPECT_EQ(after.subnetMask, before.subnetMask);
        }
        if (!c.dirty.moduleId) {
            EXPECT_EQ(after.moduleId, before.moduleId);
        }
        // First generation: a marked IP means the given address was stored.
        if (c.dirty.ip && !d.secondGeneration()) {
            EXPECT_EQ(after.ipAddress, other);
        }
        // Second generation with IP but no subnet marked is the automatic case: the choice is on
        // and the address unchanged.
        if (c.dirty.ip && d.secondGeneration() && !c.dirty.subnet) {
            EXPECT_TRUE(after.obtainIpAutomatically);
            EXPECT_EQ(after.ipAddress, before.ipAddress);
        }
    }
}

TEST_F(SettingsTest, EmailRefusesWithoutSenderOrServerAndChangesNothing) {
    struct Case {
        const char* what;
        EmailEdit edit;
        std::optional<EmailField> refused;
    };
    const Ip4 server{192, 168, 0, 5};
    // An all-zero server and the broadcast address both count as no server, and a sender of blanks
    // counts as none.
    const Case cases[] = {
        {"the module holds no sender and none was typed",
         {.serverIp = server},
         EmailField::SenderEmail},
        {"a sender of blanks",
         {.senderEmail = " \t ", .serverIp = server},
         EmailField::SenderEmail},
        {"no server", {.senderEmail = "plc@example.com", .serverIp = Ip4{}}, EmailField::ServerIp},
        {"the broadcast address is no server",
         {.senderEmail = "plc@example.com", .serverIp = Ip4{255, 255, 255, 255}},
         EmailField::ServerIp},
        {"complete",
         {.senderName = "Boiler",
          .senderEmail = "  plc@example.com ",
          .smtpPort = 25,
          .timeoutSeconds = 60,
          .serverIp = server},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CNetDevice& d = startOne(kLcm2EmailSwitchOn);
        ASSERT_EQ(d.ReadLCMEmailConfig(), 0);
        // Bytes as read, the baseline a refusal must keep.
        const auto before = d.emailRecord().bytes;
        const auto refusal = d.ApplyEmailConfig(c.edit);
        ASSERT_EQ(refusal.has_value(), c.refused.has_value());
        if (refusal) {
            EXPECT_EQ(refusal->field, *c.refused);
            EXPECT_EQ(refusal->text, *c.refused == EmailField::SenderEmail
                                         ? "Error...the sender address is required!"
                                         : "Error...the email server IP address is required!");
            EXPECT_EQ(refusal->caption, "Error!");
            EXPECT_EQ(refusal->icon, Icon::Exclamation);
            EXPECT_EQ(d.emailRecord().bytes, before);
            EXPECT_FALSE(d.dirtyRecords().email);
            continue;
        }
        EXPECT_TRUE(d.dirtyRecords().email);
        ASSERT_EQ(d.WriteLCMEMailConfig(), 0);
        const auto e = itemBytes(0, DT_EMAIL_CONFIG);
        ASSERT_TRUE(e && e->size() == EmailConfig::kSize);
        // Read up to the first zero byte, the stored sender has no surrounding blanks.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(e->data() + EmailConfig::kSenderEmail)),
                  "plc@example.com");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(e->data() + EmailConfig::kSenderName)),
                  "Boiler");
        d.RemindOfEmailSwitch();
        EXPECT_TRUE(host.boxes.empty()); // switch 7 is on
    }
}

// kLcm2 sets no DIP switches, so switch 7 is off and one box beginning with the reminder text
// appears.
TEST_F(SettingsTest, EmailSwitchOffIsRemindedOfOnce) {
    CNetDevice& d = startOne(kLcm2);
    d.RemindOfEmailSwitch();
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].caption, "Attention!");
    EXPECT_EQ(host.boxes[0].icon, Icon::Exclamation);
    EXPECT_EQ(host.boxes[0].text.rfind("Just a reminder...", 0), 0u);
}

// All ones is refused with no icon; the mask as read is accepted but marks nothing; a new mask
// marks subnet and IP and is written as four bytes in order.
TEST_F(SettingsTest, SubnetMaskRefusesAllOnesAndMarksOnlyAChange) {
    CNetDevice& d = startOne(R"({"mac":"00:E0:62:00:40:05","family":6,"platform":1,
        "generation":1,"setup":{"defaults":true}})");
    ASSERT_EQ(d.ReadCommonAdvancedSettings(), 0);
    const Ip4 before = d.generalSettings().subnetMask;
    const auto refusal = d.ApplySubnetMask({255, 255, 255, 255});
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->text, "Subnet Mask Address is invalid!\n\nIt must not be 255.255.255.255.");
    EXPECT_EQ(refusal->icon, Icon::None);
    EXPECT_EQ(d.generalSettings().subnetMask, before);
    EXPECT_FALSE(d.ApplySubnetMask(before));
    EXPECT_FALSE(d.dirtyRecords().subnet || d.dirtyRecords().ip);
    EXPECT_FALSE(d.ApplySubnetMask({255, 255, 0, 0}));
    EXPECT_TRUE(d.dirtyRecords().subnet && d.dirtyRecords().ip);
    ASSERT_EQ(d.WriteCommonAdvancedSettings(), 0);
    EXPECT_EQ(itemBytes(0, DT_SUBNET_MASK), (std::vector<uint8_t>{255, 255, 0, 0}));
}

// Both modules start at 9600 baud, flags 6 and a pre-delay of 10; only the second generation takes
// a new pre-delay, and the flags stay 6 in every case.
TEST_F(SettingsTest, SerialKeepsWhatWasNotEditedAndRtsOnlyOnTheSecondGeneration) {
    struct Case {
        const char* what;
        const char* module;
        SerialEdit edit;
        bool dirty;
        uint8_t flags;
        uint16_t rtsPreMs;
    };
    const char* first = R"({"mac":"00:E0:62:00:40:06","family":0,"platform":2,
        "serialPorts":[{"setup":{"baud":9600,"flags":6,"rtsPreMs":10}}]})";
    const char* second = R"({"mac":"00:E0:62:00:40:07","family":0,"platform":2,"generation":1,
        "serialPorts":[{"setup":{"baud":9600,"flags":6,"rtsPreMs":10}}]})";
    const Case cases[] = {
        {"nothing edited", second, {}, false, 6, 10},
        {"the value read is no change", second, {.baudRate = 9600}, false, 6, 10},
        {"first generation has no RTS delays", first, SerialEdit{.rtsPreDelayMs = 24}, false, 6,
         10},
        {"second generation halves the delay", second, SerialEdit{.rtsPreDelayMs = 24}, true, 6,
         24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CNetDevice& d = startOne(c.module);
        // Reading first fills the record that unset edit fields must leave alone.
        ASSERT_EQ(d.ReadSerialSetup(), 0);
        d.ApplySerialSetup(c.edit);
        EXPECT_EQ(d.dirtyRecords().serial, c.dirty);
        EXPECT_EQ(d.serialRecord().flags(), c.flags);
        EXPECT_EQ(d.serialRecord().rtsPreDelayMs(), c.rtsPreMs);
    }
}
