// tessan3-cli scan, export, info and base-contents: the module list and one module's data.
#pragma once

#include "command.h"

namespace cli {

int ScanCommand(Context& context, const CommandArguments& arguments);
std::optional<std::string> CheckScanArguments(const std::string& command,
                                              const CommandArguments& arguments);
int ExportCommand(Context& context, const CommandArguments& arguments);
int InfoCommand(Context& context, const CommandArguments& arguments);
int BaseContentsCommand(Context& context, const CommandArguments& arguments);

} // namespace cli
