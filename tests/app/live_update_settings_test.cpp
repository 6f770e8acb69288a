// labels: unit
// The live update as the front ends start it: the server and images root from the profile, and
// the images folder offered for creation before a run.
#include "app/live_update_settings.h"
#include "app/profile.h"
#include "app/recording_host.h"

#include "liveupdate/download.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace liveupdate;

// When only the images folder is set, the server stays at its default and the root gains a
// trailing slash; once a server is set, its trailing slash is joined to the paths without being
// doubled.
TEST(LiveUpdateSettingsTest, TheProfileNamesAnotherServer) {
    app::MemoryProfile profile;
    profile.WriteString(app::kSettingsSection, app::kImagesFolderValue, "/srv/images");
    LiveUpdateSettings s = app::LiveUpdateSettingsFromProfile(profile);
    EXPECT_EQ(s.server.baseUrl, kDefaultServer);
    EXPECT_EQ(UnreachableText(s.server),
              "Unable to open firmware directory at https://www.veltraceng.com!");
    EXPECT_EQ(s.imagesRoot, "/srv/images/");
    profile.WriteString(app::kSettingsSection, app::kLiveUpdateServerValue,
                        "http://mirror.plant.lan/fw/");
    s = app::LiveUpdateSettingsFromProfile(profile);
    EXPECT_EQ(IndexUrl(s.server), "http://mirror.plant.lan/fw/download/images/VeltracFirmware.txt");
    // The file name is percent-encoded in the URL: a space becomes %20 and # becomes %23.
    EXPECT_EQ(FileUrl(s.server, "q2-lcm", "a b#.bin"),
              "http://mirror.plant.lan/fw/download/images/q2-lcm/a%20b%23.bin");
}

TEST(LiveUpdateSettingsTest, AMissingImagesFolderIsOfferedForCreation) {
    char pattern[] = "/tmp/tessan-lu-settings-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // The root lies two levels below a fresh temp directory, so neither "new" nor "Images" exists
    // yet.
    const std::string root = std::string(pattern) + "/new/Images/";

    // No answer is queued, so the host answers No: the offer is followed by a refusal box, and
    // nothing is created.
    app::RecordingHost no;
    EXPECT_FALSE(app::PrepareImagesFolder(no, root));
    EXPECT_EQ(no.texts(),
              (std::vector<std::string>{
                  "Images directory doesn't exist.\n\nShould I create it for you?",
                  "Unable to access images directory.\n\nCannot continue with live update"}));
    EXPECT_EQ(no.boxes[0].caption, "Attention!");
    EXPECT_EQ(no.boxes[1].caption, "Sorry...");
    EXPECT_FALSE(fs::exists(root));

    app::RecordingHost yes;
    // With one Yes queued, only the offer is shown, and both missing levels are created.
    yes.answers.push_back(app::Answer::Yes);
    EXPECT_TRUE(app::PrepareImagesFolder(yes, root));
    EXPECT_EQ(yes.boxes.size(), 1u);
    EXPECT_TRUE(fs::is_directory(root));
    fs::remove_all(pattern);
}

} // namespace
