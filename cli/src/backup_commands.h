// tessan3-cli get, set, backup, diff, restore, clone and journal: a module's settings shown, kept
// in a file, compared with the module, written back onto it or onto others, and every write on
// record.
#pragma once

#include "command.h"

namespace cli {

int GetCommand(Context& context, const CommandArguments& arguments);
// --format text|json, for get, set and restore.
std::optional<std::string> CheckTextOrJson(const std::string& command,
                                           const CommandArguments& arguments);
int SetCommand(Context& context, const CommandArguments& arguments);
// set --help: the usage with every key (made once).
const char* SetUsage();
int BackupCommand(Context& context, const CommandArguments& arguments);
int DiffCommand(Context& context, const CommandArguments& arguments);
int RestoreCommand(Context& context, const CommandArguments& arguments);
int CloneCommand(Context& context, const CommandArguments& arguments);
int JournalCommand(Context& context, const CommandArguments& arguments);
std::optional<std::string> CheckBackupArguments(const std::string& command,
                                                const CommandArguments& arguments);
std::optional<std::string> CheckCloneArguments(const std::string& command,
                                               const CommandArguments& arguments);
std::optional<std::string> CheckJournalArguments(const std::string& command,
                                                 const CommandArguments& arguments);

} // namespace cli
