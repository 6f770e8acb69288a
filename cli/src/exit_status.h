// The exit status of tessan3-cli, one meaning for every command.
#pragma once

namespace cli {

inline constexpr int kExitDone = 0;
// The module operation failed (for audit and live-update: something is outdated, in conflict
// or could not be fetched).
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2; // the command line is wrong

} // namespace cli
