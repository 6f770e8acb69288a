// The firmware and boot-loader update commands of tessan3-cli, one module or every outdated one
// (in turn, or several at once in processes of their own), and the audit of a plant.
#pragma once

#include "command.h"

#include <optional>
#include <string>

namespace cli {

// What is wrong with the arguments of update-firmware or update-booter; nothing when they are
// right.
std::optional<std::string> CheckUpdateArguments(const std::string& command,
                                                const CommandArguments& arguments);

// Exit status 0 when every update was done, 1 otherwise.
int UpdateFirmwareCommand(Context& context, const CommandArguments& arguments);
int UpdateBooterCommand(Context& context, const CommandArguments& arguments);
// One line per module: what is outdated or in conflict. 1 when anything is.
int AuditCommand(Context& context, const CommandArguments& arguments);

} // namespace cli
