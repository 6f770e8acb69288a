/*
 * Builds live-update settings from the user's profile and makes sure the images folder exists
 * before an update runs, offering to create it and telling the user when it still cannot be
 * reached.
 */
#include "app/live_update_settings.h"

#include "app/host.h"
#include "app/images_folder.h"
#include "app/profile.h"

#include "firmware/paths.h"

#include <filesystem>
#include <system_error>

namespace app {

liveupdate::LiveUpdateSettings LiveUpdateSettingsFromProfile(Profile& profile) {
    liveupdate::LiveUpdateSettings settings;
    // A missing or empty server value keeps the default base URL of LiveUpdateSettings.
    if (auto base = profile.GetString(kSettingsSection, kLiveUpdateServerValue);
        base && !base->empty())
        settings.server.baseUrl = *base;
    settings.imagesRoot = ChooseImagesRoot(profile, GetProgramFolder());
    return settings;
}

bool PrepareImagesFolder(Host& host, const std::string& imagesRoot) {
    if (!firmware::PathExists(imagesRoot)) {
        const Answer answer =
            host.MessageBox("Images directory doesn't exist.\n\nShould I create it for you?",
                            "Attention!", Buttons::YesNo, Icon::Question);
        std::error_code ignored; // a failure shows as the folder still missing, below
        if (answer == Answer::Yes) std::filesystem::create_directories(imagesRoot, ignored);
    }
    // Checked again so that a declined offer and a failed create both end in the same refusal.
    if (firmware::PathExists(imagesRoot)) return true;
    host.MessageBox("Unable to access images directory.\n\nCannot continue with live update",
                    "Sorry...", Buttons::Ok, Icon::Exclamation);
    return false;
}

} // namespace app
