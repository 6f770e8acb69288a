// Setup-item reads and writes as the core makes them: reads go through a scratch copy, so a
// refused read never leaves bytes in a record; strings travel as 256-byte items.
#pragma once

#include "app/report_error.h"

#include "nli.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace app::items {

inline constexpr size_t kStringItemSize = 256; // name and description
inline constexpr size_t kMaxStringLength = kStringItemSize - 1;
// A module applies new identity settings before its reads show them.
inline constexpr uint32_t kSettleAfterWriteMs = 1000;

// Reads an item of at most capacity bytes into a zeroed buffer; data is replaced only when the
// read did not fail.
inline int32_t Read(NLIDevice* device, uint16_t item, std::vector<uint8_t>& data,
                    uint16_t capacity) {
    std::vector<uint8_t> buffer(capacity + 1u, 0);
    uint16_t size = capacity;
    const int32_t rc = NLIReadSetupData(device, item, buffer.data(), &size);
    if (!Failed(rc)) {
        buffer.resize(capacity);
        data = std::move(buffer);
    }
    return rc;
}

// Reads an item into a record of N bytes, which changes only when the read did not fail.
template <size_t N> int32_t ReadRecord(NLIDevice* device, uint16_t item, uint8_t* record) {
    std::vector<uint8_t> data;
    const int32_t rc = Read(device, item, data, N);
    if (!Failed(rc)) std::memcpy(record, data.data(), N);
    return rc;
}

template <size_t N>
int32_t ReadRecord(NLIDevice* device, uint16_t item, std::array<uint8_t, N>& record) {
    return ReadRecord<N>(device, item, record.data());
}

inline int32_t ReadString(NLIDevice* device, uint16_t item, std::string& text) {
    std::vector<uint8_t> data;
    const int32_t rc = Read(device, item, data, kStringItemSize);
    if (!Failed(rc))
        text.assign(data.begin(), std::find(data.begin(), data.begin() + kMaxStringLength, 0));
    return rc;
}

// The text, its terminating zero and zeros up to 256 bytes (cut to 255 characters).
inline std::array<uint8_t, kStringItemSize> StringItem(const std::string& text) {
    std::array<uint8_t, kStringItemSize> item{};
    std::memcpy(item.data(), text.data(), std::min(text.size(), kMaxStringLength));
    return item;
}

} // namespace app::items
