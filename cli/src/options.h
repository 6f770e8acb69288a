// The global options of tessan3-cli: read from the command line (before or after the command),
// laid over the window's settings for this run, and handed on to the processes of a parallel
// update.
#pragma once

#include "app/profile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cli {

struct Options {
    std::optional<std::string> broadcast; // one or more destinations, separated by commas
    std::optional<std::string> search;    // address ranges, separated by commas
    std::optional<uint16_t> protocol;
    std::optional<int> com;
    std::optional<std::string> images;
    std::optional<std::string> journal;
    std::optional<bool> answer; // --yes, --no
    // Hidden: the modules a parent process found (update_jobs.h); no discovery then.
    std::vector<std::string> found;
    bool noSettings = false;
    bool help = false;
    bool version = false;
    std::string command;
    std::vector<std::string> arguments; // the command's own, in order
};

// What the general help says about the options and the settings.
extern const char* const kOptionsUsage;

// Says what is wrong and where to look on standard error; returns the usage exit status.
int UsageError(const std::string& message);

// Reads the command line; an exit status when it is wrong (the message is printed).
std::optional<int> ParseOptions(int argc, char** argv, Options& options);

// The profile of this run: the window's settings file (unless --no-settings; one that cannot be
// read is named on standard error and left aside), and the options over it.
void ReadProfile(const Options& options, app::MemoryProfile& profile);

// The options another process of this run is started with: link, broadcast destinations, search,
// images root and --no-settings, as this run was given them.
std::vector<std::string> InheritedArguments(const Options& options);

} // namespace cli
