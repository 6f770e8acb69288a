// Modules' own addresses: the plant file's "address" key and the spread of a whole plant over
// loopback addresses, so that each module can be reached at its own address, as behind a router.
#include "keys.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <stdexcept>

namespace nlisim {

namespace {

constexpr uint32_t kLoopbackNet = 127;         // the first byte of every address we serve
constexpr uint32_t kLastLoopback = 0x7FFFFFFE; // 127.255.255.254

// An address ending in .0 or .255 is a network or broadcast address in a /24 plan; a spread
// plant leaves them out, as a real plant would.
bool usableHost(uint32_t address) {
    const uint32_t last = address & 0xFF;
    return last != 0 && last != 0xFF;
}

std::string addressText(uint32_t address) {
    in_addr a{};
    a.s_addr = htonl(address);
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

std::optional<uint16_t> portText(const std::string& text) {
    uint64_t port = 0;
    if (!parseInteger(text, 0xFFFF, port) || port == 0) return {};
    return static_cast<uint16_t>(port);
}

} // namespace

std::optional<Endpoint> parseModuleAddress(const std::string& text, std::string* why) {
    auto refused = [&](const std::string& reason) -> std::optional<Endpoint> {
        if (why) *why = reason;
        return std::nullopt;
    };
    const size_t colon = text.find(':');
    Endpoint ep{text.substr(0, colon), kModulePort};
    in_addr a{};
    if (inet_pton(AF_INET, ep.address.c_str(), &a) != 1)
        return refused("expected an address like \"127.0.2.5\" or \"127.0.2.5:28784\", got " +
                       shown(text));
    if (colon != std::string::npos) {
        std::optional<uint16_t> port = portText(text.substr(colon + 1));
        if (!port) return refused("expected a port 1..65535 after the ':', got " + shown(text));
        ep.port = *port;
    }
    if (ntohl(a.s_addr) >> 24 != kLoopbackNet)
        return refused(shown(ep.address) +
                       " is not a loopback address: only 127.0.0.0/8 is served, so that no "
                       "simulated module answers on a real network");
    return ep;
}

void Plant::spread(const std::string& first) {
    std::string why;
    std::optional<Endpoint> start = parseModuleAddress(first, &why);
    if (!start) throw std::runtime_error("spread: " + why);
    in_addr a{};
    inet_pton(AF_INET, start->address.c_str(), &a);
    uint32_t next = ntohl(a.s_addr);
    // Every address is found before any is given, so that a refused spread changes nothing.
    std::vector<Endpoint> spread;
    for (size_t i = 0; i < modules.size(); ++i) {
        while (next <= kLastLoopback && !usableHost(next))
            ++next;
        if (next > kLastLoopback)
            throw std::runtime_error("spread: " + std::to_string(modules.size()) +
                                     " modules from " + start->address +
                                     " run past 127.255.255.254");
        spread.push_back(Endpoint{addressText(next++), start->port});
    }
    for (size_t i = 0; i < modules.size(); ++i)
        modules[i].address = spread[i];
}

} // namespace nlisim
