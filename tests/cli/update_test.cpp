// labels: integration
// tessan3-cli update-firmware, update-booter and audit as they are used: the built executable
// against simulated modules with boot loaders, one module and a bulk update in processes of
// their own.
#include "firmware/image_builder.h"

#include "app/journal.h"

#include "nlisim/sim.h"

#include "../../sim/src/info.h"

#include "image_files.h"
#include "link_loss.h"
#include "run_tool.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using nlisim::Json;

using CliRun = testsupport::ToolRun;
using testsupport::fileText;

// One module entry: family 1, platform 2, firmware 4.1.7 and the given boot version. The store
// holds 4.2.0, so every module built this way is outdated; a boot version of 2.9.9 makes the image
// refuse the module, which needs 3.0.0 or newer.
Json lcm(const std::string& mac, const std::string& boot) {
    return Json{{"mac", mac},
                {"family", 1},
                {"platform", 2},
                {"versions", {{"boot", boot}, {"os", "4.1.7"}}},
                {"bootloader", Json::object()}};
}

// Three outdated modules of one type; the third's boot loader is too old for the image.
const char* const kMacs[] = {"00:E0:62:55:00:01", "00:E0:62:55:00:02", "00:E0:62:55:00:03"};

class UpdateCliTest : public ::testing::Test {
  protected:
    // The plant starts before dir_ exists; cli reads dir_ only later.
    void SetUp() override {
        startPlant();
        char pattern[] = "/tmp/tessan-update-cli-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        testsupport::WriteStoreFirmware(dir_ + "/images");
    }
    void TearDown() override {
        sim_->stop();
        std::filesystem::remove_all(dir_);
    }

    // (Re)starts the plant: in the calling thread's network namespace, with the options given.
    void startPlant(nlisim::Options options = {}) {
        // The old simulator is stopped before it is replaced; assigning to the unique_ptr then
        // destroys it.
        if (sim_) sim_->stop();
        sim_ = std::make_unique<nlisim::Simulator>(
            nlisim::Plant::fromJson(
                Json{{"modules",
                      {lcm(kMacs[0], "3.0.4"), lcm(kMacs[1], "3.0.4"), lcm(kMacs[2], "2.9.9")}}}),
            options);
        sim_->start();
    }

    // A boot-loader image 3.2.0 for the modules, outside the store.
    std::string writeBooterImage() {
        // A 3.2.0 boot-loader image with one code chunk, written to dir_/boot.bin outside the
        // store. update-booter therefore uses it only when it is given as the FILE argument.
        const firmware::ImageSpec s =
            testsupport::CommModuleImage(firmware::IMAGE_BOOT_LOADER, {3, 2, 0});
        firmware::ImageData data;
        data.chunks = {firmware::ImageChunk{0xFC000000, testsupport::CodeBytes(0x1000, 6)}};
        const std::string path = dir_ + "/boot.bin";
        testsupport::WriteImageFile(path, s, data);
        return path;
    }

    // Unlike the other fixtures' helpers this one passes no --no-settings, and it forwards
    // RunOptions such as stderrOnTerminal.
    CliRun cli(std::vector<std::string> args, testsupport::RunOptions options = {}) {
        const std::vector<std::string> aimed = {"--broadcast", sim_->broadcastEndpoint().text(),
                                                "--images",    dir_ + "/images",
                                                "--journal",   dir_ + "/journal.jsonl"};
        args.insert(args.begin(), aimed.begin(), aimed.end());
        args.insert(args.begin(), TESSAN3_CLI);
        return testsupport::runTool(args, dir_, options);
    }

    // index follows kMacs' order, because the plant lists the modules in that order.
    std::string osVersion(size_t index) {
        return sim_->withModule(
            index, [](nlisim::Module& m) { return m.feature<nlisim::Versions>().os.text(); });
    }

    std::unique_ptr<nlisim::Simulator> sim_;
    std::string dir_;
};

