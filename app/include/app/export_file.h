// The module list as a comma-separated file: one line per module in scan order, CR LF, no
// header and no quoting (a comma inside a name is written as it stands).
#pragma once

#include "app/net_device.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace app {

class CNetDB;

std::string ExportText(const std::vector<std::unique_ptr<CNetDevice>>& devices);

// Writes bytes to path (created or truncated); false when it cannot be written.
bool WriteFileBytes(const std::string& path, std::string_view bytes);

// The export command: asks for a file ("network.csv") and writes the list; a file that cannot
// be written gets "Error opening export file!". False when nothing was written.
bool ExportDeviceList(CNetDB& document);

inline constexpr std::string_view kExportFileName = "network.csv";

} // namespace app
