// Discovery: one query to every broadcast destination and every search address at once, then
// every answer that arrives within the query time-out fills one device record, ready for
// NLIOpenDevice.
#include "link.h"

#include <arpa/inet.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <vector>

namespace nli {
namespace {

std::atomic<uint32_t> queryTimeoutMs{600};

constexpr uint16_t kAnswerRoom = 600;
constexpr uint16_t kWaitMs = 20;
constexpr uint16_t kMaxItemData = 512;
constexpr uint32_t kCaptureSize = 20;
// Magic, sequence, CRC, length, 0x55 0xAA and the Ethernet address; byte 17 (no IP address
// yet) is read only when the answer carries it.
constexpr uint16_t kShortestAnswer = 17;
constexpr uint16_t kIpNotSetOffset = 17;

constexpr uint8_t kSignature[2] = {0x55, 0xAA}; // after the header of every discovery answer

bool isAnswer(const uint8_t* p, uint16_t length) {
    return length >= kShortestAnswer && p[0] == kMagic[0] && p[1] == kMagic[1] &&
           (p[2] == kMagic[2] || p[2] == kAnnounceMagic2) &&
           std::memcmp(p + NLI_HEADER_LENGTH, kSignature, sizeof kSignature) == 0;
}

void fill(NLIDevice* record, const uint8_t* sender, const uint8_t* answer, uint16_t length,
          bool udp, uint8_t route) {
    // address[19] and ipNotSet form the one 20-byte address area.
    static_assert(offsetof(NLIDevice, ipNotSet) == sizeof(NLIDevice::address),
                  "ipNotSet follows the address");
    std::memcpy(reinterpret_cast<uint8_t*>(record), sender, kCaptureSize);
    if (udp) record->ipNotSet = length > kIpNotSetOffset && answer[kIpNotSetOffset] == 1 ? 1 : 0;
    std::memcpy(record->ethernetAddress, answer + 11, 6);
    record->route = route;
}

// One socket per path: a socket per broadcast destination (so that an answer tells which
// destination found its module) and one for the search, which sends to one address after another.
struct Probe {
    NLIDevice device{};
    uint8_t sender[kCaptureSize] = {};
};

int32_t openProbe(NLITransport* transport, uint16_t version, uint8_t route, Probe& probe) {
    std::memset(&probe.device, 0, sizeof probe.device);
    probe.device.route = route;
    int32_t rc = NLIOpenDevice(transport, &probe.device, version, kWaitMs, 0, 1);
    if (rc != NLIE_SUCCESS) return rc;
    probe.device.addressedHeader = 0;
    probe.device.headerLength = NLI_HEADER_LENGTH;
    probe.device.reserved0 = 0;
    probe.device.captureBuffer = probe.sender;
    probe.device.captureSize = kCaptureSize;
    return NLIE_SUCCESS;
}

// A burst of datagrams to a whole range can fill the socket's send room; it is waited for, not
// counted as a failure.
int32_t sendWaitingForRoom(NLIDevice* device, const uint8_t* packet, uint16_t length) {
    const int32_t wouldBlock = SocketErrorNumber(EWOULDBLOCK);
    for (int attempt = 0;; ++attempt) {
        const int32_t rc = linkSend(device, packet, length);
        if (rc != wouldBlock || attempt == 50) return rc;
        pollfd p{linkDescriptor(device), POLLOUT, 0};
        poll(&p, 1, 20);
    }
}

// The search's addresses, sent to one after another from the search probe.
int32_t sendToRanges(NLIDevice* device, const std::vector<AddressRange>& ranges,
                     const uint8_t* packet, uint16_t length) {
    for (const AddressRange& range : ranges) {
        for (uint64_t a = range.first; a <= range.last; ++a) {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(MODULE_PORT);
            to.sin_addr.s_addr = htonl(static_cast<uint32_t>(a));
            std::memcpy(device->address, &to, sizeof to);
            const int32_t rc = sendWaitingForRoom(device, packet, length);
            // An address the machine cannot reach is one module fewer, not a failed search.
            if (rc != NLIE_SUCCESS && rc != SocketErrorNumber(ENETUNREACH) &&
                rc != SocketErrorNumber(EHOSTUNREACH) && rc != SocketErrorNumber(EACCES))
                return rc;
        }
    }
    return NLIE_SUCCESS;
}

int32_t query(NLITransport* transport, NLIDevice* devices, uint16_t* count, uint16_t version,
              uint8_t* request, uint32_t requestLength) {
    if (!transport) return NLIE_NULL_TRANSPORT;
    if (!count) return NLIE_INVALID_REQUEST;
    const uint16_t capacity = *count;
    if (capacity > 0 && !devices) return NLIE_INVALID_REQUEST;
    const bool udp = transport->protocol == PROTOCOL_UDPIP;

    // IPX has one broadcast and no search.
    const size_t destinations = udp ? broadcastDestinations().size() : 1;
    const std::vector<AddressRange> ranges = udp ? searchAddresses() : std::vector<AddressRange>{};
    std::vector<Probe> probes(destinations + (ranges.empty() ? 0 : 1));
    auto closeAll = [&] {
        for (Probe& p : probes) {
            p.device.captureBuffer = nullptr;
            p.device.captureSize = 0;
            NLICloseDevice(&p.device); // releases whatever a failed open left behind
        }
    };
    for (size_t i = 0; i < probes.size(); ++i) {
        const uint8_t route = i < destinations ? static_cast<uint8_t>(i) : NLI_ROUTE_DIRECT;
        if (int32_t rc = openProbe(transport, version, route, probes[i]); rc != NLIE_SUCCESS) {
            closeAll();
            return rc;
        }
    }
    // Over several paths a module may answer more than once; it is listed once, by its
    // Ethernet address, and reached directly when one of its answers came that way. Over one
    // path every answer is listed, as it came.
    const bool oneListing = probes.size() > 1;

    const uint16_t sequence = takeSequence();
    int32_t rc = sendOnEach(&probes[0].device, request, requestLength, sequence,
                            [&](const uint8_t* packet, uint16_t length) {
                                for (Probe& p : probes) {
                                    p.device.lastSequence = sequence;
                                    const int32_t sent =
                                        p.device.route == NLI_ROUTE_DIRECT
                                            ? sendToRanges(&p.device, ranges, packet, length)
                                            : sendWaitingForRoom(&p.device, packet, length);
                                    if (sent != NLIE_SUCCESS) return sent;
                                }
                                return int32_t{NLIE_SUCCESS};
                            });
    if (rc != NLIE_SUCCESS) {
        closeAll();
        return rc;
    }

    const uint32_t start = clockMs();
    const uint32_t timeout = queryTimeoutMs.load();
    uint32_t found = 0;
    uint32_t listed = 0; // records filled
    int32_t result = NLIE_SUCCESS;
    std::vector<pollfd> waits(probes.size());
    uint8_t answer[kAnswerRoom];
    for (;;) {
        for (Probe& p : probes) {
            for (;;) {
                std::memset(p.sender, 0, sizeof p.sender);
                uint16_t length = sizeof answer;
                rc = GetResponse(&p.device, answer, &length, 0, 0, 1);
                if (rc == NLIE_NO_RESPONSE) break;
                if (rc == kWsaMessageTooLong) {
                    // One datagram too large for any answer, stray or hostile, is dropped like
                    // any other foreign packet: it must not hide the modules that answer.
                    ++p.device.unsolicitedCount;
                    continue;
                }
                if (rc != NLIE_SUCCESS) {
                    closeAll();
                    return rc; // the count is not written
                }
                if (!isAnswer(answer, length)) continue;
                if (oneListing) {
                    NLIDevice* same = nullptr;
                    for (uint32_t i = 0; i < listed && !same; ++i)
                        if (std::memcmp(devices[i].ethernetAddress, answer + 11, 6) == 0)
                            same = &devices[i];
                    if (same) {
                        if (p.device.route == NLI_ROUTE_DIRECT && same->route != NLI_ROUTE_DIRECT)
                            fill(same, p.sender, answer, length, udp, p.device.route);
                        continue;
                    }
                }
                if (found < capacity) {
                    fill(&devices[found], p.sender, answer, length, udp, p.device.route);
                    ++listed;
                } else {
                    result = NLIE_BUFFER_TOO_SMALL;
                }
                if (found < 0xFFFF) ++found;
            }
        }
        const uint32_t elapsed = clockMs() - start;
        if (elapsed >= timeout) break;
        for (size_t i = 0; i < probes.size(); ++i)
            waits[i] = {linkDescriptor(&probes[i].device), POLLIN, 0};
        // A signal ends the wait early; the deadline is measured on the clock.
        poll(waits.data(), waits.size(),
             static_cast<int>(std::min<uint32_t>(timeout - elapsed, INT_MAX)));
    }
    closeAll();
    *count = static_cast<uint16_t>(found);
    return result;
}

} // namespace
} // namespace nli

