#include "app/images_folder.h"

#include "app/profile.h"

#include "firmware/paths.h"

#include <cstdlib>
#include <unistd.h>

namespace app {

namespace {

std::string withSeparator(std::string path) {
    if (!path.empty() && path.back() != firmware::kPathSeparator) path += firmware::kPathSeparator;
    return path;
}

std::string userDataImages() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::string base;
    if (xdg && *xdg == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::string(home) + "/.local/share";
    } else {
        return {};
    }
    return withSeparator(base) + "Tessan 3/Images/";
}

// A path no file can have, so that GetImageNames keeps the names below it as given.
constexpr const char* kNoFolder = "/\x01tessan-no-folder/";

} // namespace

std::string GetProgramFolder() {
    return firmware::GetProgramFolder();
}

std::string ChooseImagesRoot(Profile& profile, const std::string& programFolder) {
    if (auto named = profile.GetString(kSettingsSection, kImagesFolderValue);
        named && !named->empty())
        return withSeparator(*named);
    // An "images" folder of any case beside the program is the store, even where it cannot be
    // written (Live Update then says so): a second one beside it would split the store.
    const std::string besideProgram = firmware::ImagesRoot(programFolder);
    if (access(besideProgram.c_str(), F_OK) == 0) return withSeparator(besideProgram);
    if (programFolder.empty() || access(programFolder.c_str(), W_OK) != 0) {
        std::string user = userDataImages();
        if (!user.empty()) return user;
    }
    return programFolder + "Images/";
}

bool ImageNamesIn(const std::string& imagesRoot, uint8_t family, uint8_t platform,
                  uint8_t generation, firmware::ImageNames& names) {
    const bool has = firmware::GetImageNames(kNoFolder, family, platform, generation, names);
    const std::string subfolder = names.folder.substr(names.imagesRoot.size());
    names.imagesRoot = withSeparator(imagesRoot);
    names.folder = firmware::ResolvePath(names.imagesRoot + subfolder);
    return has;
}

} // namespace app
