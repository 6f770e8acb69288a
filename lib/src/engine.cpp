// Packet engine: header, checksum, scrambling, sequence numbers, retries, response matching and
// the two-response pattern. Waiting is a poll() on the link for the time that remains, so an
// answer is taken the moment it arrives and no processor spins while nothing comes.
#include "link.h"
#include "nliwire/crc16.h"

#include <atomic>
#include <functional>

namespace nli {
namespace {

// Process-wide and used by requests on several threads at once.
std::atomic<uint16_t> sequenceCounter{1};
// Non-zero makes buildRequest write a checksum over the bytes after the header and makes
// GetResponse reject answers whose non-zero checksum field disagrees; zero writes 0 and skips the
// check.
std::atomic<uint32_t> crcMode{1};
// GetResponse calls this, when set, for each packet that fails the sequence match while matching
// is on, before counting it as unsolicited.
std::atomic<NLIAsyncHandler> asyncHandler{nullptr};

constexpr size_t kSequenceEnd = kSequenceAt + 2; // shorter packets carry no sequence number

// Counts key bytes up to the first zero, never past the next-to-last byte of the array, so the
// scrambling key is at most sizeof key.key - 1 bytes long.
size_t keyLength(const NLIKeyRecord& key) {
    size_t n = 0;
    while (n < sizeof key.key - 1 && key.key[n] != 0)
        ++n;
    return n;
}

// XORs packet bytes 5 to the end with the key, cyclically; applying it twice restores the bytes.
void applyKey(uint8_t* packet, uint32_t length, const NLIKeyRecord& key) {
    size_t n = keyLength(key);
    if (n == 0) return;
    // Bytes 0 to 4 stay plain; with a three-byte key, byte 5 takes key[0], 6 key[1], 7 key[2], 8
    // key[0] again.
    for (uint32_t i = 5, k = 0; i < length; ++i) {
        packet[i] ^= key.key[k];
        if (++k == n) k = 0;
    }
}

// While alive, the caller's request buffer holds the scrambled packet; afterwards it holds the
// plain one again, so that the same buffer can be sent once more (the two-response passes do).
class ScrambledScope {
  public:
    // Scrambles only when the low byte of the mode is 1, and keeps its own copy of the key so that
    // the destructor undoes exactly what was applied, whatever happens to the transport's key
    // meanwhile.
    ScrambledScope(uint8_t* packet, uint32_t length, const NLITransport* transport)
        : packet_(packet), length_(length) {
        if ((transport->scramble.mode & 0xFF) == 1) {
            key_ = transport->scramble;
            active_ = true;
            applyKey(packet_, length_, key_);
        }
    }
    // The second XOR restores the plain bytes on every way out of the enclosing function.
    ~ScrambledScope() {
        if (active_) applyKey(packet_, length_, key_);
    }
    // A copy would XOR the buffer once more when destroyed, leaving it scrambled.
    ScrambledScope(const ScrambledScope&) = delete;
    ScrambledScope& operator=(const ScrambledScope&) = delete;

  private:
    uint8_t* packet_;
    uint32_t length_;
    NLIKeyRecord key_{};
    bool active_ = false;
};

// A zero checksum field counts as no checksum; otherwise the CRC of everything after the header
// must equal it.
bool crcAccepts(const uint8_t* packet, uint16_t length) {
    if (length < NLI_HEADER_LENGTH) return false;
    uint16_t field = getU16(packet + kChecksumAt);
    return field == 0 || field == crc16(packet + NLI_HEADER_LENGTH, length - NLI_HEADER_LENGTH);
}

} // namespace

// The compare-exchange loop gives each thread its own value; after 0xFFFF the counter goes to 1,
// skipping 0, which GetResponse reads as "accept any sequence". Example: a thread that reads
// 0xFFFF returns 0xFFFF and leaves 1.
uint16_t takeSequence() {
    uint16_t value = sequenceCounter.load(std::memory_order_relaxed);
    uint16_t next;
    do {
        next = value == 0xFFFF ? 1 : static_cast<uint16_t>(value + 1);
    } while (!sequenceCounter.compare_exchange_weak(value, next, std::memory_order_relaxed));
    return value;
}

// Fills the magic, the addressed marker and Ethernet address when the device is addressed, the
// checksum and the data length; the sequence is written afterwards by each caller. Requires length
// of at least NLI_HEADER_LENGTH.
uint32_t buildRequest(NLIDevice* device, uint8_t* packet, uint32_t length) {
    std::memcpy(packet, kMagic, sizeof kMagic);
    if (device->addressedHeader) {
        packet[NLI_HEADER_LENGTH] = kAddressedMarker;
        std::memcpy(packet + 10, device->ethernetAddress, 6);
    }
    const uint16_t dataLength = static_cast<uint16_t>(length - NLI_HEADER_LENGTH);
    putU16(packet + kChecksumAt, crcMode ? crc16(packet + NLI_HEADER_LENGTH, dataLength) : 0);
    putU16(packet + kDataLengthAt, dataLength);
    return length;
}

// Builds and scrambles once with a sequence the caller chose, then lets the callback send the same
// bytes to as many destinations as it likes; the buffer is plain again when this returns.
int32_t sendOnEach(NLIDevice* device, uint8_t* packet, uint32_t length, uint16_t sequence,
                   const std::function<int32_t(const uint8_t*, uint16_t)>& send) {
    buildRequest(device, packet, length);
    putU16(packet + kSequenceAt, sequence);
    ScrambledScope scrambled(packet, length, device->transport);
    return send(packet, static_cast<uint16_t>(length));
}

} // namespace nli

