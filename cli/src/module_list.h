// The module list as the terminal shows it: the core's columns, cells and order, written as an
// aligned table, CSV with a header, or JSON; one module's information; and MODULE arguments
// resolved to a module of the list.
#pragma once

#include "app/net_device.h"

#include <memory>
#include <string>
#include <vector>

namespace cli {

using Devices = std::vector<app::CNetDevice*>;

// By module type, as the device list sorts at first; modules of one type keep scan order.
Devices SortedByModuleType(const std::vector<std::unique_ptr<app::CNetDevice>>& devices);

std::string TableText(const Devices& devices);
std::string CsvText(const Devices& devices);
std::string JsonText(const Devices& devices);
// Identity and addresses, then what the module information page shows.
std::string InfoText(const app::CNetDevice& device);

// "00:E0:62:11:22:33"
std::string MacText(const app::CNetDevice& device);

// Finds the module a MODULE argument names: an Ethernet address (00:E0:62:11:22:33,
// 00-E0-62-11-22-33 or 00E062112233), an IP address (in use or configured) or a module ID.
// Null with `error` saying why (unknown, or ambiguous with the candidates named).
app::CNetDevice* FindModule(const std::vector<std::unique_ptr<app::CNetDevice>>& devices,
                            const std::string& text, std::string& error);

} // namespace cli
