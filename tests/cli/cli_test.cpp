// labels: integration
// tessan3-cli as it is used: the built executable scanning an in-process simulated plant over
// loopback, with its output, its files and its exit status checked.
#include "app/base_def.h"

#include "nlisim/sim.h"

#include "run_tool.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using CliRun = testsupport::ToolRun;
using testsupport::fileText;

// Four modules: an LCM and an MTR sharing module ID 7 (a conflict), a second-generation
// platform-2 base controller with two I/O modules, and a drive with a comma in its description.
constexpr const char* kPlant = R"({"modules":[
  {"mac":"00:E0:62:00:50:01","family":1,"platform":2,"name":"Line 1",
   "setup":{"defaults":true,"items":{"32":{"u32":7}}}},
  {"mac":"00:E0:62:00:50:02","family":4,"platform":4,"name":"Remote",
   "setup":{"defaults":true,"items":{"32":{"u32":7}}}},
  {"mac":"00:E0:62:00:50:03","family":0,"platform":2,"generation":1,"name":"Press",
   "bases":[{"slots":[{"module":191,"type":1,"bitInputs":16},{"module":253,"type":1,"bitOutputs":8}]}]},
  {"mac":"00:E0:62:00:50:04","family":3,"platform":1,"name":"Drive",
   "setup":{"defaults":true,"items":{"38":{"text":"Pump 3, north"}}}}
]})";

// Each test gets a simulator built and started from kPlant and a new temporary directory, which is
// passed to runTool on every run; TearDown stops the simulator and then deletes the directory
// along with every file the tool wrote into it.
class CliTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The plant is parsed anew for every test, so each test starts from the same four modules
        // and conflict.
        sim_ = std::make_unique<nlisim::Simulator>(
            nlisim::Plant::fromJson(nlisim::Json::parse(kPlant)));
        // Started here, before any cli() call, because cli() reads the simulator's broadcast
        // endpoint to aim the tool.
        sim_->start();
        // mkdtemp fills in the XXXXXX in place, so after the call pattern holds the created
        // directory's name; on failure the ASSERT ends SetUp before dir_ is set.
        char pattern[] = "/tmp/tessan-cli-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // The simulator is stopped before the directory is removed, the reverse of the order SetUp
        // made them in.
        sim_->stop();
        std::filesystem::remove_all(dir_);
    }

    // Runs tessan3-cli aimed at the simulator (unless `aimed` is false).
    CliRun cli(std::vector<std::string> args, bool aimed = true) {
        // Usage tests pass aimed=false so the tool sees their argument lists exactly as written;
        // an empty list must stay empty, and a bad --broadcast must not follow a good one.
        if (aimed) {
            // Both inserts go to the front, so inserting the endpoint first and the option second
            // gives "--broadcast ENDPOINT" in that order ahead of the command.
            args.insert(args.begin(), sim_->broadcastEndpoint().text());
            args.insert(args.begin(), "--broadcast");
        }
        // The executable path goes in last, at the very front, so the final vector is TESSAN3_CLI
        // --broadcast ENDPOINT args...
        args.insert(args.begin(), TESSAN3_CLI);
        return testsupport::runTool(args, dir_);
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

  private:
    std::unique_ptr<nlisim::Simulator> sim_;
    std::string dir_;
};

// Keeps only pieces followed by a terminator, so an unterminated tail is dropped: "a\nb" gives
// {"a"} and "" gives nothing; "x\r\ny\r\n" with end "\r\n" gives {"x", "y"}.
std::vector<std::string> lines(const std::string& text, const std::string& end = "\n") {
    std::vector<std::string> v;
    for (size_t pos = 0, next; (next = text.find(end, pos)) != std::string::npos;
         pos = next + end.size())
        v.push_back(text.substr(pos, next - pos));
    return v;
}

} // namespace

