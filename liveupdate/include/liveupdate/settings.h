// Where a live update fetches from and stores to, from the per-user profile, and the images
// folder check that comes before a run.
#pragma once

#include "liveupdate/worker.h"

#include "app/host.h"
#include "app/profile.h"

#include <string>
#include <string_view>

namespace liveupdate {

// The profile value (section "Settings") naming another server's base URL, for a private
// mirror or a test server; empty or absent means the vendor's.
inline constexpr std::string_view kServerValue = "LiveUpdateServer";

// The server from the profile and the images root the application uses (app::ChooseImagesRoot).
LiveUpdateSettings SettingsFromProfile(app::Profile& profile);

// Before a run: a missing images folder is offered for creation ("Attention!", Yes/No); when it
// still does not exist the person is told the update cannot continue. True when it exists.
bool PrepareImagesFolder(app::Host& host, const std::string& imagesRoot);

} // namespace liveupdate
