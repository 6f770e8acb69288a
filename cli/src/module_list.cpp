/*
 * Renders the module list for the terminal as an aligned table, as CSV with a header row, or as a
 * JSON array, and renders one module as a block of label and value pairs. All three list formats
 * use the core's list columns and cell texts. SortedByModuleType collects borrowed pointers from
 * the owning vector, and the renderers and FindModule take them. Those pointers stay valid only
 * while that vector keeps its devices. FindModule resolves a MODULE argument by trying an Ethernet
 * address, then an IPv4 address, then a decimal module ID, and puts any miss or ambiguity into its
 * error text.
 */
#include "module_list.h"

#include "text_table.h"

#include "app/device_list.h"
#include "app/module_text.h"
#include "app/module_types.h"
#include "app/records.h"
#include "app/settings_pages.h"
#include "app/text_format.h"

#include "firmware/version.h"
#include "nliwire/ethernet_address.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>

namespace cli {

namespace {

constexpr size_t kTableGap = 2;     // blanks between the list's columns
constexpr size_t kInfoGap = 1;      // between a label and its value
constexpr size_t kMaxIdDigits = 10; // a module ID is 32 bits
// Appended to a version text when the module reports that the stored image is not the current one.
constexpr const char* kNewerStored = " (a newer image is stored)";

// The header row, one caption per entry of app::kListColumns; cells() walks the same column
// indices, so the table and CSV columns line up only while both cover the same columns in the same
// order.
TextRow captions() {
    TextRow row;
    for (const app::ListColumn& column : app::kListColumns)
        row.emplace_back(column.caption);
    return row;
}

TextRow cells(const app::CNetDevice& d) {
    TextRow row;
    for (int c = 0; c < app::kListColumnCount; ++c)
        row.push_back(app::CellText(d, c));
    return row;
}

// A field is quoted only when it holds a comma, quote, CR or LF, and inner quotes are doubled, so
// say "hi" becomes "say ""hi""" wrapped in one more pair of quotes; plain fields pass unchanged.
std::string csvField(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string q = "\"";
    for (char c : s)
        q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

// Fields are joined with commas and the line ends with a bare LF.
std::string csvLine(const TextRow& row) {
    std::string line;
    for (size_t c = 0; c < row.size(); ++c)
        line += (c ? "," : "") + csvField(row[c]);
    return line + "\n";
}

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c < 0x20 ? app::Format("\\u%04x", c) : std::string(1, static_cast<char>(c));
        }
    }
    return out + "\"";
}

std::string boolText(bool b) {
    return b ? "true" : "false";
}

// One object per module, indented two spaces, with no trailing comma or newline; JsonText adds
// those. newerFirmware and newerBootLoader are the negation of the current flags, and read is
// false only for the unread family.
std::string jsonObject(const app::CNetDevice& d) {
    const app::GeneralSettings g = d.generalSettings();
    return "  {\"ethernetAddress\": " + jsonString(MacText(d)) +
           ", \"moduleType\": " + jsonString(d.modelName()) +
           ", \"ipAddress\": " + jsonString(app::IpText(g.inUseIp)) +
           ", \"configuredIpAddress\": " + jsonString(app::IpText(g.ipAddress)) +
           ", \"obtainIpAutomatically\": " + boolText(g.obtainIpAutomatically) +
           ", \"moduleId\": " + std::to_string(g.moduleId) +
           ", \"name\": " + jsonString(app::DecodeModuleText(g.name)) +
           ", \"description\": " + jsonString(app::DecodeModuleText(g.description)) +
           ", \"family\": " + std::to_string(d.family()) +
           ", \"familyName\": " + jsonString(std::string(app::FamilyWord(d.family()))) +
           ", \"platform\": " + std::to_string(d.platform()) +
           ", \"generation\": " + (d.secondGeneration() ? "2" : "1") +
           ", \"firmwareVersion\": " + jsonString(firmware::VersionText(d.firmwareVersion())) +
           ", \"bootLoaderVersion\": " + jsonString(firmware::VersionText(d.bootLoaderVersion())) +
           ", \"newerFirmware\": " + boolText(!d.firmwareCurrent()) +
           ", \"newerBootLoader\": " + boolText(!d.booterCurrent()) +
           ", \"conflict\": " + boolText(d.conflict()) +
           ", \"read\": " + boolText(d.family() != app::family::kUnread) + "}";
}

