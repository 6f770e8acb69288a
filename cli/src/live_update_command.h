// tessan3-cli live-update: fetches the newest images from the download server into the image
// store, with the live update's status lines on the terminal.
#pragma once

#include "app/host.h"
#include "app/profile.h"

#include <optional>
#include <string>

namespace cli {

extern const char* const kLiveUpdateUsage;

// server: the --server base URL, if given. Returns the exit status: 0 done, 1 when the index
// was unreachable, a file failed, an index line was refused or the run was stopped, 2 when the
// server is not an http:// or https:// URL.
int LiveUpdateCommand(app::Host& host, app::Profile& profile,
                      const std::optional<std::string>& server);

} // namespace cli
