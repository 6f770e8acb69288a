// labels: unit
// Where the image store lies: the profile's folder, else one "images" folder of any case beside
// the program, readable or not, else a new "Images" there.
#include "app/images_folder.h"
#include "app/profile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

class ImagesRoot : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/tessan-images-root-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        program_ = std::string(pattern) + "/";
    }
    void TearDown() override {
        for (const auto& e : std::filesystem::recursive_directory_iterator(program_))
            chmod(e.path().c_str(), 0755);
        std::filesystem::remove_all(program_);
    }
    std::string program_;
};

TEST_F(ImagesRoot, OneFolderOfAnyCaseBesideTheProgram) {
    struct Case {
        const char* name;
        const char* existing; // the folder beside the program, nullptr for none
        mode_t mode;
        const char* expected; // below the program folder
    };
    const Case cases[] = {
        {"lower case", "images", 0755, "images/"},
        {"capitalised", "Images", 0755, "Images/"},
        {"shouted", "IMAGES", 0755, "IMAGES/"},
        // Not a second folder "Images" beside it, though the program folder is writable.
        {"lower case, read-only", "images", 0555, "images/"},
        {"none yet", nullptr, 0, "Images/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (c.existing) {
            const std::string folder = program_ + c.existing;
            ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
            ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
        }
        app::MemoryProfile profile;
        EXPECT_EQ(app::ChooseImagesRoot(profile, program_), program_ + c.expected);
    }
}

TEST_F(ImagesRoot, TheProfileFolderWins) {
    ASSERT_EQ(mkdir((program_ + "images").c_str(), 0755), 0);
    app::MemoryProfile profile;
    profile.WriteString(app::kSettingsSection, app::kImagesFolderValue, "/srv/store");
    EXPECT_EQ(app::ChooseImagesRoot(profile, program_), "/srv/store/");
}

} // namespace