extern "C" {

// match non-zero returns only a packet carrying device->lastSequence (any packet when that is 0);
// wait zero reads once and reports NLIE_NO_RESPONSE on silence. The deadline is the device
// time-out plus extraTimeoutMs, for example 500 + 100 = 600 ms.
NLI_API int32_t GetResponse(NLIDevice* device, void* buffer, uint16_t* length,
                            uint16_t extraTimeoutMs, uint32_t wait, uint32_t match) {
    using namespace nli;
    if (!device || !device->transport) return NLIE_INVALID_DEVICE;
    if (!buffer || !length) return NLIE_INVALID_REQUEST;
    uint8_t* packet = static_cast<uint8_t*>(buffer);
    const uint32_t start = clockMs();
    const uint32_t limit = static_cast<uint32_t>(device->timeoutMs) + extraTimeoutMs;
    const uint16_t expected = device->lastSequence;
    const uint16_t capacity = *length;

    for (;;) {
        uint16_t received = capacity;
        int32_t rc = linkReceive(device, packet, &received);
        if (rc != NLIE_SUCCESS && rc != NLIE_NO_RESPONSE) {
            if (rc == NLIE_BUFFER_TOO_SMALL) *length = received;
            return rc;
        }
        // An empty datagram carries nothing to match; it is passed over like silence.
        if (rc == NLIE_SUCCESS && received > 0) {
            const bool hasSequence = received >= kSequenceEnd;
            const uint16_t sequence = hasSequence ? getU16(packet + kSequenceAt) : 0;
            // A packet too short to hold a sequence can match only when no sequence is expected.
            const bool matches = expected == 0 || (hasSequence && sequence == expected);
            if (!matches && match) {
                if (NLIAsyncHandler handler = asyncHandler.load())
                    handler(device, packet, received);
                ++device->unsolicitedCount;
                // A stream of strangers must not hold a waiting request past its time-out.
                if (wait && clockMs() - start >= limit) {
                    *length = 0;
                    return NLIE_TIMEOUT;
                }
                continue;
            }
            // Without matching, the sequence of whatever arrived becomes the one expected next.
            if (!match && hasSequence) device->lastSequence = sequence;
            *length = received;
            // The length is set first so that the caller still sees the received bytes on a
            // checksum mismatch.
            if (crcMode && !crcAccepts(packet, received)) {
                ++device->crcErrorCount;
                return NLIE_CRC_MISMATCH;
            }
            return NLIE_SUCCESS;
        }
        if (!wait) return NLIE_NO_RESPONSE;
        const uint32_t elapsed = clockMs() - start;
        if (elapsed >= limit) {
            *length = 0;
            return NLIE_TIMEOUT;
        }
        // Waits only for the time left; the loop reads the clock again, so an early wake-up costs
        // nothing.
        linkWaitReadable(device, limit - elapsed);
    }
}

NLI_API int32_t NLIGetResponse(NLIDevice* device, void* buffer, uint16_t* length, uint32_t match) {
    return GetResponse(device, buffer, length, 0, 0, match);
}

// Each attempt takes a fresh sequence, so a late answer to an earlier attempt no longer matches
// and is treated as unsolicited.
NLI_API int32_t _SendPacket(NLIDevice* device, void* request, uint32_t requestLength,
                            void* response, uint16_t* responseLength, uint32_t wait,
                            uint32_t reportRetries) {
    using namespace nli;
    if (!device) return NLIE_INVALID_DEVICE;
    if (device->tunnel == 1)
        return tunnelSendPacket(device, static_cast<uint8_t*>(request), requestLength,
                                static_cast<uint8_t*>(response), responseLength, wait,
                                reportRetries);
    if (!device->transport) return NLIE_INVALID_DEVICE;
    const uint32_t headerEnd =
        device->addressedHeader ? NLI_ADDRESSED_HEADER_LENGTH : NLI_HEADER_LENGTH;
    if (!request || requestLength < headerEnd || requestLength > 0xFFFF)
        return NLIE_INVALID_REQUEST;
    if (wait && (!response || !responseLength)) return NLIE_INVALID_REQUEST;

    uint8_t* packet = static_cast<uint8_t*>(request);
    buildRequest(device, packet, requestLength);
    ScrambledScope scrambled(packet, requestLength, device->transport);

    // The caller's room is read only when an answer is awaited, since responseLength may then be
    // null.
    const uint16_t capacity = wait ? *responseLength : 0;
    // retries + 1 sends in all: with retries 2, the request goes out at most three times.
    for (uint32_t attempt = 0; attempt <= device->retries; ++attempt) {
        const uint16_t sequence = takeSequence();
        device->lastSequence = sequence;
        putU16(packet + kSequenceAt, sequence);
        if (attempt > 0) ++device->retryCount;

        int32_t rc = linkSend(device, packet, static_cast<uint16_t>(requestLength));
        if (rc != NLIE_SUCCESS) {
            if (responseLength) *responseLength = 0;
            return rc;
        }
        // Without waiting, a successful send reports NLIE_NO_RESPONSE after the first attempt.
        if (!wait) {
            if (responseLength) *responseLength = 0;
            return NLIE_NO_RESPONSE;
        }
        uint16_t received = capacity;
        rc = GetResponse(device, response, &received, 0, 1, 1);
        if (rc == NLIE_SUCCESS) {
            *responseLength = received;
            return attempt > 0 && reportRetries ? NLIE_RETRIES_OCCURRED : NLIE_SUCCESS;
        }
        if (rc != NLIE_TIMEOUT) {
            // What arrived of an answer too long for the room (nothing, on a serial link): the
            // caller's capacity must not stay behind as if that much had come.
            if (rc == NLIE_BUFFER_TOO_SMALL) *responseLength = received;
            return rc;
        }
    }
    *responseLength = 0;
    return NLIE_TIMEOUT;
}

// Sends a request, checks the first answer against expectedAck on the first pass only, then waits
// for a second answer; when that times out the whole request is sent again, with device->retries
// shrunk so both kinds of re-send draw on one budget.
NLI_API int32_t SendPacketTwoResponses(NLIDevice* device, void* request, uint32_t requestLength,
                                       void* response, uint16_t* responseLength, uint32_t wait,
                                       uint32_t reportRetries, uint16_t ackLength,
                                       const void* expectedAck, uint16_t secondExtraTimeoutMs,
                                       uint32_t secondWait, uint32_t secondMatch) {
    using namespace nli;
    if (!device) return NLIE_INVALID_DEVICE;
    if (device->tunnel == 1)
        return tunnelSendPacket(device, static_cast<uint8_t*>(request), requestLength,
                                static_cast<uint8_t*>(response), responseLength, wait,
                                reportRetries);
    if (!responseLength || !response) return NLIE_INVALID_REQUEST;
    if (ackLength > 0 && !expectedAck) return NLIE_INVALID_REQUEST;

    // retryCount is compared with its starting value, so retries in any pass turn a success into
    // NLIE_RETRIES_OCCURRED.
    const uint16_t retryCountBefore = device->retryCount;
    const uint16_t retries = device->retries;
    const uint16_t capacity = *responseLength;
    int32_t result = NLIE_SUCCESS;
    for (bool firstPass = true;; firstPass = false) {
        *responseLength = capacity;
        result = _SendPacket(device, request, requestLength, response, responseLength, wait,
                             reportRetries);
        if (failed(result)) break;
        if (firstPass && ackLength > 0) {
            // Only bytes that arrived are compared: a short acknowledgement is a wrong one.
            const uint8_t* payload = static_cast<const uint8_t*>(response) + NLI_HEADER_LENGTH;
            if (*responseLength < NLI_HEADER_LENGTH + ackLength ||
                std::memcmp(payload, expectedAck, ackLength) != 0) {
                result = NLIE_INVALID_RESPONSE;
                break;
            }
        }
        *responseLength = capacity;
        result = GetResponse(device, response, responseLength, secondExtraTimeoutMs, secondWait,
                             secondMatch);
        if (result != NLIE_TIMEOUT) {
            if (result == NLIE_SUCCESS && device->retryCount != retryCountBefore)
                result = NLIE_RETRIES_OCCURRED;
            break;
        }
        // A missing second answer itself uses up one retry.
        ++device->retryCount;
        // Example: retries 3, one engine retry on the first pass plus this one gives used 2, so
        // the next pass runs with retries 1 and may send twice.
        const uint16_t used = static_cast<uint16_t>(device->retryCount - retryCountBefore);
        if (used >= retries) break; // result stays NLIE_TIMEOUT
        // Re-sends of the whole request share one budget with the engine's own re-sends.
        device->retries = static_cast<uint16_t>(retries - used);
    }
    // Restored on every way out of the loop, so the device keeps its own setting.
    device->retries = retries;
    return result;
}

// Returns the previous mode so a caller can put it back.
NLI_API uint32_t SetCRCMode(uint32_t mode) {
    return nli::crcMode.exchange(mode);
}

// Storing null stops the calls; GetResponse loads the handler afresh for each stray packet.
NLI_API int32_t NLISetAsyncHandler(NLIAsyncHandler handler) {
    nli::asyncHandler.store(handler);
    return NLIE_SUCCESS;
}

NLI_API int32_t NLIGetAsyncHandler(NLIAsyncHandler* handler) {
    if (!handler) return NLIE_INVALID_REQUEST;
    *handler = nli::asyncHandler;
    return NLIE_SUCCESS;
}

} // extern "C"
