// labels: integration
// The firmware and boot-loader update commands against simulated modules with boot loaders:
// the store's proposal, every refusal and question, the downloads with their progress, a failed
// download's diagnosis, and the wait after a boot-loader download.
#include "app_fixture.h"
#include "image_files.h"

#include "app/firmware_update.h"

#include "firmware/download.h"
#include "firmware/image_builder.h"
#include "firmware/trace.h"

#include "../../sim/src/info.h"

#include "link_loss.h"

#include <algorithm>
#include <atomic>
#include <random>

namespace {

using firmware::VersionTriple;
using nlisim::Json;
using testsupport::CodeBytes;
using testsupport::CommModuleImage;
using testsupport::WriteImageFile;

// The address of module 0 in every plant built here; a second module is given a different address.
constexpr const char* kMac = "00:E0:62:44:00:01";
// Two %s placeholders, filled old version first and new version second by replaced().
const std::string kContinue = "Preparing to replace module firmware version %s with version "
                              "%s.\n\nContinue?";

// A segmented platform-2 communication module with its boot loader.
Json lcm(const std::string& boot = "3.0.4", const std::string& os = "4.1.7") {
    // A family-1, platform-2 module; the empty "bootloader" object turns on the simulated boot
    // loader with its default behaviour, and tests replace it to inject faults.
    return Json{{"mac", kMac},
                {"family", 1},
                {"platform", 2},
                {"versions", {{"boot", boot}, {"os", os}}},
                {"bootloader", Json::object()}};
}

// Each find starts from the beginning, so the first call takes the first %s and the second the one
// still left; the text must contain two placeholders, since a find that fails returns npos and
// std::string::replace then throws out_of_range.
std::string replaced(std::string text, const std::string& a, const std::string& b) {
    text.replace(text.find("%s"), 2, a);
    text.replace(text.find("%s"), 2, b);
    return text;
}

class FirmwareUpdateTest : public apptest::AppFixture {
  protected:
    // Starts the plant, scans and selects module 0.
    void startSelected(const std::vector<Json>& modules, nlisim::Options options = {}) {
        // A fixed seed in the plant, so that each run of a test starts the simulator alike.
        start(nlisim::Plant::fromJson(Json{{"seed", 3}, {"modules", modules}}), options);
        ASSERT_TRUE(db().Initialize());
        // The update commands act on the selected device, so module 0 is selected before anything
        // runs.
        db().SetSelectedDevice(&device(0));
        // The scan's boxes, files and answers are dropped, leaving each test to see only what the
        // command itself produces.
        host.clear();
        host.files.clear();
        host.answers.clear();
    }

    // An image file below the scratch folder: a firmware block at F000:0000 or a boot loader.
    std::string image(const std::string& name, bool bootLoader, VersionTriple version,
                      VersionTriple requiredBoot = {}) {
        // A firmware image is one 0x800-byte chunk at 0xF0000000, a boot-loader image one
        // 0x1000-byte chunk at 0xFC000000; requiredBoot defaults to an empty triple.
        firmware::ImageSpec s =
            CommModuleImage(bootLoader ? firmware::IMAGE_BOOT_LOADER : firmware::IMAGE_OS_BLOCK,
                            version, requiredBoot);
        s.description = "test image";
        firmware::ImageData data;
        data.chunks = {bootLoader ? firmware::ImageChunk{0xFC000000, CodeBytes(0x1000)}
                                  : firmware::ImageChunk{0xF0000000, CodeBytes(0x800)}};
        const std::string path = scratch() + "/" + name;
        WriteImageFile(path, s, data);
        return path;
    }

    // Reads the version the simulator holds itself, not the one the document last read, so tests
    // can tell a module that was written from one that was also re-read.
    std::string simOs(size_t index = 0) {
        return sim().withModule(
            index, [](nlisim::Module& m) { return m.feature<nlisim::Versions>().os.text(); });
    }
    std::string simBoot(size_t index = 0) {
        return sim().withModule(
            index, [](nlisim::Module& m) { return m.feature<nlisim::Versions>().boot.text(); });
    }

