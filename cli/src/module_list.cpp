#include "module_list.h"

#include "app/module_types.h"
#include "app/records.h"

#include "firmware/version.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace cli {

namespace {

bool modelLess(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

std::string flag(bool set) {
    return set ? "*" : "";
}

struct Row {
    std::string cells[9];
};

const char* const kHeaders[9] = {"Ethernet Address", "F",  "B",    "C",          "Module Type",
                                 "IP Address",       "ID", "Name", "Description"};

Row rowOf(const app::CNetDevice& d) {
    return {{d.ethernetAddressText(), flag(!d.firmwareCurrent), flag(!d.booterCurrent),
             flag(d.conflict), d.modelName, d.ipColumnText(), std::to_string(d.moduleId), d.name,
             d.description}};
}

std::string csvField(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string q = "\"";
    for (char c : s)
        q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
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
            if (c < 0x20) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", c);
                out += esc;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string boolText(bool b) {
    return b ? "true" : "false";
}

bool parseMac(std::string text, uint8_t mac[6]) {
    std::string hex;
    for (size_t k = 0; k < text.size(); ++k) {
        const char c = text[k];
        if (std::isxdigit(static_cast<unsigned char>(c)))
            hex += c;
        else if (c != ':' && c != '-' && c != ' ')
            return false;
    }
    if (hex.size() != 12) return false;
    const bool separated = text.size() == 17;
    if (!separated && text.size() != 12) return false;
    for (int i = 0; i < 6; ++i)
        mac[i] = static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    return true;
}

bool parseId(const std::string& text, uint32_t& id) {
    if (text.empty() || text.size() > 10 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const unsigned long long v = std::stoull(text);
    if (v > 0xFFFFFFFFull) return false;
    id = static_cast<uint32_t>(v);
    return true;
}

std::string describe(const app::CNetDevice& d) {
    return MacText(d) + " (" + d.modelName + ", IP " + app::IpText(d.inUseIp) + ", ID " +
           std::to_string(d.moduleId) + (d.name.empty() ? "" : ", \"" + d.name + "\"") + ")";
}

} // namespace

std::string MacText(const app::CNetDevice& d) {
    char text[24];
    const auto& e = d.ethernetAddress;
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", e[0], e[1], e[2], e[3], e[4],
                  e[5]);
    return text;
}

Devices SortedByModuleType(const std::vector<std::unique_ptr<app::CNetDevice>>& devices) {
    Devices sorted;
    for (const auto& d : devices)
        sorted.push_back(d.get());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](auto* a, auto* b) { return modelLess(a->modelName, b->modelName); });
    return sorted;
}