// Only lines ended by '\n' are kept: "a\nb\n" gives {"a","b"}, while "a\nb" gives {"a"}.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> v;
    for (size_t pos = 0, next; (next = text.find('\n', pos)) != std::string::npos; pos = next + 1)
        v.push_back(text.substr(pos, next - pos));
    return v;
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_F(UpdateCliTest, OneModule) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> stderrHas;
        std::string osAfter; // module 0's firmware afterwards
    };
    const std::string mac = kMacs[0];
    // The cases run in order against one plant. The first seven fail or decline and leave 4.1.7,
    // the --yes case installs 4.2.0, and the last case then sees equal versions.
    const Case cases[] = {
        {{"update-firmware"}, 2, {"expected MODULE [FILE] or --all-outdated"}, "4.1.7"},
        {{"update-firmware", mac, "--jobs", "2"}, 2, {"--jobs goes with --all-outdated"}, "4.1.7"},
        {{"update-firmware", "--all-outdated", mac}, 2, {"takes no MODULE"}, "4.1.7"},
        {{"update-firmware", "--all-outdated", "--jobs", "0"}, 2, {"not a number from 1"}, "4.1.7"},
        {{"update-firmware", mac, dir_ + "/none.bin", "--yes"},
         1,
         {"none.bin: no such file"},
         "4.1.7"},
        {{"update-firmware", "00:E0:62:99:99:99", "--yes"}, 1, {"00:E0:62:99:99:99"}, "4.1.7"},
        {{"update-firmware", mac, "--no"},
         1,
         {"Preparing to replace module firmware version 4.1.7 with version 4.2.0.\n\nContinue?"},
         "4.1.7"},
        {{"update-firmware", mac, "--yes"},
         0,
         {"entering the boot loader...\n", "erasing...\n", "writing and verifying...\n",
          "confirming...\n", "Firmware update complete!\n"},
         "4.2.0"},
        {{"update-firmware", mac, "--no"},
         1,
         {"Nothing to do! Versions are the same.\n\nDo you want to update anyway?"},
         "4.2.0"},
    };
    for (const Case& c : cases) {
        // Labels a case by its second and last arguments, for example "00:E0:62:55:00:01 --yes"; a
        // single-argument case uses that argument.
        SCOPED_TRACE(c.args.size() > 1 ? c.args[1] + " " + c.args.back() : c.args[0]);
        const CliRun r = cli(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        for (const auto& part : c.stderrHas)
            EXPECT_TRUE(has(r.err, part)) << "missing \"" << part << "\" in:\n" << r.err;
        EXPECT_EQ(osVersion(0), c.osAfter);
    }
    // Only the update that was confirmed is journalled: its start and its outcome.
    app::JournalContents journal;
    // ReadJournal must return std::nullopt here before the entries are trusted.
    ASSERT_EQ(app::ReadJournal(dir_ + "/journal.jsonl", journal), std::nullopt);
    // Usage errors, failures and declined questions add nothing, so the confirmed update accounts
    // for both entries.
    ASSERT_EQ(journal.entries.size(), 2u);
    for (const app::JournalEntry& e : journal.entries) {
        EXPECT_EQ(e.module, mac);
        EXPECT_EQ(e.write, "firmware-update");
        EXPECT_EQ(e.program, "tessan3-cli");
        EXPECT_EQ(e.detail, "4.1.7 -> 4.2.0 from " + dir_ + "/images/q2-lcm/q2lcm_4_2_0.bin");
    }
    EXPECT_EQ(journal.entries[0].outcome, "started");
    EXPECT_EQ(journal.entries[1].outcome, "done");
    EXPECT_EQ(journal.entries[1].result, 0);
}

// Watched on a terminal, an update redraws one status line: the phase, a bar with the percent,
// and the bytes in KiB; the line is cleared before the result is printed. Several jobs draw one
// such line per module from what their processes report.
TEST_F(UpdateCliTest, ProgressOnATerminal) {
    // With stderr on a terminal, the tool redraws its status line with "\r\033[K", a carriage
    // return followed by erase-to-end-of-line.
    const CliRun one = cli({"update-firmware", kMacs[0], "--yes"}, {.stderrOnTerminal = true});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_TRUE(has(one.err, "\r\033[Kwriting and verifying [")) << one.err;
    EXPECT_TRUE(has(one.err, "] 100% 32 of 32 KiB")) << one.err;
    EXPECT_TRUE(has(one.err, "\r\033[KReading modules [")) << one.err;
    const size_t complete = one.err.find("Firmware update complete!");
    ASSERT_NE(complete, std::string::npos) << one.err;
    // "\r\033[K" is four bytes (CR, ESC, '[', 'K'), so the last clear must end exactly where the
    // result text starts.
    EXPECT_EQ(one.err.rfind("\r\033[K", complete), complete - 4) << "the line was not cleared";

    // Module 0 already runs 4.2.0, so the bulk run takes modules 1 and 2, and it exits 1 because
    // module 2 refuses.
    const CliRun bulk = cli({"update-firmware", "--all-outdated", "--jobs", "2", "--yes"},
                            {.stderrOnTerminal = true});
    EXPECT_EQ(bulk.status, 1) << bulk.err;
    for (size_t i = 1; i < 3; ++i)
        EXPECT_TRUE(has(bulk.err, std::string(kMacs[i]) + "  ")) << bulk.err;
    EXPECT_TRUE(has(bulk.err, "  writing and verifying ")) << bulk.err;
    EXPECT_TRUE(has(bulk.err, " KiB")) << bulk.err;
}