  private:
    // Kept as a member so it is in place for every download a test runs and ends with the fixture.
    testsupport::ShortDownloadPauses pauses_;
};

TEST_F(FirmwareUpdateTest, RefusalsShowTheirBoxAndLeaveTheModuleAlone) {
    struct Case {
        // Each case names the plant module, which command runs, which kind of file the chooser
        // returns, the file's versions, the answers the host gives and the boxes expected in
        // order.
        const char* name;
        Json module;
        bool booter;
        bool fileIsBootLoader;
        VersionTriple version, requiredBoot;
        std::vector<app::Answer> answers;
        std::vector<std::string> texts;
        std::vector<std::string> captions;
    };
    // The same module as family 2, which neither command supports.
    Json xplc = lcm();
    xplc["family"] = 2;
    // The last four cases reach a question and are refused by the answer: Yes to the equal-version
    // question leads on to the plain confirmation, and only the No after it stops the command.
    const Case cases[] = {
        {"family 2 has no firmware images",
         xplc,
         false,
         false,
         {},
         {},
         {},
         {"Firmware update not supported for selected device!"},
         {"Error!"}},
        {"family 2 has no boot-loader images",
         xplc,
         true,
         true,
         {},
         {},
         {},
         {"Bootloader update not supported for selected device!"},
         {"Error!"}},
        {"boot loader too old for the file",
         lcm("2.9.9"),
         false,
         false,
         {4, 2, 0},
         {3, 0, 0},
         {},
         {"Firmware version 4.2.0 requires a bootloader version 3.0.0 or greater, but the module "
          "contains version 2.9.9.\n\nYou must update the bootloader before proceeding."},
         {"Attention!"}},
        {"boot-loader file offered to the firmware command",
         lcm(),
         false,
         true,
         {3, 2, 0},
         {},
         {},
         {"Specified file is not a valid firmware file for target device!"},
         {"Error!"}},
        {"firmware file offered to the boot-loader command",
         lcm(),
         true,
         false,
         {4, 2, 0},
         {},
         {},
         {"Specified file is not a valid bootloader file for target device!"},
         {"Error!"}},
        {"equal versions, Yes, then No to the plain confirmation",
         lcm(),
         false,
         false,
         {4, 1, 7},
         {},
         {app::Answer::Yes, app::Answer::No},
         {"Nothing to do! Versions are the same.\n\nDo you want to update anyway?",
          replaced(kContinue, "4.1.7", "4.1.7")},
         {"Attention!", "Comfirm Update..."}},
        {"equal versions, No",
         lcm(),
         false,
         false,
         {4, 1, 7},
         {},
         {app::Answer::No},
         {"Nothing to do! Versions are the same.\n\nDo you want to update anyway?"},
         {"Attention!"}},
        {"older firmware file, No",
         lcm("3.0.4", "4.1.0"),
         false,
         false,
         {4, 0, 0},
         {},
         {app::Answer::No},
         {"Preparing to replace module firmware version 4.1.0 with version 4.0.0.\n\nFile "
          "version is older than module version, are you sure you want to continue?"},
         {"Comfirm Update..."}},
        {"older boot-loader file, No",
         lcm(),
         true,
         true,
         {3, 0, 1},
         {},
         {app::Answer::No},
         {"Preparing to replace module bootloader version 3.0.4 with version 3.0.1.\n\nFile "
          "version is older than module version, are you sure you want to continue?"},
         {"Comfirm Update..."}},
    };
    // Every case builds a new plant and scratch folder through startSelected and tears them down
    // at the end of the loop body, so no case sees the previous one's files or versions.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startSelected({c.module});
        // Both simulator versions, recorded before the command, so that a change to either one is
        // caught.
        const std::string before = simOs() + "/" + simBoot();
        host.files.push_back(image("x.bin", c.fileIsBootLoader, c.version, c.requiredBoot));
        host.answers.assign(c.answers.begin(), c.answers.end());

        // `booter` picks the boot-loader command, otherwise the firmware command runs.
        const app::UpdateOutcome o = c.booter ? app::UpdateBooter(db()) : app::UpdateFirmware(db());

        EXPECT_FALSE(o.ok());
        EXPECT_EQ(host.texts(), c.texts);
        // Captions are compared only up to the shorter list; a missing or extra box already shows
        // in the texts check and must not index past the end here.
        for (size_t i = 0; i < std::min(c.captions.size(), host.boxes.size()); ++i)
            EXPECT_EQ(host.boxes[i].caption, c.captions[i]);
        // The streamed message is built only when the expectation fails, which is when progress
        // holds at least one step, so [0] is in range.
        EXPECT_TRUE(host.progress.empty()) << "a download began: " << host.progress[0].what;
        EXPECT_EQ(simOs() + "/" + simBoot(), before);
        // The host's waitDepth is back at zero after the command, whatever its end.
        EXPECT_EQ(host.waitDepth, 0);
        // The fixture's TearDown runs again after the test; it checks its flags and pointers
        // before each step, so the second call finds them already reset.
        AppFixture::TearDown();
    }
}

