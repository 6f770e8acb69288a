// Internal interfaces shared by the library's source files. Nothing here is exported.
#pragma once

#include "nli.h"
#include "nliwire/le.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>

namespace nli {

// Packet header: three magic bytes, then sequence, checksum and data length (u16 each); the
// addressed form follows it with a marker and the target's Ethernet address.
inline constexpr uint8_t kMagic[3] = {0x4B, 0x56, 0x52};
inline constexpr uint8_t kAnnounceMagic2 = 0x41; // third magic byte a module may announce with
inline constexpr uint8_t kAddressedMarker = 0x15;
inline constexpr uint16_t kSequenceAt = 3;
inline constexpr uint16_t kChecksumAt = 5;
inline constexpr uint16_t kDataLengthAt = 7;

// An answer too long for the room it was to be received in (WinSock's "message too long").
inline constexpr int32_t kWsaMessageTooLong = 10040;

inline bool failed(int32_t result) {
    return NLI_FAILED(result);
}

// Link layer (one file per link kind, dispatched on the transport's kind).
int32_t linkOpen(NLITransport* transport, NLIDevice* device);
int32_t linkClose(NLIDevice* device);
int32_t linkSend(NLIDevice* device, const uint8_t* bytes, uint16_t length);
// At most one packet. length: in capacity, out received. Nothing there yet is
// NLIE_NO_RESPONSE with length 0, on every kind of link; sockets never wait.
int32_t linkReceive(NLIDevice* device, uint8_t* buffer, uint16_t* length);
// Blocks until the device's link has something to read or timeoutMs passes (no spinning).
void linkWaitReadable(NLIDevice* device, uint32_t timeoutMs);

// Packet engine internals for requests that leave more than once (discovery). The next sequence
// number, 1 to 0xFFFF (never 0: 0 on a device means "accept any answer"), from any thread.
uint16_t takeSequence();
// Fills the header (magic, addressed header, checksum, data length); returns length.
uint32_t buildRequest(NLIDevice* device, uint8_t* packet, uint32_t length);
// Builds the request with the given sequence, scrambled as the device's transport says, and hands
// it to send, which may put it on the wire as often as it needs; returns what send returns.
int32_t sendOnEach(NLIDevice* device, uint8_t* packet, uint32_t length, uint16_t sequence,
                   const std::function<int32_t(const uint8_t*, uint16_t)>& send);

// Monotonic millisecond clock; callers compare low-32-bit differences.
uint32_t clockMs();

// Remote-master tunnel: carries a whole request through the device's remote master (tunnel 1).
int32_t tunnelSendPacket(NLIDevice* device, uint8_t* request, uint32_t requestLength,
                         uint8_t* response, uint16_t* responseLength, uint32_t wait,
                         uint32_t reportRetries);

} // namespace nli