TEST_F(CliTest, ScanTableSortsByModuleTypeAndFlagsTheConflict) {
    const CliRun r = cli({"scan"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = lines(r.out);
    // One header row plus one row per module, for four modules.
    ASSERT_EQ(rows.size(), 5u);
    // rfind(prefix, 0) == 0 is a starts-with test; it only searches from position 0.
    EXPECT_EQ(rows[0].rfind("Ethernet Address", 0), 0u);
    // HA-DVX2 < Q2-LCM < Q2-NBX < Q4-MTR, byte by byte.
    const char* order[] = {"00 E0 62 00 50 04", "00 E0 62 00 50 01", "00 E0 62 00 50 03",
                           "00 E0 62 00 50 02"};
    // Rows 1 to 4 must start with the MACs in order: drive, LCM, NBX, MTR.
    for (size_t k = 0; k < 4; ++k)
        EXPECT_EQ(rows[k + 1].rfind(order[k], 0), 0u) << rows[k + 1];
    // Columns are aligned: every row has its module type where the header has it.
    const size_t typeColumn = rows[0].find("Module Type");
    // rows[2] is the 50:01 module, and its type must begin at the header's "Module Type" column.
    EXPECT_EQ(rows[2].substr(typeColumn, 6), "Q2-LCM");
    // Adding 1 skips the leading blank of " C ", which lands on the letter C itself, the column
    // that holds the conflict mark.
    const size_t conflictColumn = rows[0].find(" C ") + 1;
    // rows[2] (50:01) and rows[4] (50:02) both hold module ID 7, while rows[3] (the NBX, 50:03)
    // has no clash and stays blank.
    EXPECT_EQ(rows[2][conflictColumn], '*'); // ID 7 twice
    EXPECT_EQ(rows[4][conflictColumn], '*');
    EXPECT_EQ(rows[3][conflictColumn], ' ');
    EXPECT_TRUE(r.err.empty()) << r.err; // no progress when standard error is not a terminal
}

// The same scan is run twice, once as CSV to check the exact header and quoting and once as JSON
// to check field names and types.
TEST_F(CliTest, ScanCsvAndJson) {
    const CliRun csv = cli({"scan", "--format", "csv"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    const auto rows = lines(csv.out);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], "Ethernet Address,F,B,C,Module Type,IP Address,ID,Name,Description");
    // The drive sorts first; its F, B and C fields are empty, and its description is quoted
    // because it contains a comma.
    EXPECT_EQ(rows[1], "00 E0 62 00 50 04,,,,HA-DVX2,192.168.1.13,4,Drive,\"Pump 3, north\"");

    const CliRun json = cli({"scan", "--format", "json"});
    ASSERT_EQ(json.status, 0) << json.err;
    // The JSON array keeps the table's order: doc[0] is the drive, doc[1] the LCM, and doc[2] the
    // NBX.
    const auto doc = nlohmann::json::parse(json.out);
    ASSERT_EQ(doc.size(), 4u);
    EXPECT_EQ(doc[2]["ethernetAddress"], "00:E0:62:00:50:03");
    EXPECT_EQ(doc[2]["moduleType"], "Q2-NBX");
    EXPECT_EQ(doc[2]["familyName"], "NBX");
    EXPECT_EQ(doc[2]["generation"], 2);
    EXPECT_FALSE(doc[2].contains("subnetMask")); // not a field of the list
    EXPECT_EQ(doc[1]["conflict"], true);
    EXPECT_EQ(doc[1]["moduleId"], 7);
    EXPECT_EQ(doc[0]["description"], "Pump 3, north");
    // Only checks that a firmware version is present; its value is not tested.
    EXPECT_EQ(doc[0]["firmwareVersion"].get<std::string>().empty(), false);
}

TEST_F(CliTest, ExportWritesTheExportFile) {
    const CliRun r = cli({"export", path("network.csv")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string bytes = fileText(path("network.csv"));
    auto rows = lines(bytes, "\r\n");
    // Four rows and no header line: the export file has one line per module.
    ASSERT_EQ(rows.size(), 4u);
    // The sum of row lengths plus 2 per row matches the file size only when every line ends in CR
    // LF and nothing follows the last one, since lines() drops an unterminated tail.
    EXPECT_EQ(bytes.size(), [&] {
        size_t n = 0;
        for (auto& row : rows)
            n += row.size() + 2;
        return n;
    }()); // every line ends in CR LF, nothing else follows
    // Sorted so the checks do not depend on the export's row order; the MACs differ only in their
    // last byte, so rows[0] is 50:01 and rows[3] is 50:04.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows[0], "00 E0 62 00 50 01,Q2-LCM,192.168.1.10,7,Line 1,205 Ethernet data "
                       "communications module.");
    // Unlike the CSV scan, the export writes the description with its comma unquoted.
    EXPECT_EQ(rows[3], "00 E0 62 00 50 04,HA-DVX2,192.168.1.13,4,Drive,Pump 3, north");

    // The directory does not exist, so opening fails: exit status 1 and this exact message on
    // standard error.
    const CliRun bad = cli({"export", path("no/such/dir.csv")});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "Error opening export file!\n");
}

// Colon, lower-case dash and bare-hex MACs, the IP address and "3" must all lead to the same NBX
// module.
TEST_F(CliTest, InfoFindsModulesByEveryForm) {
    for (const char* module :
         {"00:E0:62:00:50:03", "00-e0-62-00-50-03", "00E062005003", "192.168.1.12", "3"}) {
        const CliRun r = cli({"info", module});
        ASSERT_EQ(r.status, 0) << module << ": " << r.err;
        EXPECT_NE(r.out.find("Ethernet address: 00:E0:62:00:50:03\n"), std::string::npos);
        EXPECT_NE(r.out.find("Module type:      Q2-NBX\n"), std::string::npos);
        EXPECT_NE(r.out.find("CPU Rev:          1.2.3\n"), std::string::npos);
        EXPECT_NE(r.out.find("Missed Fr:"), std::string::npos);
        EXPECT_NE(r.out.find("TX Errors:"), std::string::npos);
    }
}

TEST_F(CliTest, AmbiguousAndUnknownModulesNameTheCandidates) {
    // Two modules hold ID 7, so the tool fails with status 1 and names both of them as candidates.
    const CliRun twice = cli({"info", "7"});
    EXPECT_EQ(twice.status, 1);
    EXPECT_NE(twice.err.find("2 modules have the module ID 7"), std::string::npos) << twice.err;
    EXPECT_NE(twice.err.find("00:E0:62:00:50:01 (Q2-LCM"), std::string::npos);
    EXPECT_NE(twice.err.find("00:E0:62:00:50:02 (Q4-MTR"), std::string::npos);
    const CliRun none = cli({"info", "00:E0:62:99:99:99"});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("no module has the Ethernet address 00:E0:62:99:99:99"),
              std::string::npos);
    // For an unknown address, the error lists the modules that do exist, such as the drive.
    EXPECT_NE(none.err.find("00:E0:62:00:50:04 (HA-DVX2"), std::string::npos);
    // Six pairs with one kind of separator throughout, or none: anything else names no module.
    for (const char* junk : {"pump", "00:E0-62:00:50:03", "00:E:062:00:50:03", "00 E0 62 00 50 03 ",
                             "00E06200500", "00E0620050033", "00:E0:62:00:50:0G"}) {
        // Mixed separators, a one-digit pair, a trailing blank, 11 or 13 digits, and a non-hex
        // digit each fail as not an Ethernet address.
        const CliRun r = cli({"info", junk});
        EXPECT_EQ(r.status, 1) << junk;
        EXPECT_NE(r.err.find("\"" + std::string(junk) + "\" is not an Ethernet address"),
                  std::string::npos)
            << junk << ": " << r.err;
    }
}

TEST_F(CliTest, BaseContentsWritesTheIoMap) {
    // Slot modules 191 and 253 print as hex BF and FD; each slot ends in CR LF and a blank CR LF
    // line, and its 16 inputs map to 10001-10016.
    const std::string expected =
        "Base 0 : Slot 0 - Module Type BF - 16 Point Discrete Input\r\n"
        "\t 16 - Bit inputs           \t(Modbus 584/984 - Inputs 10001-10016)\r\n\r\n"
        "Base 0 : Slot 1 - Module Type FD - 8 Point Discrete Output\r\n"
        "\t  8 - Bit outputs         \t(Modbus 584/984 - Coils 1-8)\r\n\r\n";
    const CliRun r = cli({"base-contents", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
    // Naming the base by MAC and writing it with -o must produce the same bytes that stdout gave
    // for ID 3.
    const CliRun file = cli({"base-contents", "00:E0:62:00:50:03", "-o", path("IOMap.txt")});
    ASSERT_EQ(file.status, 0) << file.err;
    EXPECT_EQ(fileText(path("IOMap.txt")), expected);
    // "4" names the drive, which has no bases, so the command is refused with status 1.
    const CliRun notBase = cli({"base-contents", "4"});
    EXPECT_EQ(notBase.status, 1);
    EXPECT_NE(notBase.err.find("is a HA-DVX2, not a base controller"), std::string::npos);
}

TEST_F(CliTest, UsageErrorsAndHelp) {
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"frobnicate"},
        {"--com", "9", "scan"},
        {"--protocol", "tcp", "scan"},
        {"--broadcast", "plant.local", "scan"},
        {"scan", "--format", "xml"},
        {"info"},
        {"info", "1", "2"},
        {"base-contents", "1", "-o"},
        {"scan", "--verbose"},
    };
    // Every malformed command line must exit with status 2 and print a message prefixed
    // "tessan3-cli: " on standard error.
    for (const auto& args : bad) {
        const CliRun r = cli(args, false);
        EXPECT_EQ(r.status, 2) << (args.empty() ? "(none)" : args[0]) << ": " << r.err;
        EXPECT_NE(r.err.find("tessan3-cli: "), std::string::npos);
    }
    // Help for each command exits 0 and starts with that command's usage line.
    for (const char* command : {"scan", "export", "info", "base-contents"}) {
        const CliRun r = cli({command, "--help"}, false);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind(std::string("Usage: tessan3-cli [options] ") + command, 0), 0u);
    }
    const CliRun r = cli({"--help"}, false);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("base-contents MODULE [-o FILE]"), std::string::npos);
    // The keys come from the core's table, which must be filled before the help is made.
    const CliRun set = cli({"set", "--help"}, false);
    // The leading newline and two blanks require each key to start its own indented line, not
    // merely appear somewhere in the text.
    EXPECT_NE(set.out.find("\n  name "), std::string::npos) << set.out;
    EXPECT_NE(set.out.find("\n  serial.baud "), std::string::npos) << set.out;
}