TEST_F(FirmwareUpdateTest, NothingSelectedAndUnreadableFile) {
    startSelected({lcm()});
    // With no selection the command stops at once with a box and never opens the chooser.
    db().SetSelectedDevice(nullptr);
    app::UpdateFirmware(db());
    EXPECT_EQ(host.texts(), std::vector<std::string>{"No valid device selected!"});
    EXPECT_TRUE(host.choosers.empty());

    host.clear();
    db().SetSelectedDevice(&device(0));
    // A path that does not exist is refused with NotValid and the same text as a file of the wrong
    // kind.
    host.files.push_back(scratch() + "/missing.bin");
    const app::UpdateOutcome o = app::UpdateFirmware(db());
    EXPECT_EQ(o.result, app::UpdateResult::NotValid);
    EXPECT_EQ(host.texts(), std::vector<std::string>{
                                "Specified file is not a valid firmware file for target device!"});
}

TEST_F(FirmwareUpdateTest, ChooserProposesTheStoreImage) {
    startSelected({lcm()});
    // No folder for the module: the images root with the default name.
    EXPECT_EQ(app::UpdateFirmware(db()).result, app::UpdateResult::Cancelled);
    ASSERT_EQ(host.choosers.size(), 1u);
    EXPECT_EQ(host.choosers[0].initialName, imagesRoot() + "q2lcm.bin");
    EXPECT_EQ(host.choosers[0].defaultExtension, "BIN");
    EXPECT_EQ(host.choosers[0].filter,
              "Ethernet Firmware Files (*.bin)|*.bin|All Files (*.*)|*.*||");
    EXPECT_TRUE(host.boxes.empty());

    // A folder with versioned files: the newest one.
    addImage("q2-lcm/q2lcm_4_0_9.bin");
    addImage("q2-lcm/q2lcm_4_1_2.bin");
    host.clear();
    app::UpdateFirmware(db());
    ASSERT_EQ(host.choosers.size(), 1u);
    EXPECT_EQ(host.choosers[0].initialName, imagesRoot() + "q2-lcm/q2lcm_4_1_2.bin");

    host.clear();
    app::UpdateBooter(db());
    ASSERT_EQ(host.choosers.size(), 1u);
    EXPECT_EQ(host.choosers[0].filter,
              "Ethernet Bootloader Files (*.bin)|*.bin|All Files (*.*)|*.*||");
    // rfind with position 0 only matches at the start, so this checks that the boot-loader
    // proposal lies in the module's folder without fixing its file name.
    EXPECT_EQ(host.choosers[0].initialName.rfind(imagesRoot() + "q2-lcm/", 0), 0u)
        << host.choosers[0].initialName;
}

