// Address assignment from the engineering list: a CSV file with a header line, column "mac"
// required and any of "ip", "mask", "gateway", "id", "name", "description"; each row sets the
// module with that Ethernet address. The whole file is checked before anything is written: a
// bad value, a module not found, two rows giving one IP address or module ID, or an address or
// ID another module on the link keeps, refuse the file with every problem named by its line.
#pragma once

#include "app/settings_edits.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace app {

class CNetDevice;

struct AssignmentRow {
    size_t line = 0; // in the file, from 1 (the header)
    CNetDevice* device = nullptr;
    GeneralEdit edit; // what the row sets; the fields it leaves empty are not given
};

struct AssignmentPlan {
    std::vector<AssignmentRow> rows;
    std::vector<std::string> problems; // "line 4: ..."; the plan is refused when there are any
    bool ok() const { return problems.empty(); }
};

AssignmentPlan PlanAssignment(std::string_view csv,
                              const std::vector<std::unique_ptr<CNetDevice>>& devices);

// Writes one row as the General and Advanced dialogs would; 0 or the failure (reported).
int32_t ApplyAssignment(const AssignmentRow& row);

// The columns a file may have, in the order the plan is shown.
inline constexpr std::array<std::string_view, 7> kAssignmentColumns = {
    "mac", "ip", "mask", "gateway", "id", "name", "description"};

// The plan as every front end shows it: a row's line, its module, then one cell per setting.
inline constexpr std::array<std::string_view, 8> kAssignmentHeadings = {
    "Line", "Module", "IP address", "Mask", "Gateway", "ID", "Name", "Description"};
// A row's setting cells (IP address to Description): "old -> new" for what the row changes, the
// value for what it sets as it is, "" for what it leaves; texts decoded and in quotes.
std::array<std::string, 6> AssignmentChanges(const AssignmentRow& row);
// "Write these settings to N modules?"
std::string AssignmentQuestion(size_t modules);
// What became of a row: "written", or "FAILED: " and why.
std::string AssignmentOutcome(int32_t result);

} // namespace app
