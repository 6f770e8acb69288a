// labels: integration
// tessan3-cli's JSON for scripts and automation (set, restore, backup, audit, update-firmware):
// the built executable against an in-process simulated plant, each report checked against what
// the modules hold afterwards, read from the simulator itself.
#include "nlisim/sim.h"

#include "../../sim/src/info.h"
#include "../../sim/src/setup_store.h"

#include "image_files.h"
#include "run_tool.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using CliRun = testsupport::ToolRun;
using Json = nlohmann::json;

constexpr const char* kLine = "00:E0:62:00:70:01";   // second generation, module ID 21
constexpr const char* kPress = "00:E0:62:00:70:02";  // firmware 4.1.7, the store has 4.2.0
constexpr const char* kMill = "00:E0:62:00:70:03";   // module ID 21 too
constexpr const char* kNewLcm = "00:E0:62:00:70:04"; // obtains its address automatically
constexpr size_t kLineIndex = 0, kPressIndex = 1;
// The setup-store item that name() reads as a module's name, a byte string cut at its first zero.
constexpr uint16_t kNameItem = 22;

// The four modules appear in the same order as the MAC constants above. Line and Mill both set
// item 32 to 21, which is why the audit expects each to conflict with the other. Press has no
// setup, but has versions and a boot loader, so it is the module the store finds outdated. New LCM
// starts with ipNotSet.
const char* const kPlant = R"({"modules":[
  {"mac":"00:E0:62:00:70:01","family":1,"platform":4,"generation":1,"name":"Line 5",
   "setup":{"defaults":true,"items":{"32":{"u32":21}}}},
  {"mac":"00:E0:62:00:70:02","family":1,"platform":2,"name":"Press",
   "versions":{"boot":"3.0.4","os":"4.1.7"},"bootloader":{}},
  {"mac":"00:E0:62:00:70:03","family":4,"platform":4,"generation":1,"name":"Mill",
   "setup":{"defaults":true,"items":{"32":{"u32":21}}}},
  {"mac":"00:E0:62:00:70:04","family":1,"platform":10,"generation":1,"name":"New LCM",
   "ipNotSet":true,"setup":{"defaults":true}}
]})";

class ScriptOutputTest : public ::testing::Test {
  protected:
    // The store firmware goes under dir_/images, which cli passes as --images, so audit and
    // update-firmware compare the modules against it.
    void SetUp() override {
        sim_ = std::make_unique<nlisim::Simulator>(
            nlisim::Plant::fromJson(nlisim::Json::parse(kPlant)));
        sim_->start();
        char pattern[] = "/tmp/tessan-script-output-XXXXXX";
        // mkdtemp rewrites pattern in place. A fatal failure here skips the test body.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        testsupport::WriteStoreFirmware(dir_ + "/images");
    }
    void TearDown() override {
        // The simulator is stopped before the directory it served from goes, and remove_all takes
        // the backups and the journal with it.
        sim_->stop();
        std::filesystem::remove_all(dir_);
    }

    // Every run is aimed at this fixture's simulator, image store and journal, with --no-settings.
    // The executable is inserted at the front last, so it ends up first: cli({"audit"}) runs
    // TESSAN3_CLI --broadcast … --no-settings audit.
    CliRun cli(std::vector<std::string> args) {
        const std::vector<std::string> aimed = {
            "--broadcast", sim_->broadcastEndpoint().text(), "--images",     dir_ + "/images",
            "--journal",   dir_ + "/journal.jsonl",          "--no-settings"};
        args.insert(args.begin(), aimed.begin(), aimed.end());
        args.insert(args.begin(), TESSAN3_CLI);
        return testsupport::runTool(args, dir_);
    }
    // The run's standard output as JSON; null (after a failed expectation) when it is none.
    static Json json(const CliRun& run) {
        // With allow_exceptions false, nlohmann returns a discarded value on bad text instead of
        // throwing.
        Json parsed = Json::parse(run.out, nullptr, false);
        EXPECT_FALSE(parsed.is_discarded()) << "no JSON:\n" << run.out << run.err;
        // A null Json lets later lookups such as report["module"] compare unequal rather than
        // abort the test.
        return parsed.is_discarded() ? Json() : parsed;
    }
    // Builds one entry of a report's "changes" array, in the key/before/after shape the tool
    // writes.
    static Json change(const char* key, const char* before, const char* after) {
        return Json{{"key", key}, {"before", before}, {"after", after}};
    }

