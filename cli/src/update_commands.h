// The firmware and boot-loader update commands of tessan3-cli, one module or every outdated one
// (in turn, or several at once in processes of their own), and the audit of a plant.
#pragma once

#include "app/net_db.h"

#include <optional>
#include <string>
#include <vector>

namespace cli {

extern const char* const kUpdateFirmwareUsage;
extern const char* const kUpdateBooterUsage;
extern const char* const kAuditUsage;

// What is wrong with the arguments of update-firmware or update-booter, checked before the
// scan; nothing when they are right.
std::optional<std::string> UpdateArgumentsError(const std::string& command,
                                                const std::vector<std::string>& arguments);

// The commands, after the scan. Exit status 0 when every update was done, 1 otherwise.
int UpdateFirmwareCommand(app::CNetDB& db, const std::vector<std::string>& arguments);
int UpdateBooterCommand(app::CNetDB& db, const std::vector<std::string>& arguments);
// One line per module: what is outdated or in conflict. 1 when anything is.
int AuditCommand(app::CNetDB& db);

} // namespace cli