std::string TableText(const Devices& devices) {
    std::vector<Row> rows;
    Row header;
    for (int c = 0; c < 9; ++c)
        header.cells[c] = kHeaders[c];
    rows.push_back(header);
    for (const auto* d : devices)
        rows.push_back(rowOf(*d));
    size_t width[9] = {};
    for (const auto& r : rows)
        for (int c = 0; c < 9; ++c)
            width[c] = std::max(width[c], r.cells[c].size());
    std::string text;
    for (const auto& r : rows) {
        std::string line;
        for (int c = 0; c < 9; ++c) {
            line += r.cells[c];
            if (c < 8) line += std::string(width[c] - r.cells[c].size() + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        text += line + "\n";
    }
    return text;
}

std::string CsvText(const Devices& devices) {
    std::string text;
    for (int c = 0; c < 9; ++c)
        text += std::string(c ? "," : "") + kHeaders[c];
    text += "\n";
    for (const auto* d : devices) {
        const Row r = rowOf(*d);
        for (int c = 0; c < 9; ++c)
            text += std::string(c ? "," : "") + csvField(r.cells[c]);
        text += "\n";
    }
    return text;
}

std::string JsonText(const Devices& devices) {
    std::string text = "[";
    bool first = true;
    for (const auto* d : devices) {
        const std::string family(app::FamilyWord(d->family()));
        text += first ? "\n" : ",\n";
        first = false;
        text +=
            "  {\"ethernetAddress\": " + jsonString(MacText(*d)) +
            ", \"moduleType\": " + jsonString(d->modelName) +
            ", \"ipAddress\": " + jsonString(app::IpText(d->inUseIp)) +
            ", \"configuredIpAddress\": " + jsonString(app::IpText(d->ipAddress)) +
            ", \"obtainIpAutomatically\": " + boolText(d->obtainIpAutomatically) +
            ", \"moduleId\": " + std::to_string(d->moduleId) +
            ", \"name\": " + jsonString(d->name) +
            ", \"description\": " + jsonString(d->description) +
            ", \"family\": " + std::to_string(d->family()) +
            ", \"familyName\": " + jsonString(family) +
            ", \"platform\": " + std::to_string(d->platform()) +
            ", \"generation\": " + (d->secondGeneration() ? "2" : "1") +
            ", \"firmwareVersion\": " + jsonString(firmware::VersionText(d->firmwareVersion())) +
            ", \"bootLoaderVersion\": " +
            jsonString(firmware::VersionText(d->bootLoaderVersion())) +
            ", \"newerFirmware\": " + boolText(!d->firmwareCurrent) +
            ", \"newerBootLoader\": " + boolText(!d->booterCurrent) +
            ", \"conflict\": " + boolText(d->conflict) +
            ", \"read\": " + boolText(d->family() != app::family::kUnread) + "}";
    }
    return text + (first ? "]\n" : "\n]\n");
}

std::string InfoText(const app::CNetDevice& d) {
    auto line = [](const char* label, const std::string& value) {
        char head[32];
        std::snprintf(head, sizeof head, "%-18s", label);
        return std::string(head) + value + "\n";
    };
    std::string text;
    text += line("Ethernet address:", MacText(d));
    text += line("Module type:", d.modelName);
    text += line("Name:", d.name);
    text += line("Description:", d.description);
    text += line("Module ID:", std::to_string(d.moduleId));
    text += line("IP address:", d.ipColumnText() + (d.obtainIpAutomatically ? " (automatic)" : ""));
    text += line("Configured IP:", app::IpText(d.ipAddress));
    text += line("Subnet mask:",
                 app::IpText(d.subnetMask) + " (in use " + app::IpText(d.inUseSubnet) + ")");
    text +=
        line("Gateway:", app::IpText(d.gateway) + " (in use " + app::IpText(d.inUseGateway) + ")");
    text += line("Family:",
                 std::to_string(d.family()) + " " + std::string(app::FamilyWord(d.family())));
    text += line("Platform:", std::to_string(d.platform()));
    text += line("Generation:", d.secondGeneration() ? "2" : "1");
    text += line("Firmware Rev:", firmware::VersionText(d.firmwareVersion()) +
                                      (d.firmwareCurrent ? "" : " (a newer image is stored)"));
    text += line("Booter Rev:", firmware::VersionText(d.bootLoaderVersion()) +
                                    (d.booterCurrent ? "" : " (a newer image is stored)"));
    text += line("Switch Setting:", d.switchSetting);
    text += line("CPU Rev:", d.cpuRevisionText());
    text += line("PWB Rev:", d.pwbRevisionText());
    text += line("PLD Rev:", d.pldRevisionText());
    const char* counters[] = {
        "Missed Fr:", "TX Coll:", "Lost Pkts:", "Bad Pkts:", "Unknown:", "TX Errors:"};
    for (size_t k = 0; k < app::kEthernetCounters; ++k)
        text += line(counters[k], std::to_string(d.ethernetCounter(k)));
    text += line("Conflict:", d.conflict ? "yes (shares its ID or IP address)" : "no");
    return text;
}

const app::CNetDevice* FindModule(const std::vector<std::unique_ptr<app::CNetDevice>>& devices,
                                  const std::string& text, std::string& error) {
    std::vector<const app::CNetDevice*> matches;
    uint8_t mac[6];
    in_addr ip{};
    uint32_t id = 0;
    std::string kind;
    if (parseMac(text, mac)) {
        kind = "Ethernet address";
        for (const auto& d : devices)
            if (std::memcmp(d->ethernetAddress.data(), mac, 6) == 0) matches.push_back(d.get());
    } else if (inet_pton(AF_INET, text.c_str(), &ip) == 1) {
        kind = "IP address";
        app::Ip4 want;
        std::memcpy(want.data(), &ip, 4);
        for (const auto& d : devices)
            if (d->inUseIp == want || d->ipAddress == want) matches.push_back(d.get());
    } else if (parseId(text, id)) {
        kind = "module ID";
        for (const auto& d : devices)
            if (d->moduleId == id) matches.push_back(d.get());
    } else {
        error = "\"" + text +
                "\" is not an Ethernet address (00:E0:62:11:22:33, 00-E0-62-11-22-33 "
                "or 00E062112233), an IP address or a module ID";
        return nullptr;
    }
    if (matches.size() == 1) return matches[0];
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
