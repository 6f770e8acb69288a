// tessan3-cli test-cpu, restore-factory, reset-stats and peer-map: the window's module commands
// from a terminal, with the window's questions and messages.
#pragma once

#include "command.h"

namespace cli {

int PeerMapCommand(Context& context, const CommandArguments& arguments);
int TestCpuCommand(Context& context, const CommandArguments& arguments);
int RestoreFactoryCommand(Context& context, const CommandArguments& arguments);
int ResetStatsCommand(Context& context, const CommandArguments& arguments);
int BaseConfigCommand(Context& context, const CommandArguments& arguments);

} // namespace cli