// The link goes away in the middle of an update (its requests then fail with "network
// unreachable"): the command fails with the error and its diagnosis, never a success text.
TEST_F(UpdateCliTest, LinkLostAtAnyStepFailsTheCommand) {
    using testsupport::FlashStep;
    testsupport::PrivateNetwork net;
    // The cable cutter needs this private network; where it cannot be made, the test is skipped.
    if (!net.ok()) GTEST_SKIP() << net.skipReason();
    const std::string booterFile = writeBooterImage();
    // Three steps for each command, with boot loaders skipping Erase, make five runs.
    for (const bool booter : {false, true}) {
        for (const FlashStep step : {FlashStep::Erase, FlashStep::Write, FlashStep::Confirm}) {
            if (booter && step == FlashStep::Erase) continue; // a boot loader goes to RAM first
            SCOPED_TRACE(std::string(booter ? "update-booter, " : "update-firmware, ") +
                         testsupport::FlashStepName(step));
            // The previous run's cut left the link down, so it is restored before each run.
            ASSERT_TRUE(net.restore());
            testsupport::CableCutter cutter(net, step, booter);
            nlisim::Options options;
            options.beforeRequest = cutter.hook();
            // The plant is restarted so the cutter's hook sees every request of this run.
            startPlant(options);

            const CliRun r = booter ? cli({"update-booter", kMacs[0], booterFile, "--yes"})
                                    : cli({"update-firmware", kMacs[0], "--yes"});
            sim_->stop(); // before the cutter goes

            // cut() confirms that the update really reached the chosen step before the link went.
            EXPECT_TRUE(cutter.cut()) << "the update never reached the step\n" << r.err;
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_TRUE(has(r.err, "from DownloadBinFile!")) << r.err;
            EXPECT_TRUE(has(r.err, "The connection to the module failed during the download "
                                   "(WinSOCK - Network is unreachable)"))
                << r.err;
            // Neither stream may claim success after the link was lost.
            EXPECT_FALSE(has(r.out + r.err, "complete!")) << r.out << r.err;
        }
    }
}

TEST_F(UpdateCliTest, BulkUpdateUnderTwoJobsWithOneModuleRefusing) {
    // Before the update, all three modules report 4.1.7 against the store's 4.2.0, and the audit
    // exits 1.
    CliRun audit = cli({"audit"});
    EXPECT_EQ(audit.status, 1);
    for (const char* mac : kMacs)
        EXPECT_TRUE(has(audit.out, std::string(mac) + "  Q2-LCM  firmware 4.1.7 older than the "
                                                      "store's 4.2.0"))
            << audit.out;

    const CliRun r = cli({"update-firmware", "--all-outdated", "--jobs", "2", "--yes"});

    // Two modules succeed and one refuses, so the command as a whole fails.
    EXPECT_EQ(r.status, 1) << "one module refused, so not all succeeded\n" << r.err;
    const auto rows = lines(r.out);
    // A header line, then one row per module in kMacs order.
    ASSERT_EQ(rows.size(), 4u) << r.out;
    // rfind(x, 0) == 0 tests that the row starts with x.
    EXPECT_EQ(rows[0].rfind("Module", 0), 0u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(rows[i + 1].rfind(kMacs[i], 0), 0u) << rows[i + 1];
        EXPECT_TRUE(has(rows[i + 1], "4.1.7  4.2.0  updated")) << rows[i + 1];
    }
    EXPECT_EQ(rows[3].rfind(kMacs[2], 0), 0u) << rows[3];
    // The refused module keeps 4.1.7 in both columns, followed by the refusal message.
    EXPECT_TRUE(has(rows[3], "4.1.7  4.1.7  Firmware version 4.2.0 requires a bootloader "
                             "version 3.0.0 or greater"))
        << rows[3];
    // One progress line per phase and module, prefixed with the module.
    for (size_t i = 0; i < 2; ++i)
        for (const char* phase : {"erasing...", "writing and verifying...", "confirming..."})
            EXPECT_TRUE(has(r.err, std::string(kMacs[i]) + ": " + phase)) << r.err;
    EXPECT_EQ(osVersion(0), "4.2.0");
    EXPECT_EQ(osVersion(1), "4.2.0");
    EXPECT_EQ(osVersion(2), "4.1.7");

    // Module 2 is still outdated, so the audit keeps exiting 1 and lists three rows.
    audit = cli({"audit"});
    EXPECT_EQ(audit.status, 1);
    const auto auditRows = lines(audit.out);
    ASSERT_EQ(auditRows.size(), 3u) << audit.out;
    EXPECT_EQ(auditRows[0], std::string(kMacs[0]) + "  Q2-LCM  ok");
    EXPECT_EQ(auditRows[1], std::string(kMacs[1]) + "  Q2-LCM  ok");
    EXPECT_TRUE(has(auditRows[2], "firmware 4.1.7 older")) << auditRows[2];
}

} // namespace
