// tessan3-cli: scan, list, export, inspect and update modules from a terminal, through the same
// core and the same settings as the desktop window. The commands are in command_table.cpp.
#include "tessan_version.h"

#include "command_table.h"
#include "exit_status.h"
#include "options.h"
#include "terminal_host.h"
#include "update_jobs.h"

#include "app/net_db.h"
#include "app/profile.h"

#include <cstdio>

namespace {

// --help without a command, or the command's own; nothing when no help was asked for.
std::optional<int> help(const cli::Options& options, const cli::CommandSpec* command) {
    if (!options.help) return std::nullopt;
    std::fputs(command ? command->usage : cli::GeneralUsage().c_str(), stdout);
    return cli::kExitDone;
}

int run(const cli::CommandSpec& command, const cli::Options& options,
        const cli::CommandArguments& arguments) {
    app::MemoryProfile profile;
    cli::ReadProfile(options, profile);
    cli::TerminalHost host(options.answer);
    app::CNetDB db(host, profile);
    db.journal().SetProgram("tessan3-cli");
    if (!options.found.empty()) {
        std::vector<NLIDevice> found;
        for (const std::string& text : options.found) {
            auto record = cli::ReadFoundModule(text);
            if (!record) return cli::UsageError("--found: \"" + text + "\" is not a found module");
            found.push_back(*record);
        }
        db.UseFoundModules(std::move(found));
    }
    if (command.scans && !db.Initialize()) return cli::kExitFailed;
    host.FinishProgress();
    cli::Context context{db, host, options};
    return command.run(context, arguments);
}

} // namespace

int main(int argc, char** argv) {
    cli::Options options;
    if (auto rc = cli::ParseOptions(argc, argv, options)) return *rc;
    if (options.version) {
        std::printf("tessan3-cli %s\n", TESSAN_VERSION);
        return cli::kExitDone;
    }
    if (options.command.empty()) {
        if (auto rc = help(options, nullptr)) return *rc;
        return cli::UsageError("no command given");
    }
    const cli::CommandSpec* command = cli::FindCommand(options.command);
    if (!command) return cli::UsageError("unknown command \"" + options.command + "\"");
    if (auto rc = help(options, command)) return *rc;
    cli::CommandArguments arguments;
    if (auto rc = cli::ReadCommandArguments(*command, options, arguments)) return *rc;
    return run(*command, options, arguments);
}
