// labels: integration
// tessan3-cli backup, diff, restore, clone and journal as a technician uses them: the built
// executable against an in-process simulated plant, with what the modules hold afterwards read
// from the simulator itself.
#include "app/journal.h"
#include "app/peer_map.h"
#include "app/records.h"
#include "app/text_format.h"

#include "nlisim/sim.h"

#include "../../sim/src/setup_store.h"

#include "run_tool.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using CliRun = testsupport::ToolRun;

// Runs the built tessan3-cli executable against a simulated plant of eight modules started
// in-process. Each test checks the exit status and output of its commands, and what the simulated
// modules hold afterwards, read directly from their setup stores. SetUp gives each test a fresh
// simulator and temporary directory. cli() aims every run at that simulator's broadcast endpoint
// and at a journal file in the directory, so runs within one test share their journal and backups.
// Module indexes follow the order of the modules in plant(), so records can be compared byte for
// byte between the modules they name.
constexpr const char* kOld = "00:E0:62:00:60:01"; // the module that fails and is swapped
constexpr const char* kNew = "00:E0:62:00:60:02"; // its factory-fresh replacement
constexpr const char* kTargets[] = {"00:E0:62:00:60:03", "00:E0:62:00:60:04", kNew};
constexpr const char* kBase = "00:E0:62:00:60:05";      // another family
constexpr const char* kFaulty = "00:E0:62:00:60:06";    // its third write fails
constexpr const char* kForgetful = "00:E0:62:00:60:07"; // answers every write, keeps none
// Indexes into plant()'s module list, for item() and writes(). The targets sit at indexes 2, 3 and
// 1, which is why later loops visit them in that order to match kTargets.
constexpr size_t kOldIndex = 0, kNewIndex = 1, kBaseIndex = 4, kFaultyIndex = 5;

// Setup item codes the records live in.
constexpr uint16_t kName = 22, kId = 32, kDescription = 38, kProtocol = 21, kPeers = 39,
                   kIpSetup = 54, kEmail = 183;

// Builds a map filled with 0xFF that holds one LCM peer at entry 1; only the first
// kNodeMapBlockSize bytes are encoded, and the plant stores them as item 39.
std::string peerBlockHex() {
    app::NodeMap map;
    map.fill(0xFF);
    app::PutPeerEntry(map, app::LcmPeerEntry(1, {0, 0xE0, 0x62, 1, 2, 3}, {10, 1, 1, 7}, 0xFF));
    return app::HexBytes(std::span(map.data(), app::kNodeMapBlockSize));
}

// Two fields are moved off their defaults, so backup and get can be checked for 20 and 3 rather
// than for default values.
std::string protocolHex() {
    app::ProtocolSettings p;
    p.setDefaults();
    p.set(app::ProtocolSettings::kAckTimeout, 20);
    p.set(app::ProtocolSettings::kRetries, 3);
    return app::HexBytes(p.bytes);
}

// Sets the email fields that get later shows decoded, such as the sender address and the server
// address 10.1.1.25.
std::string emailHex() {
    app::EmailConfig e;
    e.setSmtpPort(25);
    e.setTimeoutSeconds(30);
    e.setServerIp({10, 1, 1, 25});
    e.setText(app::EmailConfig::kSenderName, "Line 3");
    e.setText(app::EmailConfig::kSenderEmail, "line3@plant.example");
    return app::HexBytes(e.bytes);
}

