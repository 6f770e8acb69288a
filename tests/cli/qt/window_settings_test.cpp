// labels: integration
// One profile for both front ends: settings the window's QSettings object writes (the saved
// link, a COM port's device, the broadcast destination, an images folder with a blank in its
// name, the live-update server) are used by the built tessan3-cli against an in-process
// simulated plant; its options override them for one run and --no-settings leaves them aside.
#include "app/profile_file.h"

#include "nlisim/sim.h"

#include "image_files.h"
#include "run_tool.h"

#include <QSettings>
#include <QString>
#include <QVariant>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using nlisim::Json;
using CliRun = testsupport::ToolRun;

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// A Q2 LCM at firmware 4.1.7, served on the pseudo-terminal too, and a drive.
constexpr const char* kLcm = "00 E0 62 66 00 01";
constexpr const char* kDrive = "00 E0 62 66 00 02";

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> v;
    for (size_t pos = 0, next; (next = text.find('\n', pos)) != std::string::npos; pos = next + 1)
        v.push_back(text.substr(pos, next - pos));
    return v;
}

// The CSV row of a module, "" when it is not listed.
std::string rowOf(const CliRun& r, const std::string& mac) {
    for (const std::string& row : lines(r.out))
        if (row.rfind(mac, 0) == 0) return row;
    return {};
}

class WindowSettingsTest : public ::testing::Test {
  protected:
    // QSettings finds the configuration folder once per process: one for the whole program,
    // and the terminal finds the same through XDG_CONFIG_HOME, not through TESSAN3_SETTINGS.
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/tessan-window-config-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        config_ = pattern;
        setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
        unsetenv(std::string(app::kProfileFileVariable).c_str());
    }
    static void TearDownTestSuite() {
        std::filesystem::remove_all(config_);
        unsetenv("XDG_CONFIG_HOME");
        setenv(std::string(app::kProfileFileVariable).c_str(), "/dev/null", 1);
    }

    void SetUp() override {
        nlisim::Options options;
        options.serial = true;
        options.serialModule = 0;
        const Json lcm = {{"mac", "00:E0:62:66:00:01"},
                          {"family", 1},
                          {"platform", 2},
                          {"versions", {{"os", "4.1.7"}}}};
        const Json drive = {{"mac", "00:E0:62:66:00:02"}, {"family", 3}, {"platform", 1}};
        sim_ = std::make_unique<nlisim::Simulator>(
            nlisim::Plant::fromJson(Json{{"modules", {lcm, drive}}}), options);
        sim_->start();
        char pattern[] = "/tmp/tessan-window-settings-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        writeStoreImage();
        window().clear();
    }
    void TearDown() override {
        window().clear();
        sim_->stop();
        std::filesystem::remove_all(dir_);
    }

    // The window's own settings object.
    static QSettings& window() {
        static QSettings settings(q(std::string(app::kProfileOrganisation)),
                                  q(std::string(app::kProfileApplication)));
        return settings;
    }
    void set(const std::vector<std::pair<std::string, QVariant>>& values) {
        for (const auto& [name, value] : values)
            window().setValue(q("Settings/" + name), value);
        window().sync();
        ASSERT_EQ(window().status(), QSettings::NoError);
        ASSERT_TRUE(std::filesystem::exists(window().fileName().toStdString()));
    }

    // A store whose Q2 LCM firmware 4.2.0 is newer than the module's, in a folder with a blank.
    std::string images() const { return dir_ + "/plant images"; }
    void writeStoreImage() {
        firmware::ImageData data;
        data.chunks = {firmware::ImageChunk{0xF0000000, testsupport::CodeBytes(0x800)}};
        std::filesystem::create_directories(images() + "/q2-lcm");
        testsupport::WriteImageFile(
            images() + "/q2-lcm/q2lcm_4_2_0.bin",
            testsupport::CommModuleImage(firmware::IMAGE_OS_BLOCK, {4, 2, 0}), data);
    }

    CliRun cli(std::vector<std::string> args) {
        args.insert(args.begin(), TESSAN3_CLI);
        return testsupport::runTool(args, dir_);
    }
    std::string broadcast() const { return sim_->broadcastEndpoint().text(); }

    static std::string config_;
    std::unique_ptr<nlisim::Simulator> sim_;
    std::string dir_;
};

std::string WindowSettingsTest::config_;

} // namespace

TEST_F(WindowSettingsTest, TheWindowsSavedLinkAndComDeviceAreScanned) {
    set({{"Transport", QVariant(qlonglong{32})},
         {"Protocol", QVariant(qlonglong{4})},
         {"CommPort", QVariant(qlonglong{2})},
         {"COM2Device", QVariant(q(sim_->serialPath()))},
         {"ImagesFolder", QVariant(q(images()))}});
    const CliRun r = cli({"scan", "--format", "csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The one module on the serial link (which tells no Ethernet address), with the F flag of
    // the store in the window's images folder.
    const auto rows = lines(r.out);
    ASSERT_EQ(rows.size(), 2u) << r.out;
    EXPECT_EQ(rows[1].rfind("00 00 00 00 00 00,*,,,Q2-LCM,", 0), 0u) << r.out;
}

TEST_F(WindowSettingsTest, TheWindowsBroadcastDestinationAndServerAreUsed) {
    set({{"BroadcastAddress", QVariant(q(broadcast()))},
         {"ImagesFolder", QVariant(q(images()))},
         {"LiveUpdateServer", QVariant(QString("ftp://mirror.plant.lan/fw"))}});
    const CliRun scan = cli({"scan", "--format", "csv"});
    ASSERT_EQ(scan.status, 0) << scan.err;
    EXPECT_EQ(rowOf(scan, kLcm).rfind(std::string(kLcm) + ",*,", 0), 0u) << scan.out;
    EXPECT_EQ(rowOf(scan, kDrive).rfind(std::string(kDrive) + ",,", 0), 0u) << scan.out;

    const CliRun update = cli({"live-update"});
    EXPECT_EQ(update.status, 2);
    EXPECT_EQ(update.err, "tessan3-cli: live-update: \"ftp://mirror.plant.lan/fw\" is not an "
                          "http:// or https:// URL\n");
}

TEST_F(WindowSettingsTest, OptionsOverrideTheSettingsAndNoSettingsLeavesThemAside) {
    set({{"BroadcastAddress", QVariant(q(broadcast()))}, {"ImagesFolder", QVariant(q(images()))}});
    const std::string emptyStore = dir_ + "/empty";
    std::filesystem::create_directories(emptyStore);

    const CliRun settings = cli({"scan", "--format", "csv"});
    ASSERT_EQ(settings.status, 0) << settings.err;
    EXPECT_EQ(rowOf(settings, kLcm).rfind(std::string(kLcm) + ",*,", 0), 0u) << settings.out;

    const CliRun overridden = cli({"--images", emptyStore, "scan", "--format", "csv"});
    ASSERT_EQ(overridden.status, 0) << overridden.err;
    EXPECT_EQ(rowOf(overridden, kLcm).rfind(std::string(kLcm) + ",,", 0), 0u) << overridden.out;

    const CliRun aside =
        cli({"--no-settings", "--broadcast", broadcast(), "scan", "--format", "csv"});
    ASSERT_EQ(aside.status, 0) << aside.err;
    EXPECT_EQ(rowOf(aside, kLcm).rfind(std::string(kLcm) + ",,", 0), 0u) << aside.out;
    EXPECT_EQ(rowOf(aside, kDrive).rfind(std::string(kDrive) + ",,", 0), 0u) << aside.out;
}
