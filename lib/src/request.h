// Shared by the module requests: building a request at the device's header length, sending it and
// checking the shape of its answer, reading the status word, lengthening the time-out for one
// call, and the copy rule.
#pragma once

#include "internal.h"
#include "nliwire/request_buffer.h"

namespace nli {

inline constexpr uint16_t kDataOffset = 9;        // data shape: data from here
inline constexpr uint16_t kStatusOffset = 9;      // status shape: status word here
inline constexpr uint16_t kStatusDataOffset = 11; // ... and data from here
// Requests that make the module write its flash get a little more time on every attempt.
inline constexpr uint16_t kAttemptExtraMs = 10;
inline constexpr uint8_t kExtendedMarker = 0xB1;

// A module status word as a result: sign-extended from 16 bits.
inline int32_t statusResult(uint16_t status) {
    return static_cast<int32_t>(static_cast<int16_t>(status));
}

// A module status that came in place of the data: the word is the result, except 0x2000, which
// would read as success after re-sends and let a caller take the data it did not get.
inline int32_t refusalResult(uint16_t status) {
    const int32_t result = statusResult(status);
    return result == NLIE_RETRIES_OCCURRED ? NLIE_INVALID_RESPONSE : result;
}

// Lengthens the device's time-out for the life of the object and puts back exactly the value it
// found (saturating instead of wrapping a time-out close to 65535 ms).
class ExtraTimeout {
  public:
    ExtraTimeout(NLIDevice* device, uint16_t extraMs) : device_(device), saved_(device->timeoutMs) {
        uint32_t t = static_cast<uint32_t>(saved_) + extraMs;
        device_->timeoutMs = static_cast<uint16_t>(t > 0xFFFF ? 0xFFFF : t);
    }
    ~ExtraTimeout() { device_->timeoutMs = saved_; }
    ExtraTimeout(const ExtraTimeout&) = delete;
    ExtraTimeout& operator=(const ExtraTimeout&) = delete;

  private:
    NLIDevice* device_;
    uint16_t saved_;
};

// Received length, never more than the room the engine was given.
inline uint16_t boundedLength(uint16_t received, uint16_t room) {
    return received > room ? room : received;
}

// An answer longer than the room the engine was given (a tunnelled reply) arrives cut: 0x8004
// with the bytes that fit. It is delivered like a whole answer, and the reader's result stays
// 0x8004, so that by the copy rule the caller learns how much it got and that more was sent.
inline bool delivered(int32_t rc) {
    return !failed(rc) || rc == NLIE_BUFFER_TOO_SMALL;
}

// The shape check every answer goes through: an engine failure passes through; otherwise
// received is bounded by room, and an empty answer gives 0x8005, one shorter than minimum
// 0x8012. Otherwise the engine's result (0, the retry warning, or 0x8004 for a cut answer).
// A cut answer of which nothing was kept (a serial frame too long for the room is dropped)
// is the link's "message too long", as for a datagram: 0x8004 would claim a filled buffer.
inline int32_t checkAnswer(int32_t rc, uint16_t& received, uint16_t room, uint16_t minimum) {
    if (!delivered(rc)) return rc;
    received = boundedLength(received, room);
    if (rc == NLIE_BUFFER_TOO_SMALL && received == 0) return kWsaMessageTooLong;
    if (received == 0) return NLIE_ZERO_BYTES_RECEIVED;
    if (received < minimum) return NLIE_INVALID_RESPONSE;
    return rc;
}

// The failures that checkAnswer itself decides: the answer came but is not usable.
inline bool answerShapeFailure(int32_t rc) {
    return rc == NLIE_ZERO_BYTES_RECEIVED || rc == NLIE_INVALID_RESPONSE;
}

// One request and its answer. wait and reportRetries as for _SendPacket.
template <size_t Room>
int32_t sendRequest(NLIDevice* device, RequestBuffer<Room>& request, uint8_t* answer, uint16_t room,
                    uint16_t& received, uint16_t minimum, uint32_t wait = 1,
                    uint32_t reportRetries = 0) {
    if (request.overflow) return NLIE_DATA_TOO_LARGE;
    received = room;
    int32_t rc =
        _SendPacket(device, request.bytes, request.length, answer, &received, wait, reportRetries);
    return checkAnswer(rc, received, room, minimum);
}

// A request the module acknowledges at once and completes after writing its flash; the result
// checks the completion answer. attemptExtraMs lengthens every attempt's time-out.
template <size_t Room>
int32_t sendForCompletion(NLIDevice* device, RequestBuffer<Room>& request, uint8_t* answer,
                          uint16_t room, uint16_t& received, uint16_t minimum,
                          uint16_t attemptExtraMs = kAttemptExtraMs) {
    if (request.overflow) return NLIE_DATA_TOO_LARGE;
    received = room;
    int32_t rc;
    {
        ExtraTimeout extra(device, attemptExtraMs);
        rc = SendPacketTwoResponses(device, request.bytes, request.length, answer, &received, 1, 0,
                                    0, nullptr, kCompletionExtraMs, 1, 1);
    }
    return checkAnswer(rc, received, room, minimum);
}

// The status word of an answer checkAnswer accepted with minimum kStatusDataOffset.
inline uint16_t answerStatus(const uint8_t* answer) {
    return getU16(answer + kStatusOffset);
}

// Copy rule: copies answer bytes [offset, received) into buffer, at most capacity of them, and
// stores the number copied in *copied (when given). Returns true when the data was cut.
inline bool copyOut(const uint8_t* answer, uint16_t received, uint16_t offset, void* buffer,
                    uint16_t capacity, uint16_t* copied) {
    uint16_t available = received > offset ? static_cast<uint16_t>(received - offset) : 0;
    uint16_t n = available > capacity ? capacity : available;
    if (n != 0) std::memcpy(buffer, answer + offset, n);
    if (copied) *copied = n;
    return available > capacity;
}

} // namespace nli
