// Where broadcasts and searches go and which device file a COM port opens: process-wide settings
// replaced from the environment or by the setters.
#include "link.h"

#include <arpa/inet.h>

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace nli {
namespace {

struct Destinations {
    bool set = false;
    std::vector<sockaddr_in> addresses; // 1 to NLI_MAX_BROADCASTS when set
};

// Read by every send while other threads may change them: one lock for all three.
std::mutex settingsLock;
Destinations fromEnvironment; // NLI_BROADCAST_ADDRESS as read at the last socket transport open
Destinations fromSetter;      // NLISetBroadcastAddress; wins over the environment
std::vector<AddressRange> searchRanges;

constexpr int kCommPorts = 8;
char commPaths[kCommPorts][PATH_MAX]; // NLISetCommPortPath; "" = not mapped

sockaddr_in limitedBroadcast() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(MODULE_PORT);
    a.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    return a;
}

// "a.b.c.d[:port]" separated by commas, with spaces around them allowed; one destination alone
// is taken exactly as it stands.
bool parseBroadcastList(const char* text, std::vector<sockaddr_in>& out) {
    std::vector<sockaddr_in> list;
    std::string_view rest = text;
    const bool several = rest.find(',') != std::string_view::npos;
    while (true) {
        const size_t comma = rest.find(',');
        std::string_view word = rest.substr(0, comma);
        while (several && !word.empty() && word.front() == ' ')
            word.remove_prefix(1);
        while (several && !word.empty() && word.back() == ' ')
            word.remove_suffix(1);
        sockaddr_in a{};
        if (list.size() == NLI_MAX_BROADCASTS || !parseBroadcastAddress(std::string(word), &a))
            return false;
        list.push_back(a);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    out = std::move(list);
    return true;
}

} // namespace

bool parseBroadcastAddress(const std::string& text, sockaddr_in* out) {
    const size_t colon = text.find(':');
    const std::string host = text.substr(0, colon);
    if (host.empty() || host.size() >= INET_ADDRSTRLEN) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(MODULE_PORT);
    if (inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) return false;
    if (colon != std::string::npos) {
        const std::string digits = text.substr(colon + 1);
        if (digits.empty() || digits.size() > 5) return false;
        uint32_t port = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return false;
            port = port * 10 + static_cast<uint32_t>(c - '0');
        }
        if (port == 0 || port > 65535) return false;
        a.sin_port = htons(static_cast<uint16_t>(port));
    }
    *out = a;
    return true;
}

bool loadBroadcastFromEnvironment() {
    const char* text = std::getenv("NLI_BROADCAST_ADDRESS");
    std::lock_guard<std::mutex> lock(settingsLock);
    if (!text || !*text) {
        fromEnvironment.set = false;
        return true;
    }
    std::vector<sockaddr_in> list;
    // Unreadable text matters only while the setter does not decide the destination anyway.
    if (!parseBroadcastList(text, list)) return fromSetter.set;
    fromEnvironment.set = true;
    fromEnvironment.addresses = std::move(list);
    return true;
}

std::vector<sockaddr_in> broadcastDestinations() {
    std::lock_guard<std::mutex> lock(settingsLock);
    if (fromSetter.set) return fromSetter.addresses;
    if (fromEnvironment.set) return fromEnvironment.addresses;
    return {limitedBroadcast()};
}

sockaddr_in broadcastDestination(uint8_t route) {
    std::lock_guard<std::mutex> lock(settingsLock);
    const Destinations* d = fromSetter.set        ? &fromSetter
                            : fromEnvironment.set ? &fromEnvironment
                                                  : nullptr;
    if (!d) return limitedBroadcast();
    // A list changed since the module was found: its first destination is the best guess.
    return route < d->addresses.size() ? d->addresses[route] : d->addresses.front();
}

std::vector<AddressRange> searchAddresses() {
    std::lock_guard<std::mutex> lock(settingsLock);
    return searchRanges;
}

const char* commPortPath(uint8_t port, char* scratch, size_t scratchSize) {
    if (port < 1 || port > kCommPorts) return nullptr;
    {
        std::lock_guard<std::mutex> lock(settingsLock);
        if (commPaths[port - 1][0]) {
            std::snprintf(scratch, scratchSize, "%s", commPaths[port - 1]);
            return scratch;
        }
    }
    char name[] = "NLI_COM0";
    name[7] = static_cast<char>('0' + port);
    const char* env = std::getenv(name);
    if (env && *env) return env;
    std::snprintf(scratch, scratchSize, "/dev/ttyS%d", port - 1);
    return scratch;
}

} // namespace nli

extern "C" {

NLI_API int32_t NLISetBroadcastAddress(const char* address) {
    using namespace nli;
    if (!address || !*address) {
        // Back to the environment as it reads now; text that is not an address keeps the value
        // taken when the transport was opened.
        {
            std::lock_guard<std::mutex> lock(settingsLock);
            fromSetter.set = false;
        }
        loadBroadcastFromEnvironment();
        return NLIE_SUCCESS;
    }
    std::vector<sockaddr_in> list;
    if (!parseBroadcastList(address, list)) return NLIE_INVALID_REQUEST;
    std::lock_guard<std::mutex> lock(settingsLock);
    fromSetter.set = true;
    fromSetter.addresses = std::move(list);
    return NLIE_SUCCESS;
}

NLI_API int32_t NLISetCommPortPath(uint8_t port, const char* path) {
    using namespace nli;
    if (port < 1 || port > kCommPorts) return NLIE_INVALID_REQUEST;
    std::lock_guard<std::mutex> lock(settingsLock);
    char* slot = commPaths[port - 1];
    if (!path || !*path) {
        slot[0] = '\0';
        return NLIE_SUCCESS;
    }
    size_t length = std::strlen(path);
    if (length >= PATH_MAX) return NLIE_INVALID_REQUEST;
    std::memcpy(slot, path, length + 1);
    return NLIE_SUCCESS;
}

NLI_API int32_t NLISetSearchAddresses(const char* ranges) {
    using namespace nli;
    std::vector<AddressRange> parsed;
    if (ranges && *ranges) {
        auto read = parseAddressRanges(ranges, nullptr);
        if (!read) return NLIE_INVALID_REQUEST;
        parsed = std::move(*read);
    }
    std::lock_guard<std::mutex> lock(settingsLock);
    searchRanges = std::move(parsed);
    return NLIE_SUCCESS;
}

} // extern "C"
