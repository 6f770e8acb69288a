/*
 * Turns a CSV file of General Settings, one row per module keyed by its MAC address, into a plan
 * of edits for the modules a scan found, and then writes and describes those edits. PlanAssignment
 * works in four steps. It reads the header, then reads each row into an AssignmentRow with its
 * problems. It then checks the whole link as it would be after the writes for shared IP addresses
 * and module IDs. Last, it sorts every problem by the line it names. ApplyAssignment writes one
 * planned row; AssignmentChanges, AssignmentQuestion and AssignmentOutcome give the texts shown
 * around those writes.
 */
#include "app/address_assignment.h"

#include "app/field_checks.h"
#include "app/module_records.h"
#include "app/module_text.h"
#include "app/net_device.h"

#include "app/report_error.h"
#include "app/text_format.h"
#include "setup_items.h"

#include "nliwire/ethernet_address.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>

namespace app {

namespace {

// One record of CSV: fields split at the separator, "quoted" fields with "" for a quote and
// line breaks inside; false at the end of the text.
bool nextRecord(std::string_view& text, char separator, std::vector<std::string>& fields) {
    // Each call starts a fresh record; empty text means no more records, while a blank line still
    // gives one empty field.
    fields.clear();
    if (text.empty()) return false;
    std::string field;
    bool quoted = false, wasQuoted = false;
    size_t at = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (quoted) {
            if (c != '"')
                field += c;
            else if (at + 1 < text.size() && text[at + 1] == '"')
                field += '"', ++at;
            else
                quoted = false;
        } else if (c == '"' && field.empty() && !wasQuoted) {
            quoted = wasQuoted = true;
        } else if (c == separator) {
            fields.push_back(std::move(field));
            field.clear();
            wasQuoted = false;
        } else if (c == '\n') {
            break;
        } else if (c != '\r') {
            field += c;
        }
    }
    // The last field is always pushed, so "a,b" gives two fields.
    fields.push_back(std::move(field));
    // Drops the record and its '\n'; the min keeps this within the text when the last line has no
    // line break.
    text.remove_prefix(std::min(at + 1, text.size()));
    return true;
}

// Only spaces and tabs are trimmed; a cell of blanks becomes empty.
std::string trimmed(const std::string& s) {
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

std::string lineText(size_t line) {
    return "line " + std::to_string(line) + ": ";
}

// An empty cell reads as absent, so it leaves that setting as the module holds it.
struct Cells {
    std::map<std::string_view, std::string> byColumn;
    std::optional<std::string> get(std::string_view column) const {
        const auto it = byColumn.find(column);
        if (it == byColumn.end() || it->second.empty()) return std::nullopt;
        return it->second;
    }
};

// The row's edit, or its problems.
void readRow(size_t line, const Cells& cells, AssignmentRow& row,
             std::vector<std::string>& problems) {
    const std::string at = lineText(line);
    // An address that does not parse is listed as a problem and gives nothing, so the row still
    // reads its other columns.
    auto address = [&](std::string_view column) -> std::optional<Ip4> {
        const auto text = cells.get(column);
        if (!text) return std::nullopt;
        const auto ip = ParseIp(*text);
        if (!ip)
            problems.push_back(at + std::string(column) + " \"" + *text +
                               "\" is not an address (a.b.c.d)");
        return ip;
    };
    auto moduleText = [&](std::string_view column) -> std::optional<std::string> {
        const auto text = cells.get(column);
        if (!text) return std::nullopt;
        // The length limit is checked on the module bytes, not on the UTF-8 text of the cell.
        Checked<std::string> bytes = EncodeModuleText(*text);
        if (!bytes.ok()) {
            problems.push_back(at + std::string(column) + ": " + bytes.message);
            return std::nullopt;
        }
        if (bytes.value->size() > items::kMaxStringLength) {
            problems.push_back(at + std::string(column) + " is longer than " +
                               std::to_string(items::kMaxStringLength) + " characters");
            return std::nullopt;
        }
        return bytes.value;
    };
    row.edit.ipAddress = address("ip");
    row.edit.subnetMask = address("mask");
    // The all-ones mask is refused here, so ApplyAssignment never meets it.
    if (row.edit.subnetMask == Ip4{255, 255, 255, 255}) {
        problems.push_back(at + "mask: " + std::string(kAllOnesMaskText));
        row.edit.subnetMask.reset();
    }
    row.edit.gateway = address("gateway");
    if (const auto id = cells.get("id")) {
        const Checked<uint32_t> checked = CheckUnsigned(*id);
        if (checked.ok())
            row.edit.moduleId = *checked.value;
        else
            problems.push_back(at + "id \"" + *id + "\": " + checked.message);
    }
    row.edit.name = moduleText("name");
    row.edit.description = moduleText("description");
}

// What the module cannot take of the row.
void checkAgainstModule(const AssignmentRow& row, std::vector<std::string>& problems) {
    const CNetDevice& d = *row.device;
    const std::string at = lineText(row.line) + nli::EthernetAddressText(d.macAddress()) + " ";
    const GeneralSettings now = d.generalSettings();
    // Only an ID that differs from the module's own counts against a DIP-switch lock; restating
    // the current ID passes.
    if (row.edit.moduleId && *row.edit.moduleId != now.moduleId && d.moduleIdLocked())
        problems.push_back(at + "has its module ID set by its DIP switches");
    if (!d.secondGeneration() && row.edit.gateway)
        problems.push_back(at + "keeps no gateway (a first-generation module)");
}

} // namespace

AssignmentPlan PlanAssignment(std::string_view csv,
                              const std::vector<std::unique_ptr<CNetDevice>>& devices) {
    AssignmentPlan plan;
    if (csv.substr(0, 3) == "\xEF\xBB\xBF") csv.remove_prefix(3); // a spreadsheet's UTF-8 mark
    const std::string_view firstLine = csv.substr(0, csv.find('\n'));
    // The separator is ';' only when the first line has a ';' and no ','. For example "mac;ip"
    // uses ';', while "mac,ip;x" uses ','.
    const char separator = firstLine.find(',') == std::string_view::npos &&
                                   firstLine.find(';') != std::string_view::npos
                               ? ';'
                               : ',';
    std::vector<std::string> header;
    if (!nextRecord(csv, separator, header)) {
        plan.problems.push_back("the file is empty; it needs a header line with a \"mac\" column");
        return plan;
    }
    std::vector<std::string_view> columns;
    for (const std::string& h : header) {
        const std::string name = trimmed(h);
        const auto known = std::find(kAssignmentColumns.begin(), kAssignmentColumns.end(), name);
        // An unknown column is listed and left out of columns; rows are then never read, since the
        // plan returns at the header check.
        if (known == kAssignmentColumns.end()) {
            plan.problems.push_back(lineText(1) + "unknown column \"" + name +
                                    "\" (known: mac, ip, mask, gateway, id, name, description)");
            continue;
        }
        // A duplicate column is listed but still pushed, so it keeps its place in the column
        // order.
        if (std::find(columns.begin(), columns.end(), *known) != columns.end())
            plan.problems.push_back(lineText(1) + "column \"" + name + "\" appears twice");
        columns.push_back(*known);
    }
    if (std::find(columns.begin(), columns.end(), "mac") == columns.end())
        plan.problems.push_back(lineText(1) + "no \"mac\" column");
    // Rows are read only under a sound header; otherwise the plan holds the header's problems
    // alone.
    if (!plan.ok()) return plan;

    std::map<const CNetDevice*, size_t> rowOf; // the line that sets each module
    std::vector<std::string> fields;
    // Line counts records, not physical lines: a quoted cell with a line break makes every later
    // number one less than the file's line.
    for (size_t line = 2; nextRecord(csv, separator, fields); ++line) {
        if (std::all_of(fields.begin(), fields.end(),
                        [](const std::string& f) { return trimmed(f).empty(); }))
            continue;
        if (fields.size() != columns.size()) {
            plan.problems.push_back(lineText(line) + std::to_string(fields.size()) +
                                    " cells, the " + "header has " +
                                    std::to_string(columns.size()));
            continue;
        }
        Cells cells;
        // Name and description keep their blanks, since they are module text; every other cell is
        // trimmed.
        for (size_t k = 0; k < columns.size(); ++k)
            cells.byColumn[columns[k]] = columns[k] == "name" || columns[k] == "description"
                                             ? fields[k]
                                             : trimmed(fields[k]);
        AssignmentRow row;
        row.line = line;
        const std::string macText = cells.get("mac").value_or("");
        const auto mac = nli::ParseEthernetAddress(macText);
        if (!mac) {
            plan.problems.push_back(lineText(line) + "mac \"" + macText +
                                    "\" is not an Ethernet address");
        } else {
            // There is no break, so if two scanned modules share a MAC, the last one wins.
            for (const auto& d : devices)
                if (std::equal(mac->begin(), mac->end(), d->macAddress().begin()))
                    row.device = d.get();
            if (!row.device)
                plan.problems.push_back(lineText(line) + "no module " +
                                        nli::EthernetAddressText(*mac) + " answered the scan");
            else if (const auto first = rowOf.find(row.device); first != rowOf.end())
                plan.problems.push_back(lineText(line) + nli::EthernetAddressText(*mac) +
                                        " is already set on line " + std::to_string(first->second));
            else
                rowOf[row.device] = line;
        }
        // readRow runs even without a module, so the cell problems of a row with a bad or unknown
        // MAC are listed too.
        readRow(line, cells, row, plan.problems);
        if (row.device) checkAgainstModule(row, plan.problems);
        // On a second-generation module a configured address takes effect only when not obtained
        // automatically, so giving an IP turns automatic off.
        if (row.device && row.edit.ipAddress && row.device->secondGeneration())
            row.edit.obtainIpAutomatically = false; // an address given is an address configured
        plan.rows.push_back(std::move(row));
    }

    // The link as it will be: no two modules with one address or ID.
    struct Holder {
        const CNetDevice* device;
        size_t line; // 0: the file does not set it
    };
    std::map<Ip4, Holder> ips;
    std::map<uint32_t, Holder> ids;
    auto claim = [&](auto& table, const auto& key, Holder holder, const std::string& what) {
        const auto [it, fresh] = table.emplace(key, holder);
        if (fresh || it->second.device == holder.device) return;
        const Holder& other = it->second;
        if (!holder.line && !other.line) return; // a conflict the file does not make
        const Holder& named = holder.line ? holder : other;
        const Holder& against = holder.line ? other : holder;
        plan.problems.push_back(lineText(named.line) + what +
                                (against.line
                                     ? " is also given on line " + std::to_string(against.line)
                                     : " is kept by " +
                                           nli::EthernetAddressText(against.device->macAddress()) +
                                           ", which the file leaves as it is"));
    };
    std::map<const CNetDevice*, const AssignmentRow*> edits;
    for (const AssignmentRow& row : plan.rows)
        if (row.device) edits[row.device] = &row;
    for (const auto& d : devices) {
        const auto e = edits.find(d.get());
        const GeneralEdit* edit = e == edits.end() ? nullptr : &e->second->edit;
        const size_t line = e == edits.end() ? 0 : e->second->line;
        const GeneralSettings now = d->generalSettings();
        const bool setsIp = edit && edit->ipAddress, setsId = edit && edit->moduleId;
        const Ip4 ip = setsIp ? *edit->ipAddress : now.ipAddress;
        const uint32_t id = setsId ? *edit->moduleId : now.moduleId;
        if (ip != Ip4{} && ip != Ip4{255, 255, 255, 255})
            claim(ips, ip, {d.get(), setsIp ? line : 0}, "IP address " + IpText(ip));
        claim(ids, id, {d.get(), setsId ? line : 0}, "module ID " + std::to_string(id));
    }
    // Every problem here begins with "line N: ", so skipping five characters reads N. The stable
    // sort keeps the order of problems within one line.
    std::stable_sort(plan.problems.begin(), plan.problems.end(),
                     [](const std::string& a, const std::string& b) {
                         auto number = [](const std::string& s) {
                             return std::strtoul(s.c_str() + 5, nullptr, 10);
                         };
                         return number(a) < number(b);
                     });
    return plan;
}

int32_t ApplyAssignment(const AssignmentRow& row) {
    CNetDevice& d = *row.device;
    GeneralEdit edit = row.edit;
    // First-generation modules keep the mask in the common advanced settings. That record is read
    // and the mask applied there; the mask is then removed from the edit so ApplyGeneral does not
    // also take it. A refusal from ApplySubnetMask returns NLIE_INVALID_DATA.
    if (!d.secondGeneration() && edit.subnetMask) {
        if (const int32_t rc = d.ReadCommonAdvancedSettings(); Failed(rc)) return rc;
        // The all-ones mask is refused when the plan is made.
        if (d.ApplySubnetMask(*edit.subnetMask)) return NLIE_INVALID_DATA;
        edit.subnetMask.reset();
    }
    d.ApplyGeneral(edit);
    // The advanced settings are written before the general ones, and a failure there stops the row
    // before WriteGeneral.
    if (const int32_t rc = d.WriteCommonAdvancedSettings(); Failed(rc)) return rc;
    return d.WriteGeneral();
}

namespace {

// "old -> new" for a field the row sets, "" for one it leaves.
template <class T, class Text>
std::string change(const std::optional<T>& wanted, const T& now, Text text) {
    if (!wanted) return "";
    if (*wanted == now) return text(now);
    return text(now) + " -> " + text(*wanted);
}

} // namespace

// The texts come in the order ip, mask, gateway, id, name, description; the texts are decoded from
// module bytes and quoted.
std::array<std::string, 6> AssignmentChanges(const AssignmentRow& row) {
    const GeneralSettings now = row.device->generalSettings();
    const GeneralEdit& e = row.edit;
    auto ip = [](const Ip4& a) { return IpText(a); };
    auto number = [](uint32_t n) { return std::to_string(n); };
    auto text = [](const std::string& bytes) { return "\"" + DecodeModuleText(bytes) + "\""; };
    return {change(e.ipAddress, now.ipAddress, ip), change(e.subnetMask, now.subnetMask, ip),
            change(e.gateway, now.gateway, ip),     change(e.moduleId, now.moduleId, number),
            change(e.name, now.name, text),         change(e.description, now.description, text)};
}

std::string AssignmentQuestion(size_t modules) {
    // For example, 1 gives "Write these settings to 1 module?" and 3 gives "... to 3 modules?".
    return Format("Write these settings to %zu module%s?", modules, modules == 1 ? "" : "s");
}

std::string AssignmentOutcome(int32_t result) {
    // Success reads "written"; a failure reads "FAILED: " followed by the result's text.
    return Failed(result) ? "FAILED: " + WriteResultText(result) : "written";
}

} // namespace app
