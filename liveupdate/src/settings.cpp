/*
 * Reads the server and images root for a live update from the profile, and makes sure the images
 * folder exists before a run, asking the person before creating it.
 */
#include "liveupdate/settings.h"

#include "app/images_folder.h"

#include "firmware/paths.h"

#include <filesystem>
#include <system_error>

namespace liveupdate {

LiveUpdateSettings SettingsFromProfile(app::Profile& profile) {
    LiveUpdateSettings settings;
    // An empty value counts as absent and leaves the Server's default baseUrl in place.
    if (auto base = profile.GetString(app::kSettingsSection, kServerValue); base && !base->empty())
        settings.server.baseUrl = *base;
    settings.imagesRoot = app::ChooseImagesRoot(profile, app::GetProgramFolder());
    return settings;
}

bool PrepareImagesFolder(app::Host& host, const std::string& imagesRoot) {
    if (!firmware::PathExists(imagesRoot)) {
        const app::Answer answer =
            host.MessageBox("Images directory doesn't exist.\n\nShould I create it for you?",
                            "Attention!", app::Buttons::YesNo, app::Icon::Question);
        std::error_code ignored; // a failure shows as the folder still missing, below
        // create_directories also creates any missing parent folders.
        if (answer == app::Answer::Yes) std::filesystem::create_directories(imagesRoot, ignored);
    }
    // Checked again whatever the answer, so No, a failed creation or a folder that still cannot be
    // reached all end in the "Sorry..." message and false.
    if (firmware::PathExists(imagesRoot)) return true;
    host.MessageBox("Unable to access images directory.\n\nCannot continue with live update",
                    "Sorry...", app::Buttons::Ok, app::Icon::Exclamation);
    return false;
}

} // namespace liveupdate
