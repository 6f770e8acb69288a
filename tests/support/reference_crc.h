// CRC-16/XMODEM written out bit by bit, on purpose apart from the library's table: the tests
// check the checksum of every packet against this independent computation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace testsupport {

inline uint16_t referenceCrc(const uint8_t* data, size_t length) {
    uint16_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        crc = static_cast<uint16_t>(crc ^ (data[i] << 8));
        for (int b = 0; b < 8; ++b)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

} // namespace testsupport