// One Yes answers the only question; afterwards the simulator holds the new firmware and the
// document has re-read it, with two boxes: the confirmation and the success box.
TEST_F(FirmwareUpdateTest, FirmwareUpdateWritesTheModuleAndReReadsIt) {
    startSelected({lcm()});
    host.files.push_back(image("new.bin", false, {4, 2, 0}));
    host.answers = {app::Answer::Yes};

    const app::UpdateOutcome o = app::UpdateFirmware(db());

    ASSERT_TRUE(o.ok()) << o.message;
    EXPECT_EQ(host.texts(), (std::vector<std::string>{replaced(kContinue, "4.1.7", "4.2.0"),
                                                      "Firmware update complete!"}));
    EXPECT_EQ(host.boxes[1].caption, "Success!");
    EXPECT_EQ(simOs(), "4.2.0");
    EXPECT_EQ(firmware::VersionText(device(0).firmwareVersion()), "4.2.0") << "not re-read";
    EXPECT_EQ(host.waitDepth, 0);
    // The phases in order, the bytes rising to the whole image.
    std::vector<std::string> phases;
    size_t lastDone = 0, total = 0;
    for (const auto& p : host.progress) {
        // Consecutive steps of one phase are collapsed, so each phase appears once, in the order
        // it began.
        if (phases.empty() || phases.back() != p.what) phases.push_back(p.what);
        // The byte count of the writing phase must never fall, and its last value must equal the
        // total.
        if (p.what == "writing and verifying") {
            EXPECT_GE(p.done, lastDone);
            lastDone = p.done, total = p.total;
        }
    }
    EXPECT_EQ(phases,
              (std::vector<std::string>{"entering the boot loader", "erasing",
                                        "writing and verifying", "restarting", "confirming"}));
    EXPECT_GT(total, 0u);
    EXPECT_EQ(lastDone, total);
}

// Ten wrong read-backs of one chunk: 216 with the first address that differed; the firmware
// command re-reads the module afterwards, the boot-loader command does not.
TEST_F(FirmwareUpdateTest, DownloadFailingWith216) {
    // corruptAddress is the address as set in the plant, firstAddress the form the diagnosis
    // prints, without leading zeros (0x06000100 becomes 0x6000100).
    struct Case {
        bool booter;
        const char* corruptAddress;
        const char* firstAddress;
    };
    for (const Case c :
         {Case{false, "0xF0000100", "0xF0000100"}, Case{true, "0x06000100", "0x6000100"}}) {
        SCOPED_TRACE(c.booter ? "boot loader" : "firmware");
        Json module = lcm();
        // Ten corrupt read-backs of the chunk at this address, which the download answers with
        // result 216.
        module["bootloader"] = {{"corruptAddress", c.corruptAddress}, {"corruptReads", 10}};
        startSelected({module});
        host.files.push_back(
            image("new.bin", c.booter, c.booter ? VersionTriple{3, 2, 0} : VersionTriple{4, 2, 0}));
        host.answers = {app::Answer::Yes};

        const app::UpdateOutcome o = c.booter ? app::UpdateBooter(db()) : app::UpdateFirmware(db());

        EXPECT_EQ(o.downloadResult, 216);
        // Two boxes: the confirmation question, then the error box with the diagnosis in its
        // details.
        ASSERT_EQ(host.boxes.size(), 2u);
        EXPECT_EQ(host.boxes[1].text, "Error 216 from DownloadBinFile!");
        EXPECT_EQ(host.boxes[1].caption, "Error!");
        EXPECT_NE(host.boxes[1].details.find(std::string("The first address that read back "
                                                         "different: ") +
                                             c.firstAddress),
                  std::string::npos)
            << host.boxes[1].details;
        // The download's trace lines must reach the host's diagnostics.
        EXPECT_FALSE(host.diagnostics.empty()) << "the trace lines did not reach the host";
        // The module sits in its boot loader now (it reports firmware 0.0.0); only a re-read
        // shows that.
        EXPECT_EQ(firmware::VersionText(device(0).firmwareVersion()), c.booter ? "4.1.7" : "0.0.0");
        EXPECT_EQ(host.waitDepth, 0);
        AppFixture::TearDown();
    }
}

