// The names the window's live update dialog still includes: the profile glue moved up into the
// core (app/live_update_settings.h), as the live update knows neither the profile nor the
// person. This header goes once the dialogs include that one.
#pragma once

#include "app/live_update_settings.h"
#include "app/profile.h"

#include <string_view>

namespace liveupdate {

inline constexpr std::string_view kServerValue = app::kLiveUpdateServerValue;

inline LiveUpdateSettings SettingsFromProfile(app::Profile& profile) {
    return app::LiveUpdateSettingsFromProfile(profile);
}

using app::PrepareImagesFolder;

} // namespace liveupdate
