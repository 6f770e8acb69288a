// The commands of tessan3-cli in one table: the synopsis and summary the general help lists,
// the text of COMMAND --help, the flags that take a value, the positional arguments, the
// handler, and whether the modules are scanned first. A new command is one entry.
#pragma once

#include "command.h"

#include <cstddef>
#include <string>
#include <vector>

namespace cli {

struct CommandSpec {
    const char* name;
    const char* synopsis;                   // "scan [--format table|csv|json]"
    const char* summary;                    // the general help's words for it; may span lines
    const char* usage;                      // COMMAND --help
    std::vector<std::string> flags = {};    // the flags that take a value
    std::vector<std::string> switches = {}; // the flags that take none
    size_t positional = 0;                  // how many positional arguments it takes
    bool morePositional = false;            // positional is the least it takes
    CommandHandler run = nullptr;
    ArgumentCheck check = nullptr; // checks the arguments before the scan
    bool ownArguments = false;     // it reads its own flags: every argument is positional
    bool scans = true;             // false: it needs no modules, so no link is opened
};

const CommandSpec* FindCommand(const std::string& name);

// tessan3-cli --help: the synopsis, the commands of the table and the options.
std::string GeneralUsage();

// The command's arguments split and checked before the scan; an exit status when they are
// wrong (the message is printed).
std::optional<int> ReadCommandArguments(const CommandSpec& entry, const Options& options,
                                        CommandArguments& arguments);

} // namespace cli
