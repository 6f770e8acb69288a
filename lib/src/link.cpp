// Link layer: dispatch on the transport's kind and the wait for a link to become readable.
#include "link.h"

#include <poll.h>

#include <atomic>
#include <climits>

namespace nli {
namespace {

std::atomic<int32_t> socketLayerCount{0};

bool isSocketProtocol(uint16_t protocol) {
    return protocol == PROTOCOL_IPX || protocol == PROTOCOL_UDPIP;
}

// Kind and protocol check shared by every link operation; 0 when the device's link is usable.
int32_t checkLink(const NLIDevice* device) {
    if (!device || !device->transport) return NLIE_INVALID_DEVICE;
    const NLITransport* t = device->transport;
    if (t->kind == TRANSPORT_WINSOCK)
        return isSocketProtocol(t->protocol) ? 0 : NLIE_UNSUPPORTED_PROTOCOL;
    if (t->kind == TRANSPORT_SERIAL) return 0;
    return NLIE_UNSUPPORTED_TRANSPORT;
}

} // namespace

int32_t socketLayerUsers() {
    return socketLayerCount;
}
void socketLayerStart() {
    ++socketLayerCount;
}
void socketLayerStop() {
    int32_t users = socketLayerCount.load();
    while (users > 0 && !socketLayerCount.compare_exchange_weak(users, users - 1)) {
    }
}

int32_t linkOpen(NLITransport* transport, NLIDevice* device) {
    if (transport->kind == TRANSPORT_WINSOCK) {
        if (!isSocketProtocol(transport->protocol)) return NLIE_UNSUPPORTED_PROTOCOL;
        return socketOpen(transport, device);
    }
    if (transport->kind == TRANSPORT_SERIAL) return serialOpen(device);
    return NLIE_UNSUPPORTED_TRANSPORT;
}

int32_t linkClose(NLIDevice* device) {
    int32_t rc = checkLink(device);
    if (rc != 0) return rc;
    return device->transport->kind == TRANSPORT_WINSOCK ? socketClose(device) : serialClose(device);
}

int32_t linkSend(NLIDevice* device, const uint8_t* bytes, uint16_t length) {
    int32_t rc = checkLink(device);
    if (rc != 0) return rc;
    return device->transport->kind == TRANSPORT_WINSOCK ? socketSend(device, bytes, length)
                                                        : serialSend(device, bytes, length);
}

int32_t linkReceive(NLIDevice* device, uint8_t* buffer, uint16_t* length) {
    int32_t rc = checkLink(device);
    if (rc != 0) return rc;
    return device->transport->kind == TRANSPORT_WINSOCK ? socketReceive(device, buffer, length)
                                                        : serialReceive(device, buffer, length);
}

int linkDescriptor(const NLIDevice* device) {
    if (checkLink(device) != 0) return -1;
    if (device->transport->kind == TRANSPORT_SERIAL) return serialHandle(device);
    return device->socket == kNoSocket ? -1 : static_cast<int>(device->socket);
}

void linkWaitReadable(NLIDevice* device, uint32_t timeoutMs) {
    if (timeoutMs == 0) return;
    int ms = timeoutMs > INT_MAX ? INT_MAX : static_cast<int>(timeoutMs);
    pollfd p{};
    p.fd = linkDescriptor(device);
    p.events = POLLIN;
    // Without a descriptor this is a plain sleep, so a caller's loop never spins. A signal ends
    // the wait early; the caller measures its deadline on the clock and comes back.
    if (p.fd < 0)
        poll(nullptr, 0, ms);
    else
        poll(&p, 1, ms);
}

} // namespace nli