    // Reads the name straight from the simulated module's setup store, not through the tool. The
    // bytes "Pump 7\0\0" give "Pump 7". A missing item gives "".
    std::string name(size_t module) {
        return sim_->withModule(module, [](nlisim::Module& m) {
            const auto* bytes = m.feature<nlisim::SetupStore>().get(kNameItem);
            return bytes ? std::string(bytes->begin(), std::find(bytes->begin(), bytes->end(), 0))
                         : std::string();
        });
    }
    // The simulator's count of setup-store writes. Tests compare it before and after a run to
    // prove that nothing was written.
    uint32_t writes(size_t module) {
        return sim_->withModule(
            module, [](nlisim::Module& m) { return m.feature<nlisim::SetupStore>().writes; });
    }
    // The path backup gives a module's file: the MAC without colons, so 00:E0:62:00:70:01 becomes
    // dir_/backups/00E062007001.json.
    std::string backupOf(const std::string& mac) const {
        std::string plain = mac;
        plain.erase(std::remove(plain.begin(), plain.end(), ':'), plain.end());
        return dir_ + "/backups/" + plain + ".json";
    }

    std::unique_ptr<nlisim::Simulator> sim_;
    std::string dir_;
};

// set --format json: a dry run tells what the dialogs' rules would change (not merely what was
// given) and writes nothing; the write reports what changed; the same settings again change
// nothing and write nothing.
TEST_F(ScriptOutputTest, SetReportsWhatWouldChangeAndWhatDid) {
    // One dry-run expectation: the target MAC, the key=value arguments, and the exact changes
    // array the report must carry.
    struct Case {
        const char* module;
        std::vector<std::string> settings;
        Json changes;
    };
    // The second case repeats Line's current name, so its plan is empty. The third gives only ip,
    // yet the plan also turns dhcp off.
    const Case planned[] = {
        {kLine,
         {"name=Pump 7", "ip=10.1.3.20"},
         {change("name", "Line 5", "Pump 7"), change("ip", "192.168.1.10", "10.1.3.20")}},
        {kLine, {"name=Line 5"}, Json::array()},
        // An address given to a module that obtains its own ends the automatic choice too.
        {kNewLcm,
         {"ip=10.1.3.21"},
         {change("dhcp", "on", "off"), change("ip", "0.0.0.0", "10.1.3.21")}},
    };
    for (const Case& c : planned) {
        SCOPED_TRACE(std::string(c.module) + " " + c.settings[0]);
        std::vector<std::string> args{"set", c.module};
        args.insert(args.end(), c.settings.begin(), c.settings.end());
        args.insert(args.end(), {"--dry-run", "--format", "json"});
        const CliRun run = cli(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const Json report = json(run);
        EXPECT_EQ(report["module"], c.module);
        EXPECT_EQ(report["dryRun"], true);
        // "changed" must be true exactly when the expected list is non-empty.
        EXPECT_EQ(report["changed"], !c.changes.empty());
        EXPECT_EQ(report["written"], false);
        EXPECT_EQ(report["changes"], c.changes);
    }
    // All dry runs together left Line's write counter at zero.
    EXPECT_EQ(writes(kLineIndex), 0u);

    const std::vector<std::string> pump{"set",      kLine,  "name=Pump 7", "ip=10.1.3.20",
                                        "--format", "json", "--yes"};
    const CliRun written = cli(pump);
    ASSERT_EQ(written.status, 0) << written.err;
    const Json report = json(written);
    EXPECT_EQ(report["written"], true);
    // The write reports the same changes its dry run planned for the same settings.
    EXPECT_EQ(report["changes"], planned[0].changes);
    EXPECT_EQ(name(kLineIndex), "Pump 7");
    const uint32_t writesDone = writes(kLineIndex);

    // The module now holds these settings, so the same command plans nothing, reports no write,
    // and leaves the counter where the first write put it.
    const CliRun again = cli(pump);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(json(again)["written"], false);
    EXPECT_EQ(json(again)["changes"], Json::array());
    EXPECT_EQ(writes(kLineIndex), writesDone);
}

// The text form shows what the dialogs' rules would change before the question, asks nothing
// when nothing would change, and refuses a bad value before asking.
TEST_F(ScriptOutputTest, SetShowsThePlanBeforeAsking) {
    // The text form of the third dry-run case: the plan, the dhcp change it implies, and the
    // dry-run trailer must all appear on stdout.
    const CliRun dry = cli({"set", kNewLcm, "ip=10.1.3.21", "--dry-run"});
    ASSERT_EQ(dry.status, 0) << dry.err;
    for (const char* part : {"Would be", "dhcp", "off", "10.1.3.21", "nothing written (--dry-run)"})
        EXPECT_NE(dry.out.find(part), std::string::npos) << part << " missing in\n" << dry.out;

    // --no declines a write; with nothing to write there is no question to decline.
    const CliRun same = cli({"set", kLine, "name=Line 5", "--no"});
    // --no still exits 0 here, because no question is asked when the plan is empty.
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_NE(same.out.find("nothing to write"), std::string::npos) << same.out;
    EXPECT_EQ(same.err.find("Change the settings"), std::string::npos) << same.err;

    // Declining a real change exits 1, after the plan has been shown.
    const CliRun declined = cli({"set", kLine, "name=Pump 7", "--no"});
    EXPECT_EQ(declined.status, 1);
    EXPECT_NE(declined.out.find("Would be"), std::string::npos) << declined.out;
    EXPECT_NE(declined.out.find("nothing written"), std::string::npos) << declined.out;

    // A blank sender address is refused before the question ("Change the settings" never reaches
    // stderr), and nothing is written.
    const CliRun refused = cli({"set", kLine, "email.from= ", "--yes"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("the sender address is required"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.err.find("Change the settings"), std::string::npos) << refused.err;
    EXPECT_EQ(writes(kLineIndex), 0u);
}

// A dry run meets the refusals a write would: the program's message, nothing written.
TEST_F(ScriptOutputTest, SetDryRunIsRefusedAsTheWriteWouldBe) {
    const CliRun run = cli({"set", kLine, "email.from= ", "--dry-run", "--format", "json"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("the sender address is required"), std::string::npos) << run.err;
    EXPECT_EQ(writes(kLineIndex), 0u);
    // An unknown --format is a usage error with status 2, like csv for audit and xml for
    // update-firmware below.
    EXPECT_EQ(cli({"set", kLine, "name=X", "--format", "yaml"}).status, 2);
}

// backup --keep-same writes a module's file only when what it holds changed; --dry-run tells
// which it would write and writes none.
TEST_F(ScriptOutputTest, BackupKeepsTheSameStateAndNamesWhatChanged) {
    // --keep-same writes a module's file only when its state differs from the file already there.
    const std::vector<std::string> keepSame{"backup",      "--all",    "-o",  dir_ + "/backups",
                                            "--keep-same", "--format", "json"};
    const CliRun first = cli(keepSame);
    ASSERT_EQ(first.status, 0) << first.err;
    // The first run has no files yet, so all four modules are both changed and written.
    ASSERT_EQ(json(first).size(), 4u);
    for (const Json& b : json(first)) {
        EXPECT_EQ(b["changed"], true) << b;
        EXPECT_EQ(b["written"], true) << b;
        EXPECT_TRUE(std::filesystem::exists(b["path"].get<std::string>())) << b;
    }
    const std::string saved = testsupport::fileText(backupOf(kLine));

    // Nothing changed between the runs, so no file is rewritten, and Line's file stays
    // byte-identical, time stamp included.
    const CliRun second = cli(keepSame);
    ASSERT_EQ(second.status, 0) << second.err;
    for (const Json& b : json(second))
        EXPECT_EQ(b["written"], false) << b;
    EXPECT_EQ(testsupport::fileText(backupOf(kLine)), saved) << "its time too";

    // Renaming Line makes its state differ from its saved file, while Mill's still matches.
    ASSERT_EQ(cli({"set", kLine, "name=Line 6", "--yes"}).status, 0);
    const CliRun dry = cli({"backup", "--all", "-o", dir_ + "/backups", "--dry-run"});
    ASSERT_EQ(dry.status, 0) << dry.err;
    // The text dry run writes one line per module: MAC, two spaces, path, two spaces, verdict.
    EXPECT_NE(dry.out.find(std::string(kLine) + "  " + backupOf(kLine) + "  (would be written)"),
              std::string::npos)
        << dry.out;
    EXPECT_NE(dry.out.find(std::string(kMill) + "  " + backupOf(kMill) + "  (unchanged)"),
              std::string::npos)
        << dry.out;
    // The dry run left Line's file as the first run wrote it.
    EXPECT_EQ(testsupport::fileText(backupOf(kLine)), saved);

    // Only Line is rewritten, and its file now holds the new name.
    const CliRun third = cli(keepSame);
    ASSERT_EQ(third.status, 0) << third.err;
    std::vector<std::string> written;
    for (const Json& b : json(third))
        if (b["written"] == true) written.push_back(b["module"]);
    EXPECT_EQ(written, std::vector<std::string>{kLine});
    EXPECT_NE(testsupport::fileText(backupOf(kLine)).find("\"name\": \"Line 6\""),
              std::string::npos);
}

// restore --format json: the differences with the module, whether it wrote, each record.
TEST_F(ScriptOutputTest, RestoreReportsTheDifferencesAndTheWrites) {
    ASSERT_EQ(cli({"backup", kLine, "-o", dir_ + "/backups"}).status, 0);
    ASSERT_EQ(cli({"set", kLine, "name=Line 6", "--yes"}).status, 0);
    const uint32_t writesBefore = writes(kLineIndex);

    const CliRun dry = cli({"restore", backupOf(kLine), "--dry-run", "--format", "json"});
    ASSERT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(json(dry)["changed"], true);
    EXPECT_EQ(json(dry)["written"], false);
    // Each change runs from what the module holds now to what the backup holds.
    EXPECT_EQ(json(dry)["changes"], Json::array({change("name", "Line 6", "Line 5")}));
    EXPECT_EQ(writes(kLineIndex), writesBefore);

    const CliRun run = cli({"restore", backupOf(kLine), "--format", "json", "--yes"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(json(run)["written"], true);
    // Each record names one item the write touched.
    EXPECT_EQ(json(run)["records"], Json::array({"written: name"}));
    EXPECT_EQ(name(kLineIndex), "Line 5");

    // Without --yes this still exits 0, because the module already matches the backup and no
    // question is needed.
    const CliRun again = cli({"restore", backupOf(kLine), "--to", kLine, "--format", "json"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(json(again)["changed"], false);
    EXPECT_EQ(json(again)["written"], false);
    EXPECT_EQ(json(again)["records"], Json::array());
}

// audit --format json: each module's versions against the store, and whom it conflicts with;
// the exit status as the text's.
TEST_F(ScriptOutputTest, AuditTellsEachModulesFindings) {
    const CliRun run = cli({"audit", "--format", "json"});
    // The exit status is 1 because Press is older than the store's image.
    EXPECT_EQ(run.status, 1) << "something is outdated";
    struct Expected {
        const char* module;
        bool outdated;
        const char* newest;
        std::vector<std::string> conflicts;
    };
    // Line and Mill share the value 21 in item 32, so each lists the other; Press's newest is the
    // store's 4.2.0.
    const Expected expected[] = {
        {kLine, false, "5.0.12", {kMill}},
        {kPress, true, "4.2.0", {}},
        {kMill, false, "5.0.12", {kLine}},
        {kNewLcm, false, "5.0.12", {}},
    };
    const Json audit = json(run);
    ASSERT_EQ(audit.size(), std::size(expected)) << run.out;
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.module);
        // Entries are looked up by module, because the report's order is not asserted.
        const auto found = std::find_if(audit.begin(), audit.end(),
                                        [&](const Json& m) { return m["module"] == e.module; });
        ASSERT_NE(found, audit.end());
        EXPECT_EQ((*found)["firmwareOutdated"], e.outdated);
        EXPECT_EQ((*found)["firmwareNewest"], e.newest);
        EXPECT_EQ((*found)["bootLoaderOutdated"], false);
        EXPECT_EQ((*found)["conflictsWith"].get<std::vector<std::string>>(), e.conflicts);
    }
    EXPECT_EQ(cli({"audit", "--format", "csv"}).status, 2);
}

// update-firmware --format json: the module's versions before and after and whether it was
// written; with nothing outdated, an empty list.
TEST_F(ScriptOutputTest, UpdateFirmwareReportsWhatItWrote) {
    const CliRun one = cli({"update-firmware", kPress, "--format", "json", "--yes"});
    ASSERT_EQ(one.status, 0) << one.err;
    const Json updates = json(one);
    ASSERT_EQ(updates.size(), 1u) << one.out;
    EXPECT_EQ(updates[0]["module"], kPress);
    EXPECT_EQ(updates[0]["before"], "4.1.7");
    EXPECT_EQ(updates[0]["after"], "4.2.0");
    EXPECT_EQ(updates[0]["updated"], true);
    // The simulator itself confirms the new firmware, not only the report.
    EXPECT_EQ(
        sim_->withModule(kPressIndex,
                         [](nlisim::Module& m) { return m.feature<nlisim::Versions>().os.text(); }),
        "4.2.0");

    // Press was the only outdated module, so --all-outdated finds nothing, exits 0, and prints an
    // empty array.
    const CliRun none = cli({"update-firmware", "--all-outdated", "--format", "json", "--yes"});
    ASSERT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(json(none), Json::array());
    EXPECT_EQ(cli({"update-firmware", kPress, "--format", "xml"}).status, 2);
}

} // namespace