// The address rows show the configured value and the one in use side by side, so a module that
// took an automatic address shows both.
std::vector<TextRow> identityRows(const app::CNetDevice& d) {
    using app::IpText;
    const app::GeneralSettings g = d.generalSettings();
    return {
        {"Ethernet address:", MacText(d)},
        {"Module type:", d.modelName()},
        {"Name:", app::DecodeModuleText(g.name)},
        {"Description:", app::DecodeModuleText(g.description)},
        {"Module ID:", std::to_string(g.moduleId)},
        {"IP address:", d.ipColumnText() + (g.obtainIpAutomatically ? " (automatic)" : "")},
        {"Configured IP:", IpText(g.ipAddress)},
        {"Subnet mask:", IpText(g.subnetMask) + " (in use " + IpText(g.inUseSubnet) + ")"},
        {"Gateway:", IpText(g.gateway) + " (in use " + IpText(g.inUseGateway) + ")"},
        {"Family:", std::to_string(d.family()) + " " + std::string(app::FamilyWord(d.family()))},
        {"Platform:", std::to_string(d.platform())},
        {"Generation:", d.secondGeneration() ? "2" : "1"},
    };
}

// The information page's fields, the versions with a note when the store has a newer image.
std::vector<TextRow> infoPageRows(const app::CNetDevice& d) {
    // Entries 0 and 1 get the note according to firmwareCurrent and booterCurrent, so they must
    // stay the firmware and boot loader fields of the information page.
    std::array<std::string, app::kInfoFieldCount> texts = app::InfoFieldTexts(&d);
    if (!d.firmwareCurrent()) texts[0] += kNewerStored;
    if (!d.booterCurrent()) texts[1] += kNewerStored;
    std::vector<TextRow> rows;
    for (size_t k = 0; k < app::kInfoFieldCount; ++k)
        rows.push_back({std::string(app::kInfoFieldLabels[k]), texts[k]});
    return rows;
}

// Only 1 to 10 ASCII digits are accepted, so stoull never meets a sign, spaces or non-digits. Ten
// digits can still exceed 32 bits: "4294967296" is rejected by the range check, while "007" gives
// 7.
std::optional<uint32_t> moduleId(const std::string& text) {
    if (text.empty() || text.size() > kMaxIdDigits ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const unsigned long long v = std::stoull(text);
    if (v > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<uint32_t>(v);
}

// One line per candidate in FindModule's error; the name is added in quotes only when it is not
// empty.
std::string describe(const app::CNetDevice& d) {
    const app::GeneralSettings g = d.generalSettings();
    return MacText(d) + " (" + d.modelName() + ", IP " + app::IpText(g.inUseIp) + ", ID " +
           std::to_string(g.moduleId) + (g.name.empty() ? "" : ", \"" + g.name + "\"") + ")";
}

// The modules the text names, and what kind of name it is; no kind when it is none.
std::string matching(const std::vector<std::unique_ptr<app::CNetDevice>>& devices,
                     const std::string& text, Devices& matches) {
    // Appends every device the predicate accepts, in the order of devices.
    auto collect = [&](auto named) {
        for (const auto& d : devices)
            if (named(*d)) matches.push_back(d.get());
    };
    in_addr ip{};
    // The first kind that parses decides and the later kinds are not tried, even when that kind
    // matches no module.
    if (const auto mac = nli::ParseEthernetAddress(text)) {
        collect([&](const app::CNetDevice& d) { return d.macAddress() == *mac; });
        return "Ethernet address";
    }
    // inet_pton returns 1 only for a full dotted IPv4 address; its bytes are copied as it stored
    // them, in network order.
    if (inet_pton(AF_INET, text.c_str(), &ip) == 1) {
        app::Ip4 want;
        std::memcpy(want.data(), &ip, want.size());
        collect([&](const app::CNetDevice& d) {
            const app::GeneralSettings g = d.generalSettings();
            // A module matches by either its in-use or its configured address, so one text can
            // match a module that has since taken another address.
            return g.inUseIp == want || g.ipAddress == want;
        });
        return "IP address";
    }
    if (const auto id = moduleId(text)) {
        collect([&](const app::CNetDevice& d) { return d.moduleId() == *id; });
        return "module ID";
    }
    // An empty kind tells FindModule that the text is none of the three forms; matches is left
    // untouched then.
    return {};
}

} // namespace

std::string MacText(const app::CNetDevice& d) {
    return nli::EthernetAddressText(d.macAddress());
}

// stable_sort keeps the scan order among modules of one type; the result borrows pointers and owns
// nothing.
Devices SortedByModuleType(const std::vector<std::unique_ptr<app::CNetDevice>>& devices) {
    Devices sorted;
    for (const auto& d : devices)
        sorted.push_back(d.get());
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) {
        return app::CompareRows(*a, *b, app::kModuleTypeColumn) < 0;
    });
    return sorted;
}