// The first module's description is given as zero-terminated bytes, with 0xE9 where the CLI shows
// "é" in UTF-8. The faulty module lets two writes through and answers the third with status 126,
// which the CLI prints as 0x007E. The forgetful module acknowledges writes but keeps none, and the
// last module carries a base for base-config.
std::string plant() {
    const std::string lcm2 = R"("family":1,"platform":2,"generation":1)";
    return std::string(R"({"modules":[)") + R"({"mac":"00:E0:62:00:60:01",)" + lcm2 +
           R"(,"name":"Line 3",
             "setup":{"defaults":true,"items":{"32":{"u32":33},
               "38":{"hex":")" +
           app::HexBytes(std::vector<uint8_t>{'C', 'a', 'f', 0xE9, ' ', 'l', 'i', 'n', 'e', 0}) +
           R"("},
               "21":{"hex":")" +
           protocolHex() + R"("},
               "183":{"hex":")" +
           emailHex() + R"("},
               "39":{"hex":")" +
           peerBlockHex() + R"("}}}},
             {"mac":"00:E0:62:00:60:02",)" +
           lcm2 + R"(},
             {"mac":"00:E0:62:00:60:03",)" +
           lcm2 + R"(,"name":"Line 4"},
             {"mac":"00:E0:62:00:60:04",)" +
           lcm2 + R"(,"name":"Line 5"},
             {"mac":"00:E0:62:00:60:05","family":0,"platform":2,"generation":1,"name":"Base"},
             {"mac":"00:E0:62:00:60:06",)" +
           lcm2 + R"(,"name":"Faulty",
              "setup":{"defaults":true,"writeStatus":126,"writesBeforeStatus":2}},
             {"mac":"00:E0:62:00:60:07",)" +
           lcm2 + R"(,"name":"Forgetful","setup":{"defaults":true,"discardWrites":true}},
             {"mac":"00:E0:62:00:60:08","family":0,"platform":4,"name":"Boiler base",
              "bases":[{"slots":[{"module":"0x89","type":1},{"module":"0x20","type":2}]}]}
           ]})";
}

class BackupCliTest : public ::testing::Test {
  protected:
    // Each test gets its own simulator and a directory made by mkdtemp, and TearDown stops and
    // removes both, so backups and journal entries never carry over between tests.
    void SetUp() override {
        sim_ = std::make_unique<nlisim::Simulator>(
            nlisim::Plant::fromJson(nlisim::Json::parse(plant())));
        sim_->start();
        char pattern[] = "/tmp/tessan-backup-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        sim_->stop();
        std::filesystem::remove_all(dir_);
    }

    // Both inserts go at the front, so the executable is inserted last and ends up first, followed
    // by the options that aim the run at this test's simulator and journal.
    CliRun cli(std::vector<std::string> args) {
        const std::vector<std::string> aimed = {"--broadcast", sim_->broadcastEndpoint().text(),
                                                "--journal", journal(), "--no-settings"};
        args.insert(args.begin(), aimed.begin(), aimed.end());
        args.insert(args.begin(), TESSAN3_CLI);
        return testsupport::runTool(args, dir_);
    }
    std::string journal() const { return dir_ + "/journal.jsonl"; }
    // Backup files are named after the MAC with its colons removed: 00:E0:62:00:60:01 becomes
    // backups/00E062006001.json under dir_, which is what the existence check after the first
    // backup relies on.
    std::string backupOf(const char* mac) const {
        std::string plain;
        for (const char* c = mac; *c; ++c)
            if (*c != ':') plain += *c;
        return dir_ + "/backups/" + plain + ".json";
    }

    // What a simulated module holds in a setup item; empty when it holds none.
    std::vector<uint8_t> item(size_t module, uint16_t code) {
        // A module that lacks the item gives an empty vector, so an item missing on both modules
        // compares equal.
        return sim_->withModule(module, [code](nlisim::Module& m) {
            const auto* bytes = m.feature<nlisim::SetupStore>().get(code);
            return bytes ? *bytes : std::vector<uint8_t>{};
        });
    }
    // A text item up to its zero.
    std::string text(size_t module, uint16_t code) {
        // Drops everything from the first zero byte onward; a text with no zero byte is taken
        // whole.
        const std::vector<uint8_t> bytes = item(module, code);
        return std::string(bytes.begin(), std::find(bytes.begin(), bytes.end(), 0));
    }
    // The number of setup writes the module has received; tests use it to show that refused runs
    // and dry runs wrote nothing.
    uint32_t writes(size_t module) {
        return sim_->withModule(
            module, [](nlisim::Module& m) { return m.feature<nlisim::SetupStore>().writes; });
    }
    // The configured address, mask, gateway and automatic flag of an IP setup record.
    static std::vector<uint8_t> configured(const std::vector<uint8_t>& setup) {
        // Only the fields a restore should copy are compared, so bytes 8 to 19 and 24 to 35 are
        // ignored. A record shorter than 40 bytes is returned unchanged, so it still compares
        // unequal to a full record.
        if (setup.size() < 40) return setup;
        std::vector<uint8_t> out(setup.begin(), setup.begin() + 8);    // flags, gateway
        out.insert(out.end(), setup.begin() + 20, setup.begin() + 24); // address
        out.insert(out.end(), setup.begin() + 36, setup.begin() + 40); // mask
        return out;
    }
    // Bytes 20 to 23 of the IP setup record, the module's own address, which a clone must leave as
    // it was.
    static std::vector<uint8_t> address(const std::vector<uint8_t>& setup) {
        return setup.size() < 24 ? setup
                                 : std::vector<uint8_t>(setup.begin() + 20, setup.begin() + 24);
    }
    static bool has(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }

