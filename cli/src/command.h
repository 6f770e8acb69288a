// What a command of tessan3-cli is handed: the document (scanned first when the command needs
// modules), the terminal, the parsed global options and the command's own arguments.
#pragma once

#include "options.h"
#include "terminal_host.h"

#include "app/net_db.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cli {

struct Context {
    app::CNetDB& db;
    TerminalHost& host;
    const Options& options;
};

// Positional arguments in order, and the flags the command knows with their values. A command
// that reads its own arguments gets them all as positional ones.
struct CommandArguments {
    std::vector<std::string> positional;
    std::map<std::string, std::string> flags;
};

// A message of a command on standard error: "tessan3-cli: text".
void Say(const std::string& text);
// The module a MODULE argument names, or null after saying why.
app::CNetDevice* FindNamedModule(Context& context, const std::string& text);

using CommandHandler = int (*)(Context& context, const CommandArguments& arguments);
// What is wrong with a command's arguments, checked before any module is looked for.
using ArgumentCheck = std::optional<std::string> (*)(const std::string& command,
                                                     const CommandArguments& arguments);

} // namespace cli
