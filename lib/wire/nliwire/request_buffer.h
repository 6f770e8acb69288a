// The one way a request is built, in the library and in the code that drives a boot loader
// through it: the payload is placed at the device's header length (the engine writes the header
// in front of it) in a buffer that starts zeroed and notes, instead of overrunning, a payload
// that does not fit.
#pragma once

#include "nli.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace nli {

// A request that makes the module write its flash is acknowledged at once and completed only
// when the flash is written: its completion answer may take the device time-out plus this.
inline constexpr uint16_t kCompletionExtraMs = 30000;

// A request buffer with the payload placed at the device's header length; it starts zeroed.
// A caller that sends an overflowed buffer gets NLIE_DATA_TOO_LARGE instead.
template <size_t Room> struct RequestBuffer {
    uint8_t bytes[Room];
    uint16_t length = 0; // header + payload
    bool overflow = false;

    explicit RequestBuffer(const NLIDevice* device) : length(device->headerLength) {
        std::memset(bytes, 0, sizeof bytes);
        if (length > Room) overflow = true;
    }
    RequestBuffer& put(uint8_t b) {
        if (overflow || length >= Room) {
            overflow = true;
            return *this;
        }
        bytes[length++] = b;
        return *this;
    }
    RequestBuffer& put16(uint16_t v) {
        return put(static_cast<uint8_t>(v)).put(static_cast<uint8_t>(v >> 8));
    }
    RequestBuffer& put32(uint32_t v) {
        return put16(static_cast<uint16_t>(v)).put16(static_cast<uint16_t>(v >> 16));
    }
    RequestBuffer& append(const void* data, uint16_t n) {
        if (n == 0) return *this;
        if (overflow || n > Room - length) {
            overflow = true;
            return *this;
        }
        std::memcpy(bytes + length, data, n);
        length = static_cast<uint16_t>(length + n);
        return *this;
    }
};

} // namespace nli
