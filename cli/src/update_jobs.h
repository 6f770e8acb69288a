// Several module updates at once, each in a tessan3-cli process of its own (the library keeps
// process-wide state, so one process is one download), with one progress line per module.
#pragma once

#include "nli.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

struct UpdateJob {
    std::string module;            // shown in progress lines, e.g. "00:E0:62:20:00:01"
    std::vector<std::string> args; // the child's arguments after the program name
    // Filled in when the job has ended:
    bool ok = false;    // exit status 0
    std::string result; // the child's "@result" line, or why it ended without one
    std::string output; // its messages, for the log after the progress block
};

// Runs the jobs, at most maxJobs at once, and waits for all of them. On a terminal the progress
// is one line per module redrawn in place and the messages follow at the end; otherwise every
// message and every phase change is one line on standard error, prefixed with the module.
void RunUpdateJobs(std::vector<UpdateJob>& jobs, int maxJobs);

// A module as discovery found it (its address, route and Ethernet address), as text for the
// hidden option --found: a job reads the module its parent found instead of scanning again.
std::string FoundModuleText(const NLIDevice& record);
std::optional<NLIDevice> ReadFoundModule(std::string_view text);

// The path of the running executable, for starting more of itself.
std::string SelfExecutable();

// Lines of the child protocol on standard error.
inline constexpr const char* kProgressPrefix = "@progress ";
inline constexpr const char* kResultPrefix = "@result ";

} // namespace cli