extern "C" {

NLI_API int32_t NLIQueryDevices(NLITransport* transport, NLIDevice* devices, uint16_t* count,
                                uint16_t version) {
    using namespace nli;
    if (!transport) return NLIE_NULL_TRANSPORT;
    if (transport->protocol == PROTOCOL_SERIAL) {
        // A serial link has exactly one module, which the caller opens directly.
        if (!count) return NLIE_INVALID_REQUEST;
        *count = 0;
        return NLIE_SUCCESS;
    }
    uint8_t request[NLI_HEADER_LENGTH + 1] = {};
    request[NLI_HEADER_LENGTH] = 0x05;
    return query(transport, devices, count, version, request, sizeof request);
}

NLI_API int32_t NLIQueryDeviceData(NLITransport* transport, NLIDevice* devices, uint16_t* count,
                                   uint16_t version, uint16_t item, const void* data,
                                   uint16_t length) {
    using namespace nli;
    if (length > kMaxItemData) length = kMaxItemData;
    if (length > 0 && !data) return NLIE_INVALID_REQUEST;
    uint8_t request[NLI_HEADER_LENGTH + 6 + kMaxItemData] = {};
    uint8_t* payload = request + NLI_HEADER_LENGTH;
    payload[0] = 0x09;
    payload[1] = 0x00;
    putU16(payload + 2, item);
    putU16(payload + 4, length);
    if (length > 0) std::memcpy(payload + 6, data, length);
    return query(transport, devices, count, version, request, NLI_HEADER_LENGTH + 6u + length);
}

NLI_API uint32_t NLISetQueryTimeout(uint32_t timeoutMs) {
    return nli::queryTimeoutMs.exchange(timeoutMs);
}

NLI_API uint32_t NLIGetQueryTimeout(void) {
    return nli::queryTimeoutMs;
}

} // extern "C"