// The caption row comes first so that AlignedText sizes each column to its widest cell, header
// included.
std::string TableText(const Devices& devices) {
    std::vector<TextRow> rows{captions()};
    for (const auto* d : devices)
        rows.push_back(cells(*d));
    return AlignedText(rows, kTableGap);
}

std::string CsvText(const Devices& devices) {
    std::string text = csvLine(captions());
    for (const auto* d : devices)
        text += csvLine(cells(*d));
    return text;
}

// Each object goes on its own line after "[", separated by ",\n"; two modules give
// "[\n{...},\n{...}\n]\n" and none gives "[]\n".
std::string JsonText(const Devices& devices) {
    std::string text = "[";
    for (size_t k = 0; k < devices.size(); ++k)
        text += (k == 0 ? "\n" : ",\n") + jsonObject(*devices[k]);
    return text + (devices.empty() ? "]\n" : "\n]\n");
}

// Identity rows, then the information page rows, then the conflict row, aligned in a single pass
// so that all labels share one width.
std::string InfoText(const app::CNetDevice& d) {
    std::vector<TextRow> rows = identityRows(d);
    const std::vector<TextRow> page = infoPageRows(d);
    rows.insert(rows.end(), page.begin(), page.end());
    rows.push_back({"Conflict:", d.conflict() ? "yes (shares its ID or IP address)" : "no"});
    return AlignedText(rows, kInfoGap);
}

app::CNetDevice* FindModule(const std::vector<std::unique_ptr<app::CNetDevice>>& devices,
                            const std::string& text, std::string& error) {
    Devices matches;
    const std::string kind = matching(devices, text, matches);
    // The text parsed as no kind, so the error shows the accepted forms.
    if (kind.empty()) {
        error = "\"" + text +
                "\" is not an Ethernet address (00:E0:62:11:22:33, 00-E0-62-11-22-33 "
                "or 00E062112233), an IP address or a module ID";
        return nullptr;
    }
    if (matches.size() == 1) return matches[0];
    // No match: every known module is listed so the user can pick one, or "none" when the scan
    // found nothing.
    if (matches.empty()) {
        error = "no module has the " + kind + " " + text + "; the modules found are:";
        if (devices.empty()) error += " none";
        for (const auto& d : devices)
            error += "\n  " + describe(*d);
    } else {
        error = std::to_string(matches.size()) + " modules have the " + kind + " " + text +
                "; name one by its Ethernet address:";
        for (const auto* d : matches)
            error += "\n  " + describe(*d);
    }
    return nullptr;
}

} // namespace cli
