/*
 * Lists and checks the choices for reaching modules: the IPv4 broadcast addresses of local
 * interfaces, broadcast destination lists, search address ranges and serial device paths. Checks
 * return either a yes or no, or a problem text.
 */
#include "app/link_choices.h"

#include "nli.h"
#include "nliwire/address_range.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <charconv>
#include <filesystem>

namespace app {

namespace {

// The caller guarantees an AF_INET address; its sin_addr is printed in dotted form.
std::string addressText(const sockaddr* a) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a)->sin_addr, text, sizeof text);
    return text;
}

} // namespace

std::vector<InterfaceBroadcast> InterfaceBroadcasts() {
    std::vector<InterfaceBroadcast> found;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return found;
    // Keeps only IPv4 interfaces that are up, flagged for broadcast and that have a broadcast
    // address.
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        if (!(i->ifa_flags & IFF_UP) || !(i->ifa_flags & IFF_BROADCAST) || !i->ifa_broadaddr)
            continue;
        found.push_back({i->ifa_name, addressText(i->ifa_addr), addressText(i->ifa_broadaddr)});
    }
    freeifaddrs(list);
    return found;
}

namespace {

// One destination alone is taken as it stands; in a list, spaces around the commas are allowed.
bool isOneDestination(std::string_view text, bool inList) {
    while (inList && !text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (inList && !text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    const size_t colon = text.find(':');
    const std::string host(text.substr(0, colon));
    in_addr a{};
    if (inet_pton(AF_INET, host.c_str(), &a) != 1) return false;
    if (colon == std::string_view::npos) return true;
    const std::string_view port = text.substr(colon + 1);
    unsigned value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    return error == std::errc() && end == port.data() + port.size() && value >= 1 && value <= 65535;
}

} // namespace

bool IsBroadcastDestination(std::string_view text) {
    // Empty text is accepted.
    if (text.empty()) return true;
    const bool list = text.find(',') != std::string_view::npos;
    for (int n = 1;; ++n) {
        const size_t comma = text.find(',');
        // At most NLI_MAX_BROADCASTS destinations are allowed. A trailing comma adds an empty
        // destination, which fails.
        if (n > NLI_MAX_BROADCASTS || !isOneDestination(text.substr(0, comma), list)) return false;
        if (comma == std::string_view::npos) return true;
        text.remove_prefix(comma + 1);
    }
}

std::optional<std::string> SearchRangesProblem(std::string_view text) {
    std::string problem;
    // No value means the ranges parsed; otherwise the parser's problem text is returned.
    if (nli::parseAddressRanges(text, &problem)) return std::nullopt;
    return problem;
}

// Splits at the characters isSeparator names. Consecutive separators produce no empty words, and
// the final word is taken when at reaches the end.
std::vector<std::string> SearchRangeWords(std::string_view text) {
    std::vector<std::string> words;
    size_t start = 0;
    for (size_t at = 0; at <= text.size(); ++at) {
        if (at < text.size() && !nli::range_detail::isSeparator(text[at])) continue;
        if (at > start) words.emplace_back(text.substr(start, at - start));
        start = at + 1;
    }
    return words;
}

// Lists /dev entries named ttyUSB*, ttyACM* or ttyS0 to ttyS7 as full paths. An unreadable /dev
// gives an empty list.
std::vector<std::string> SerialDeviceCandidates() {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
        const std::string name = entry.path().filename().string();
        const bool usb = name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0;
        const bool builtIn =
            name.size() == 5 && name.rfind("ttyS", 0) == 0 && name[4] >= '0' && name[4] <= '7';
        if (usb || builtIn) found.push_back(entry.path().string());
    }
    // The sort is by text, so /dev/ttyUSB10 comes before /dev/ttyUSB2.
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace app