TEST_F(FirmwareUpdateTest, BooterUpdateWaitsForTheModuleAndReReadsIt) {
    startSelected({lcm()});
    host.files.push_back(image("boot.bin", true, {3, 2, 0}));
    host.answers = {app::Answer::Yes};

    const app::UpdateOutcome o = app::UpdateBooter(db());

    ASSERT_TRUE(o.ok()) << o.message;
    EXPECT_EQ(host.texts(),
              (std::vector<std::string>{"Preparing to replace module bootloader version 3.0.4 "
                                        "with version 3.2.0.\n\nContinue?",
                                        "Bootloader update complete!"}));
    EXPECT_EQ(simBoot(), "3.2.0");
    EXPECT_EQ(firmware::VersionText(device(0).bootLoaderVersion()), "3.2.0");
    // Probes until the module answered, then the settling pause (the re-read may add its own).
    const auto settle = std::find(host.sleeps.begin(), host.sleeps.end(), 2000u);
    ASSERT_NE(settle, host.sleeps.end());
    const auto probes = settle - host.sleeps.begin();
    EXPECT_GE(probes, 1);
    // An answering module ends the loop early, so fewer than ten pauses come before the settling
    // pause.
    EXPECT_LT(probes, 10) << "the module answered, yet every probe was used";
    EXPECT_TRUE(std::all_of(host.sleeps.begin(), settle, [](uint32_t ms) { return ms == 1000; }));
}