    std::unique_ptr<nlisim::Simulator> sim_;
    std::string dir_;
};

// The replacement case: module A is backed up, a new module of the same kind gets all of it,
// identity included; every record reads back equal on the wire, and the journal has each write.
TEST_F(BackupCliTest, SwapGivesTheNewModuleEverythingTheOldOneHeld) {
    const CliRun backup = cli({"backup", kOld, "-o", dir_ + "/backups"});
    ASSERT_EQ(backup.status, 0) << backup.err;
    ASSERT_TRUE(std::filesystem::exists(backupOf(kOld))) << backup.out;
    const std::string file = testsupport::fileText(backupOf(kOld));
    for (const char* part :
         {"\"name\": \"Line 3\"", "\"id\": \"33\"", "\"description\": \"Café line\"",
          "\"peer.1\": ", "\"protocol.ack-timeout\": \"20\"", "\"mac\": \"00:E0:62:00:60:01\""})
        EXPECT_TRUE(has(file, part)) << part << " missing in\n" << file;

    // diff exits 1 while the module differs from the backup, and 0 once the restore has made them
    // equal.
    CliRun diff = cli({"diff", backupOf(kOld), "--to", kNew});
    EXPECT_EQ(diff.status, 1) << diff.err;
    EXPECT_TRUE(has(diff.out, "name")) << diff.out;

    // A dry run reports but must leave the new module's write counter at 0.
    const CliRun dry = cli({"restore", backupOf(kOld), "--to", kNew, "--dry-run"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_TRUE(has(dry.out, "nothing written (--dry-run)")) << dry.out;
    EXPECT_EQ(writes(kNewIndex), 0u);

    const CliRun restore = cli({"restore", backupOf(kOld), "--to", kNew, "--yes"});
    ASSERT_EQ(restore.status, 0) << restore.out << restore.err;
    // Binary records must match byte for byte. Names and descriptions are compared up to their
    // zero byte, and the IP setup only in its configured fields.
    for (uint16_t code : {kId, kProtocol, kPeers, kEmail})
        EXPECT_EQ(item(kNewIndex, code), item(kOldIndex, code)) << "item " << code;
    for (uint16_t code : {kName, kDescription})
        EXPECT_EQ(text(kNewIndex, code), text(kOldIndex, code)) << "item " << code;
    EXPECT_EQ(configured(item(kNewIndex, kIpSetup)), configured(item(kOldIndex, kIpSetup)));
    EXPECT_TRUE(has(restore.out, "written: ip-setup")) << restore.out;

    diff = cli({"diff", backupOf(kOld), "--to", kNew});
    EXPECT_EQ(diff.status, 0) << diff.out << diff.err;

    // A second restore finds no difference, writes nothing and still exits 0.
    const CliRun again = cli({"restore", backupOf(kOld), "--to", kNew, "--yes"});
    EXPECT_EQ(again.status, 0);
    EXPECT_TRUE(has(again.out, "nothing to write")) << again.out;

    // Journal lines put two spaces after the MAC and after the record name. The old module was
    // only read, so it must not appear.
    const CliRun journal = cli({"journal", "--module", kNew});
    EXPECT_EQ(journal.status, 0) << journal.err;
    for (const char* record :
         {"name", "module-id", "description", "protocol", "peer-map-1", "email", "ip-setup"})
        EXPECT_TRUE(has(journal.out, std::string(kNew) + "  " + record + "  ")) << journal.out;
    EXPECT_TRUE(has(journal.out, "tessan3-cli")) << journal.out;
    EXPECT_FALSE(has(journal.out, kOld)) << "only the module asked for";
}

// get shows every record decoded, texts in UTF-8, in both forms, and writes nothing.
TEST_F(BackupCliTest, GetShowsEverySetting) {
    // get prints a padded name column followed by the decoded value, with the description's stored
    // byte shown in UTF-8.
    const CliRun text = cli({"get", kOld});
    ASSERT_EQ(text.status, 0) << text.err;
    for (const char* line :
         {"name                       Line 3\n", "id                         33\n",
          "description                Café line\n", "protocol.ack-timeout       20\n",
          "protocol.retries           3\n", "email.from                 line3@plant.example\n",
          "email.server               10.1.1.25\n",
          "peer.1                     LCM IP = 10.1.1.7, MAC = 00:E0:62:01:02:03\n"})
        EXPECT_TRUE(has(text.out, line)) << line << " missing in\n" << text.out;
    // The list and the module information show module texts as the window does, in UTF-8.
    const CliRun scan = cli({"scan", "--format", "json"});
    EXPECT_TRUE(has(scan.out, "\"description\": \"Café line\"")) << scan.out;
    const CliRun info = cli({"info", kOld});
    EXPECT_TRUE(has(info.out, "Café line")) << info.out;
    const CliRun json = cli({"get", kOld, "--format", "json"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_TRUE(has(json.out, "\"module\": \"00:E0:62:00:60:01\"")) << json.out;
    EXPECT_TRUE(has(json.out, "\"description\": \"Café line\"")) << json.out;
    // An unknown --format value is a usage error, exit status 2, and none of the reads above may
    // write.
    EXPECT_EQ(cli({"get", kOld, "--format", "xml"}).status, 2);
    EXPECT_EQ(writes(kOldIndex), 0u);
}

TEST_F(BackupCliTest, ARestoreOntoAnotherKindIsRefusedBeforeAnyWrite) {
    ASSERT_EQ(cli({"backup", kOld, "-o", dir_ + "/backups"}).status, 0);
    // The backup's module kind is checked before the first write, so the refusal leaves the write
    // counter at 0 and creates no journal file.
    const CliRun r = cli({"restore", backupOf(kOld), "--to", kBase, "--yes"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "the backup is of a Q2-LCM")) << r.err;
    EXPECT_TRUE(has(r.err, "nothing was written")) << r.err;
    EXPECT_EQ(writes(kBaseIndex), 0u);
    EXPECT_FALSE(std::filesystem::exists(journal())) << "nothing to journal";
}

TEST_F(BackupCliTest, CloneKeepsEachModulesOwnIdentity) {
    ASSERT_EQ(cli({"backup", kOld, "-o", dir_ + "/backups"}).status, 0);
    struct Identity {
        std::vector<uint8_t> name, id, address;
    };
    std::vector<Identity> before;
    // Name, ID and own address are saved before the clone, so the clone can be shown to keep them.
    for (size_t i : {2u, 3u, 1u})
        before.push_back({item(i, kName), item(i, kId), address(item(i, kIpSetup))});

    const CliRun dry =
        cli({"clone", backupOf(kOld), "--to", kTargets[0], kTargets[1], kTargets[2], "--dry-run"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    for (size_t i : {2u, 3u, 1u})
        EXPECT_EQ(writes(i), 0u);

    // Two at once, each module in a process of its own.
    const CliRun r = cli({"clone", backupOf(kOld), "--to", kTargets[0], kTargets[1], kTargets[2],
                          "--jobs", "2", "--yes"});
    // Each target must print its own "cloned" line; the order of lines between jobs is not
    // checked.
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (const char* target : kTargets)
        EXPECT_TRUE(has(r.out, std::string(target) + ": cloned\n")) << r.out;
    size_t k = 0;
    // The indexes follow the kTargets order, so k pairs each module with its saved identity, while
    // the shared records must equal the source module's.
    for (size_t i : {2u, 3u, 1u}) {
        SCOPED_TRACE(kTargets[k]);
        EXPECT_EQ(item(i, kName), before[k].name);
        EXPECT_EQ(item(i, kId), before[k].id);
        EXPECT_EQ(address(item(i, kIpSetup)), before[k].address);
        for (uint16_t code : {kProtocol, kPeers, kEmail})
            EXPECT_EQ(item(i, code), item(kOldIndex, code)) << "item " << code;
        EXPECT_EQ(text(i, kDescription), text(kOldIndex, kDescription));
        ++k;
    }
}

// The third write is refused by the module: the restore stops there, says what was written and
// what was not, and the journal records the two writes and the failure.
TEST_F(BackupCliTest, AFailedWriteStopsTheRestoreWithItsReport) {
    ASSERT_EQ(cli({"backup", kOld, "-o", dir_ + "/backups"}).status, 0);
    // With writesBeforeStatus 2, the first two writes (protocol and peer-map-1) succeed and the
    // third (email) gets status 126, printed as 0x007E. ip-setup comes later and is listed as not
    // written, and name is never reached.
    const CliRun r = cli({"restore", backupOf(kOld), "--to", kFaulty, "--yes"});
    EXPECT_EQ(r.status, 1);
    const std::string faulty(kFaulty);
    EXPECT_TRUE(has(r.out, faulty + ": written: protocol")) << r.out;
    EXPECT_TRUE(has(r.out, faulty + ": written: peer-map-1")) << r.out;
    EXPECT_TRUE(has(r.out, faulty + ": FAILED: email: error 0x007E")) << r.out;
    EXPECT_TRUE(has(r.out, faulty + ": not written: ip-setup")) << r.out;
    EXPECT_FALSE(has(r.out, faulty + ": written: name")) << r.out;
    EXPECT_EQ(item(kFaultyIndex, kProtocol), item(kOldIndex, kProtocol));

    const CliRun journal = cli({"journal", "--format", "json"});
    EXPECT_EQ(journal.status, 0);
    // Each journal entry is one JSON line, so counting newlines gives 3: the two writes and the
    // failed email.
    size_t lines = 0;
    for (size_t at = 0; (at = journal.out.find('\n', at)) != std::string::npos; ++at)
        ++lines;
    EXPECT_EQ(lines, 3u) << journal.out;
    EXPECT_TRUE(has(journal.out, "\"write\":\"email\"")) << journal.out;
    EXPECT_TRUE(has(journal.out, "\"result\":126")) << journal.out;
}

// set changes what it names with the dialogs' checks, shows what changed, and refuses what a
// dialog would refuse without writing anything.
TEST_F(BackupCliTest, SetChangesOnlyWhatItNames) {
    const std::string target = kTargets[1]; // Line 5, index 3
    struct Refused {
        std::vector<std::string> settings;
        int status;
        const char* says;
    };
    // Argument errors exit 2 and a value the dialog would refuse exits 1. The second row pairs a
    // valid name with a bad retry count, and the write counter check after the loop shows that
    // nothing was written for it either.
    const Refused refused[] = {
        {{"colour=blue"}, 2, "unknown setting \"colour\""},
        {{"name=Line 6", "protocol.retries=500"}, 2, "protocol.retries: "},
        {{"serial.baud=9600"}, 2, "serial.baud: only base controllers"},
        {{"name=\xE4\xB8\xAD"}, 2, "U+4E2D"},
        {{"ip=10.1.3.300"}, 2, "ip: \"10.1.3.300\" is not an address"},
        {{"email.from= "}, 1, "the sender address is required"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.settings[0]);
        std::vector<std::string> args{"set", target};
        args.insert(args.end(), r.settings.begin(), r.settings.end());
        args.push_back("--yes");
        const CliRun run = cli(args);
        EXPECT_EQ(run.status, r.status) << run.out << run.err;
        EXPECT_TRUE(has(run.err, r.says)) << run.err;
    }
    EXPECT_EQ(writes(3), 0u);

    // The dry run prints the setting name, its current value and its new value on one line.
    const CliRun dry = cli({"set", target, "name=Pump 7", "--dry-run"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_TRUE(has(dry.out, "name     Line 5  Pump 7")) << dry.out;
    EXPECT_EQ(writes(3), 0u);

    // The name is stored in the module as the byte 0xE9 for é, and the ID as four bytes, low byte
    // first.
    const CliRun r = cli({"set", target, "name=Café 7", "id=70", "protocol.retries=4",
                          "email.from=line5@plant.example", "email.server=10.1.1.25", "--yes"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(text(3, kName), "Caf\xE9 7");
    EXPECT_EQ(item(3, kId), (std::vector<uint8_t>{70, 0, 0, 0}));
    for (const char* change : {"name", "Café 7", "id ", "70", "protocol.retries", "4", "email.from",
                               "line5@plant.example"})
        EXPECT_TRUE(has(r.out, change)) << change << " missing in\n" << r.out;
    // The description was not named, so it must not appear among the changes.
    EXPECT_FALSE(has(r.out, "description")) << "nothing else changed\n" << r.out;

    // Each record written is on the journal with the bytes it held and the bytes written.
    app::JournalContents journal;
    ASSERT_EQ(app::ReadJournal(this->journal(), journal), std::nullopt);
    std::vector<std::string> written;
    for (const app::JournalEntry& e : journal.entries) {
        EXPECT_EQ(e.module, target);
        EXPECT_EQ(e.result, 0) << e.write;
        EXPECT_TRUE(e.before && e.after && *e.before != *e.after) << e.write;
        written.push_back(e.write);
    }
    EXPECT_EQ(written, (std::vector<std::string>{"protocol", "email", "module-id", "name"}));
}

// A module that answers a write but does not keep it: the read-back catches it, the command
// fails with the window's error text, and the journal says so.
TEST_F(BackupCliTest, AWriteTheModuleDidNotKeepFails) {
    // The module acknowledges the write but keeps its old name, so the read-back fails with result
    // 0x8100. The name stays "Forgetful" and the single journal entry records that result.
    const CliRun r = cli({"set", kForgetful, "name=Kept?", "--yes"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(has(r.err, "Error 0x8100 in WriteGeneral while writing DT_NODE_NAME!")) << r.err;
    EXPECT_TRUE(has(r.err, "The module holds other bytes than were written.")) << r.err;
    EXPECT_EQ(text(6, kName), "Forgetful");
    app::JournalContents journal;
    ASSERT_EQ(app::ReadJournal(this->journal(), journal), std::nullopt);
    ASSERT_EQ(journal.entries.size(), 1u);
    EXPECT_EQ(journal.entries[0].write, "name");
    EXPECT_EQ(journal.entries[0].result, 0x8100);
    EXPECT_EQ(journal.entries[0].outcome, "the module holds other bytes than were written");
}

TEST_F(BackupCliTest, PeerMapListAddDeleteClear) {
    // The peer built by peerBlockHex shows as entry 1, of type LCM.
    CliRun r = cli({"peer-map", kOld, "list"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "1       LCM")) << r.out;

    struct Refused {
        std::vector<std::string> words;
        const char* says;
    };
    // Each of these rows is a usage error, exit 2, and none of them may write.
    const Refused refused[] = {
        {{"add", "91", "lcm", "00:E0:62:01:02:04", "10.1.1.8"}, "must be from 0 to 90"},
        {{"add", "5", "lcm", "00:E0:62:01:02", "10.1.1.8"}, "Address incomplete!"},
        {{"add", "5", "modbus", "0.0.0.0"}, "Invalid IP address!"},
        {{"add", "5", "ftp", "10.1.1.8"}, "is not lcm or modbus"},
        {{"rename"}, "is not list, add, delete or clear"},
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.words[0] + " " + (c.words.size() > 1 ? c.words[1] : ""));
        std::vector<std::string> args{"peer-map", kOld};
        args.insert(args.end(), c.words.begin(), c.words.end());
        args.push_back("--yes");
        r = cli(args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_TRUE(has(r.err, c.says)) << r.err;
    }
    EXPECT_EQ(writes(kOldIndex), 0u);

    // Adding entry 12 leaves entry 1 in place. Clear leaves 512 bytes of 0xFF in the peer item.
    r = cli({"peer-map", kOld, "add", "12", "modbus", "10.1.1.30", "503", "7", "--yes"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "12      Modbus")) << r.out;
    EXPECT_TRUE(has(r.out, "1       LCM")) << "the other entries stay\n" << r.out;
    r = cli({"peer-map", kOld, "delete", "1", "--yes"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(has(r.out, "1       LCM")) << r.out;
    r = cli({"peer-map", kOld, "clear", "--yes"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "no peers")) << r.out;
    EXPECT_EQ(item(kOldIndex, kPeers), std::vector<uint8_t>(512, 0xFF));
}

// The maintenance commands answer as the window does, their exit status follows the result, and
// what they change is on the journal.
TEST_F(BackupCliTest, MaintenanceCommands) {
    // test-cpu's result depends on what the simulator reports, so the test only ties exit 0 to the
    // "found" message and exit 1 to the checklist.
    CliRun r = cli({"test-cpu", kBase});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "is not a communication module")) << r.err;
    r = cli({"test-cpu", kOld});
    EXPECT_EQ(r.status == 0, has(r.err, "Scanned for CPU and found a")) << r.err;
    EXPECT_EQ(r.status == 1, has(r.err, "Hmmmm...here's a few thing to check")) << r.err;

    // Answering --no shows the prompt, exits 1 and leaves the name as it was.
    r = cli({"restore-factory", kOld, "--no"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "Continue erasing user settings?")) << r.err;
    EXPECT_EQ(text(kOldIndex, kName), "Line 3");
    r = cli({"restore-factory", kOld, "--yes"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(item(kOldIndex, kProtocol).empty()) << "user settings are erased";
    EXPECT_NE(text(kOldIndex, kName), "Line 3") << "the factory name is back";
    r = cli({"reset-stats", kOld});
    EXPECT_EQ(r.status, 0) << r.err;

    // Only restore-factory and reset-stats are journaled. Neither test-cpu nor the declined
    // restore adds an entry.
    app::JournalContents journal;
    ASSERT_EQ(app::ReadJournal(this->journal(), journal), std::nullopt);
    ASSERT_EQ(journal.entries.size(), 2u);
    EXPECT_EQ(journal.entries[0].write, "restore-factory");
    EXPECT_EQ(journal.entries[0].result, 0);
    EXPECT_EQ(journal.entries[1].write, "reset-stats");
}

// Each slot is shown as BASE.SLOT, with the row number and module name for analog slots. Setting
// an intelligent slot is refused with exit 1, while base 4 and row 15 are rejected as usage errors
// with exit 2.
TEST_F(BackupCliTest, BaseConfigShowsAndSetsAnalogSlots) {
    const char* base = "00:E0:62:00:60:08";
    CliRun r = cli({"base-config", base});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "0.0   1 M4-04AD\n")) << r.out;
    EXPECT_TRUE(has(r.out, "0.1   Intelligent\n")) << r.out;
    EXPECT_TRUE(has(r.out, "3.7   Empty\n")) << r.out;
    struct Refused {
        std::string setting;
        int status;
        const char* says;
    };
    for (const Refused& c : {Refused{"0.1=3", 1, "only an analog slot can be set"},
                             Refused{"4.0=1", 2, "is not BASE.SLOT=ROW"},
                             Refused{"0.0=15", 2, "is not BASE.SLOT=ROW"}}) {
        r = cli({"base-config", base, "set", c.setting, "--yes"});
        EXPECT_EQ(r.status, c.status) << c.setting;
        EXPECT_TRUE(has(r.err, c.says)) << r.err;
    }
    r = cli({"base-config", kOld});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "is not a 4-series base controller")) << r.err;

    // The new row appears in the command's own output and again on a fresh read.
    r = cli({"base-config", base, "set", "0.0=9", "--yes"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "0.0   9 M4-02DA\n")) << r.out;
    EXPECT_TRUE(has(cli({"base-config", base}).out, "0.0   9 M4-02DA\n"));
}

// The engineering list is checked whole: every problem is named by its line and nothing is
// written; a good list is shown, then written, texts in the module's code page.
TEST_F(BackupCliTest, AssignmentFromAList) {
    const std::string bad = dir_ + "/bad.csv";
    std::ofstream(bad) << "mac,ip,id,name\n"
                       << "00:E0:62:00:60:03,10.1.3.20,40,Line 4\n"
                       << "00E062006004,10.1.3.20,41,Line 5\n"       // the same address
                       << "00:E0:62:00:60:99,10.1.3.22,42,Nowhere\n" // no such module
                       << "00:E0:62:00:60:02,10.1.3.300,43,Bad\n"    // not an address
                       << "00:E0:62:00:60:06,10.1.3.23,33,\"Faulty, \"\"old\"\"\"\n"; // ID 33 kept
    CliRun r = cli({"assign", bad, "--yes"});
    EXPECT_EQ(r.status, 1);
    for (const char* problem :
         {"line 3: IP address 10.1.3.20 is also given on line 2",
          "line 4: no module 00:E0:62:00:60:99 answered the scan",
          "line 5: ip \"10.1.3.300\" is not an address",
          "line 6: module ID 33 is kept by 00:E0:62:00:60:01", "refused, nothing was written"})
        EXPECT_TRUE(has(r.err, problem)) << problem << " missing in\n" << r.err;
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(writes(i), 0u) << "module " << i;

    const std::string good = dir_ + "/good.csv";
    // The good list starts with a UTF-8 byte order mark and uses semicolons and a MAC written with
    // dashes. The empty cells on its last line leave that module's IP and name unchanged.
    std::ofstream(good) << "\xEF\xBB\xBFmac;ip;id;name\n"
                        << "00:E0:62:00:60:03;10.1.3.20;40;Café 4\n"
                        << "00-E0-62-00-60-04;;41;\n";
    const CliRun dry = cli({"assign", good, "--dry-run"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_TRUE(has(dry.out, "192.168.1.12 -> 10.1.3.20")) << dry.out;
    EXPECT_TRUE(has(dry.out, "\"Line 4\" -> \"Café 4\"")) << dry.out;
    EXPECT_EQ(writes(2), 0u);
    r = cli({"assign", good, "--yes"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(text(2, kName), "Caf\xE9 4");
    EXPECT_EQ(address(item(2, kIpSetup)), (std::vector<uint8_t>{10, 1, 3, 20}));
    EXPECT_EQ(item(2, kId), (std::vector<uint8_t>{40, 0, 0, 0}));
    EXPECT_EQ(item(3, kId), (std::vector<uint8_t>{41, 0, 0, 0}));
    EXPECT_EQ(text(3, kName), "Line 5") << "an empty cell leaves the setting";
}

// Usage errors exit 2 and files that cannot be used exit 1, except that diff reports the file that
// is not a backup with exit 2. not.json is valid JSON whose format field names something else.
TEST_F(BackupCliTest, BadFilesAndArgumentsAreRefused) {
    std::filesystem::create_directories(dir_ + "/backups");
    std::ofstream(dir_ + "/backups/not.json") << R"({"format":"something else"})";
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {{"backup"}, 2, "give MODULE... or --all"},
        {{"backup", "--all", kOld}, 2, "give MODULE... or --all"},
        {{"clone", "x.json"}, 2, "--to MODULE is required"},
        {{"journal", "--format", "xml"}, 2, "is not table or json"},
        {{"journal", "--module", "7"}, 2, "takes an Ethernet address"},
        {{"restore", dir_ + "/backups/not.json", "--yes"}, 1, "not a module backup"},
        {{"restore", dir_ + "/backups/none.json", "--yes"}, 1, "none.json: No such file"},
        {{"diff", dir_ + "/backups/not.json"}, 2, "not a module backup"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        const CliRun r = cli(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(has(r.err, c.says)) << r.err;
    }
}

} // namespace
