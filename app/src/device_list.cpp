/*
 * Describes the device list's nine columns, builds each cell's text from a CNetDevice, and sorts
 * and filters rows by that text. CompareRows picks a comparison from the column's SortKind and
 * applies it to the cell texts, so sorting follows what is displayed. ListSortState remembers the
 * sort column and whether clicking it again flips the order. MatchesFilter searches several cell
 * texts, and ContextMenuFor picks a menu by module family.
 */
#include "app/device_list.h"

#include "app/module_text.h"
#include "app/module_types.h"

#include "nliwire/ethernet_address.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace app {

const std::array<ListColumn, kListColumnCount> kListColumns = {{
    {"Ethernet Address", 120, Alignment::Left, SortKind::EthernetAddress},
    {"F", 20, Alignment::Center, SortKind::Text},
    {"B", 20, Alignment::Center, SortKind::Text},
    {"C", 20, Alignment::Center, SortKind::Text},
    {"Module Type", 100, Alignment::Left, SortKind::ModelName},
    {"IP Address", 100, Alignment::Left, SortKind::IpAddress},
    {"ID", 50, Alignment::Left, SortKind::Integer},
    {"Name", 160, Alignment::Left, SortKind::Text},
    {"Description", 300, Alignment::Left, SortKind::Text},
}};

std::string CellText(const CNetDevice& d, int column) {
    switch (column) {
    case 0:
        return d.ethernetAddressText();
    case 1:
        // The F and B columns star a device whose firmware or booter is not current; column C
        // stars a conflict.
        return d.firmwareCurrent() ? "" : "*";
    case 2:
        return d.booterCurrent() ? "" : "*";
    case 3:
        return d.conflict() ? "*" : "";
    case 4:
        return d.modelName();
    case 5:
        return d.ipColumnText();
    case 6:
        return std::to_string(d.moduleId());
    case 7: // the module's own texts, in its code page
        return DecodeModuleText(d.name());
    case 8:
        return DecodeModuleText(d.description());
    default:
        return "";
    }
}

namespace {

int sign(long long v) {
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

// sscanf needs terminated text; cells are short.
std::string terminated(std::string_view s) {
    return std::string(s);
}

int compareEthernet(std::string_view a, std::string_view b) {
    // Text that is no address sorts as the all-zero address.
    const nli::EthernetAddress x = nli::ParseEthernetAddress(a).value_or(nli::EthernetAddress{});
    const nli::EthernetAddress y = nli::ParseEthernetAddress(b).value_or(nli::EthernetAddress{});
    return x < y ? -1 : x > y ? 1 : 0;
}

int compareIp(std::string_view a, std::string_view b) {
    auto octets = [](std::string_view s, int(&o)[4]) {
        if (!s.empty() && s.front() == '(') s = s.substr(1, s.size() >= 2 ? s.size() - 2 : 0);
        const std::string t = terminated(s);
        // Octets that sscanf cannot read stay 0, so empty or other text sorts as 0.0.0.0.
        std::sscanf(t.c_str(), "%3d.%3d.%3d.%3d", &o[0], &o[1], &o[2], &o[3]);
    };
    int x[4] = {}, y[4] = {};
    octets(a, x);
    octets(b, y);
    for (int k = 0; k < 4; ++k)
        if (x[k] != y[k]) return sign(static_cast<long long>(x[k]) - y[k]);
    return 0;
}

// Case-insensitive. When one text is a prefix of the other, the shorter comes first, so "abc"
// sorts before "ABCD".
int compareText(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t k = 0; k < n; ++k) {
        const int x = std::tolower(static_cast<unsigned char>(a[k]));
        const int y = std::tolower(static_cast<unsigned char>(b[k]));
        if (x != y) return sign(x - y);
    }
    return sign(static_cast<long long>(a.size()) - static_cast<long long>(b.size()));
}

// Case-sensitive byte order, used for model names.
int compareBytes(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    const int c = n ? std::memcmp(a.data(), b.data(), n) : 0; // memcmp compares unsigned bytes
    if (c != 0) return sign(c);
    return sign(static_cast<long long>(a.size()) - static_cast<long long>(b.size()));
}

int compareInteger(std::string_view a, std::string_view b) {
    const std::string sa = terminated(a), sb = terminated(b);
    // Text that is not a number reads as 0.
    return sign(std::strtoll(sa.c_str(), nullptr, 10) - std::strtoll(sb.c_str(), nullptr, 10));
}

} // namespace

int CompareCells(SortKind kind, std::string_view a, std::string_view b) {
    switch (kind) {
    case SortKind::EthernetAddress:
        return compareEthernet(a, b);
    case SortKind::Text:
        return compareText(a, b);
    case SortKind::ModelName:
        return compareBytes(a, b);
    case SortKind::IpAddress:
        return compareIp(a, b);
    case SortKind::Integer:
        return compareInteger(a, b);
    }
    return 0;
}

int CompareRows(const CNetDevice& a, const CNetDevice& b, int column) {
    // A column outside the table compares as equal, so it leaves the order unchanged.
    if (column < 0 || column >= kListColumnCount) return 0;
    return CompareCells(kListColumns[column].sortKind, CellText(a, column), CellText(b, column));
}

void ListSortState::Click(int column) {
    // Clicking the last clicked column again reverses its direction; any other column starts
    // ascending.
    SortBy(column, column == lastClicked_ ? !lastClickAscending_ : true);
}

void ListSortState::SortBy(int column, bool ascending) {
    column_ = column;
    ascending_ = ascending;
    lastClicked_ = column;
    lastClickAscending_ = ascending;
}

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string hexOnly(std::string_view s) {
    std::string out;
    for (char c : s)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

bool MatchesFilter(const CNetDevice& d, std::string_view filter) {
    const std::string f = lower(filter);
    if (f.empty()) return true;
    // First, a plain case-insensitive substring search over the name, model, IP text and Ethernet
    // address.
    for (const std::string& field :
         {DecodeModuleText(d.name()), d.modelName(), d.ipColumnText(), d.ethernetAddressText()})
        if (lower(field).find(f) != std::string::npos) return true;
    // "00:e0:62", "00-E0-62" and "00e062" all find "00 E0 62".
    const std::string hex = hexOnly(f);
    const auto separators =
        std::count_if(f.begin(), f.end(), [](char c) { return c == ':' || c == '-' || c == ' '; });
    // Example: "00-E0-62" lowers to "00-e0-62", keeps six hex digits and has two separators; 6 + 2
    // equals its 8 characters, so it is address-like. A filter with any other character, such as
    // "ab.c", is not.
    const bool addressLike = !hex.empty() && hex.size() + separators == f.size();
    return addressLike && hexOnly(d.ethernetAddressText()).find(hex) != std::string::npos;
}

uint32_t ContextMenuFor(uint8_t familyCode) {
    switch (familyCode) {
    case family::kNBX:
        return kNbxMenu;
    case family::kLCM:
        return kLcmMenu;
    case family::kXPLC:
    case family::kDVX:
    case family::kMTR:
    case family::kZT:
    case family::kFBS:
    case family::kFBSC:
        return kGeneralModuleMenu;
    // Families not listed get 0.
    default:
        return 0;
    }
}

} // namespace app