TEST_F(FirmwareUpdateTest, BooterUpdateOfAModuleThatNeverAnswersStillSucceeds) {
    Json module = lcm();
    // Silent for 2 s after each restart: longer than all ten probes take at 20 ms a request.
    module["info"] = {{"restartMs", 2000}};
    startSelected({module});
    // The library's own timeout, cut to 20 ms so each unanswered probe ends quickly.
    device(0).libraryDevice()->timeoutMs = 20;
    host.files.push_back(image("boot.bin", true, {3, 2, 0}));
    host.answers = {app::Answer::Yes};

    const app::UpdateOutcome o = app::UpdateBooter(db());

    EXPECT_TRUE(o.ok());
    ASSERT_EQ(host.boxes.size(), 2u);
    EXPECT_EQ(host.boxes[1].text, "Bootloader update complete!");
    // The wait gives up after ten probes, each followed by a 1000 ms pause, then takes the 2000 ms
    // settling pause and still reports success.
    std::vector<uint32_t> expected(10, 1000);
    expected.push_back(2000);
    ASSERT_GE(host.sleeps.size(), expected.size());
    // Only the first eleven sleeps are compared, since the re-read afterwards may add sleeps of
    // its own.
    EXPECT_EQ(std::vector<uint32_t>(host.sleeps.begin(), host.sleeps.begin() + 11), expected);
    // The wait counts its probes where a window or terminal shows progress.
    std::vector<size_t> counted;
    for (const auto& p : host.progress)
        if (p.what == "waiting for the module to restart") {
            EXPECT_EQ(p.total, 10u);
            counted.push_back(p.done);
        }
    // The probe count goes 0 to 9 against a total of 10: it is reported before each probe.
    EXPECT_EQ(counted, (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// A boot loader that never stays after a restart cannot be caught: the command stops before
// the download with "Error rebooting module!" and the module keeps its firmware.
TEST_F(FirmwareUpdateTest, BootLoaderNeverCaughtEndsBeforeTheDownload) {
    Json module = lcm();
    // A catch window of 0 means the boot loader never stays after a restart.
    module["bootloader"] = {{"catchWindowMs", 0}};
    firmware::DownloadTimings t = firmware::GetDownloadTimings();
    // The download timings are global; this cuts the time spent trying to catch the boot loader to
    // 300 ms.
    t.bootLoaderCatchMs = 300;
    firmware::SetDownloadTimings(t);
    startSelected({module});
    host.files.push_back(image("new.bin", false, {4, 2, 0}));
    host.answers = {app::Answer::Yes};

    const app::UpdateOutcome o = app::UpdateFirmware(db());

    // The command ends with RebootFailed and a second box, and the firmware stays at 4.1.7.
    EXPECT_EQ(o.result, app::UpdateResult::RebootFailed);
    ASSERT_EQ(host.boxes.size(), 2u);
    EXPECT_EQ(host.boxes[1].text, "Error rebooting module!");
    EXPECT_EQ(host.boxes[1].caption, "Error!");
    EXPECT_EQ(simOs(), "4.1.7");
    EXPECT_EQ(host.waitDepth, 0);
}

// The link goes away in the middle of a download (its requests then fail with "network
// unreachable"): the command ends in the error box with the diagnosis, never in a success box,
// whichever step the link was lost at.
TEST_F(FirmwareUpdateTest, LinkLostAtAnyStepEndsInAnError) {
    using testsupport::FlashStep;
    testsupport::PrivateNetwork net;
    // These tests need the private network that can be cut; without it they are skipped with the
    // reason it gives.
    if (!net.ok()) GTEST_SKIP() << net.skipReason();
    for (const bool booter : {false, true}) {
        for (const FlashStep step : {FlashStep::Erase, FlashStep::Write, FlashStep::Confirm}) {
            // Boot-loader cases skip the erase step.
            if (booter && step == FlashStep::Erase) continue; // a boot loader goes to RAM first
            SCOPED_TRACE(std::string(booter ? "boot loader, " : "firmware, ") +
                         testsupport::FlashStepName(step));
            // The previous case left the link cut, so it is restored before each new plant.
            ASSERT_TRUE(net.restore());
            // The cutter's hook runs before each simulated request and cuts the link once the
            // download reaches the given step.
            testsupport::CableCutter cutter(net, step, booter);
            nlisim::Options options;
            options.beforeRequest = cutter.hook();
            startSelected({lcm()}, options);
            host.files.push_back(
                image("new.bin", booter, booter ? VersionTriple{3, 2, 0} : VersionTriple{4, 2, 0}));
            host.answers = {app::Answer::Yes};

            const app::UpdateOutcome o =
                booter ? app::UpdateBooter(db()) : app::UpdateFirmware(db());

            // cut() confirms the link was really lost at that step; without it the rest would
            // prove nothing.
            EXPECT_TRUE(cutter.cut()) << "the download never reached the step";
            EXPECT_EQ(o.result, app::UpdateResult::DownloadFailed) << o.message;
            // The result must be a socket error, the one that makes the diagnosis speak of the
            // failed connection.
            EXPECT_TRUE(NLI_IS_SOCKET_ERROR(o.downloadResult)) << o.downloadResult;
            EXPECT_EQ(host.boxes.size(), 2u);
            const app::RecordingHost::Box last = host.boxes.back();
            EXPECT_EQ(last.text,
                      "Error " + std::to_string(o.downloadResult) + " from DownloadBinFile!");
            EXPECT_EQ(last.caption, "Error!");
            EXPECT_NE(last.details.find("The connection to the module failed during "
                                        "the download (WinSOCK - Network is "
                                        "unreachable)"),
                      std::string::npos)
                << last.details;
            // No box may carry a success caption, whichever step failed.
            for (const auto& box : host.boxes)
                EXPECT_EQ(box.caption.find("Success"), std::string::npos) << box.text;
            EXPECT_EQ(host.waitDepth, 0);
            AppFixture::TearDown();
        }
    }
}

// After a boot-loader download the module is probed until it answers; a probe that cannot even
// be sent is not an answer, so the wait goes on to its last probe.
TEST_F(FirmwareUpdateTest, BooterWaitIsNotEndedByALinkFailure) {
    testsupport::PrivateNetwork net;
    if (!net.ok()) GTEST_SKIP() << net.skipReason();
    nlisim::Options options;
    // Atomic because both the hook and the test body read it.
    std::atomic<bool> restarted{false};
    int writes = 0;
    // The first 0xA2/0xF2 request counts as a write; a later 0xA8/0xF8 request is taken as the
    // copy, while the same codes before any write belong to the catch.
    options.beforeRequest = [&](const nlisim::Module&, const nlisim::Request& request) {
        const uint8_t f = request.functionCode();
        // The check comes before `restarted` is set, so the request that sets it goes through and
        // only the next request, the first probe, meets the cut link.
        if (restarted) net.cut(); // the first request after the copy: the first probe
        if (f == 0xA2 || f == 0xF2) ++writes;
        if ((f == 0xA8 || f == 0xF8) && writes > 0) restarted = true; // the copy, not the catch
    };
    startSelected({lcm()}, options);
    host.files.push_back(image("boot.bin", true, {3, 2, 0}));
    host.answers = {app::Answer::Yes};

    app::UpdateBooter(db());

    EXPECT_TRUE(restarted);
    size_t probes = 0;
    for (const auto& p : host.progress)
        if (p.what == "waiting for the module to restart") ++probes;
    // Every one of kBooterComeBackProbes probes was made: a probe that could not be sent did not
    // end the wait.
    EXPECT_EQ(probes, static_cast<size_t>(app::kBooterComeBackProbes));
    AppFixture::TearDown(); // the simulator stops before the hook's captures go
}

// The selection moves to another module while the download runs (the window keeps painting, so
// a person could click): the closing save and re-read still go to the module the command began
// with, and the other module, though its own settings are pending, gets no write.
TEST_F(FirmwareUpdateTest, SaveAndReReadStayWithTheModuleTheCommandBeganWith) {
    struct Case {
        const char* name;
        bool booter;
        VersionTriple version;
    };
    for (const Case& c :
         {Case{"firmware", false, {4, 2, 0}}, Case{"boot loader", true, {3, 2, 0}}}) {
        SCOPED_TRACE(c.name);
        Json other = lcm();
        other["mac"] = "00:E0:62:44:00:02";
        startSelected({lcm(), other});
        app::CNetDevice& first = device(0);
        app::CNetDevice& second = device(1);
        // Both modules get a pending module id, so a save that went to the wrong module would
        // show.
        first.ApplyGeneral({.moduleId = 41});
        second.ApplyGeneral({.moduleId = 42});
        ASSERT_TRUE(first.dirtyRecords().moduleId && second.dirtyRecords().moduleId)
            << "both have settings pending";
        // A copy of module 1's plant object, compared whole afterwards to show it got no write.
        const Json secondBefore = sim().plantJson()["modules"][1];
        host.files.push_back(image("new.bin", c.booter, c.version));
        host.answers = {app::Answer::Yes};
        bool moved = false;
        // On the first "writing and verifying" step, in the middle of the download, the selection
        // moves to the second module, once only.
        host.onProgress = [&](const app::RecordingHost::ProgressStep& step) {
            if (moved || step.what != "writing and verifying") return;
            db().SetSelectedDevice(&second);
            moved = true;
        };

        const app::UpdateOutcome o = c.booter ? app::UpdateBooter(db()) : app::UpdateFirmware(db());

        ASSERT_TRUE(o.ok()) << o.message;
        ASSERT_TRUE(moved);
        EXPECT_EQ(c.booter ? simBoot(0) : simOs(0), firmware::VersionText(c.version));
        EXPECT_EQ(
            firmware::VersionText(c.booter ? first.bootLoaderVersion() : first.firmwareVersion()),
            firmware::VersionText(c.version))
            << "the module written was not re-read";
        // The first module's pending id was saved, 41 as four bytes, low byte first.
        EXPECT_EQ(itemBytes(0, DT_NODE_NUMBER), (std::vector<uint8_t>{41, 0, 0, 0}))
            << "the module written did not get its pending settings";
        EXPECT_FALSE(first.dirtyRecords().moduleId);
        EXPECT_EQ(sim().plantJson()["modules"][1], secondBefore) << "the other module was written";
        // The second module's settings are still pending and its plant object unchanged.
        EXPECT_TRUE(second.dirtyRecords().moduleId);
        EXPECT_EQ(db().selectedDevice(), &second) << "the core changed the selection back";
        // The callback captures this iteration's `moved` by reference, so it is removed before
        // that variable goes out of scope.
        host.onProgress = nullptr;
        AppFixture::TearDown();
    }
}

TEST(DownloadDiagnosis, NamesWhatWentWrong) {
    struct Case {
        int32_t result;
        std::vector<std::string> trace;
        // A part of the diagnosis, matched as a substring.
        const char* expected; // a part of the diagnosis
    };
    // The mismatch line's decimal values turn into hex in the diagnosis (12 is 0x0C, 243 is 0xF3)
    // and its address gains a 0x prefix; an unknown result is printed in decimal and hex, 32787
    // and 0x8013.
    const Case cases[] = {
        {216,
         {"Mismatch at address F0000180  Supposed to be 12, but read 243"},
         "The first address that read back different: 0xF0000180 (written 0x0C, read 0xF3)."},
        {216,
         {"Error 117 (0x75) from WriteMemory  Addr: 100  Num2Do: 8"},
         "The module refused the write: Error 117"},
        {212, {}, "was not caught"},
        {212,
         {"- Error: This OS requires booter version 3.1.0 or greater."},
         "older than the image requires (3.1.0 or greater)."},
        {213, {}, "did not answer within 15 s"},
        {210, {}, "not back within 15 s"},
        {207, {}, "did not answer before the download began"},
        {206, {}, "could not be opened"},
        {NLIE_TIMEOUT, {}, "stopped answering"},
        {0x8013, {}, "result 32787 (0x8013) ["},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        const std::string d = app::DownloadDiagnosis(c.result, c.trace);
        EXPECT_NE(d.find(c.expected), std::string::npos) << d;
        // Every trace line must also be quoted in the diagnosis, each after a line break.
        for (const auto& line : c.trace)
            EXPECT_NE(d.find("\n" + line), std::string::npos) << "trace line not quoted: " << d;
    }
}

TEST(FirmwareTraceSink, CollectsLinesWithTheSwitchOffAndNests) {
    // The trace switch is off throughout, so the sinks below show that a sink collects lines
    // without it.
    ASSERT_FALSE(firmware::FirmwareTraceOn());
    std::string outer, inner;
    {
        firmware::ScopedTraceSink a([&](std::string_view t) { outer += t; });
        firmware::FirmwareTrace("\nfirst %d", 1);
        {
            // While the inner sink lives it takes the lines alone, and the outer one gets nothing.
            firmware::ScopedTraceSink b([&](std::string_view t) { inner += t; });
            firmware::FirmwareTrace("\nsecond %s", "x");
        }
        // Once the inner sink ends, lines go to the outer one again.
        firmware::FirmwareTrace("\nthird");
    }
    // After both sinks end, the line reaches neither string.
    firmware::FirmwareTrace("\nnobody");
    EXPECT_EQ(outer, "\nfirst 1\nthird");
    EXPECT_EQ(inner, "\nsecond x");
}

} // namespace
