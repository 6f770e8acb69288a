// tessan3-cli live-update: fetches the newest images from the download server into the image
// store, with the live update's status lines on the terminal.
#pragma once

#include "command.h"

namespace cli {

// --server: another server's base URL for this run. Returns the exit status: 0 done, 1 when
// the index was unreachable, a file failed, an index line was refused or the run was stopped,
// 2 when the server is not an http:// or https:// URL.
int LiveUpdateCommand(Context& context, const CommandArguments& arguments);

} // namespace cli
