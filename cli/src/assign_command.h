// tessan3-cli assign: addresses, IDs, names and descriptions from the engineering list (CSV),
// checked whole before anything is written.
#pragma once

#include "command.h"

namespace cli {

int AssignCommand(Context& context, const CommandArguments& arguments);

} // namespace cli
