// The live update as a front end starts it: where it fetches from and stores to, read from the
// profile, and the check of the images folder before a run, asked through the Host. The live
// update itself (liveupdate/) knows neither the profile nor the person.
#pragma once

#include "liveupdate/worker.h"

#include <string>

namespace app {

class Host;
class Profile;

// The server the profile names (kLiveUpdateServerValue; empty or absent: the vendor's) and the
// images root the application uses (ChooseImagesRoot).
liveupdate::LiveUpdateSettings LiveUpdateSettingsFromProfile(Profile& profile);

// Before a run: a missing images folder is offered for creation ("Attention!", Yes/No); when it
// still does not exist the person is told the update cannot continue. True when it exists.
bool PrepareImagesFolder(Host& host, const std::string& imagesRoot);

} // namespace app
