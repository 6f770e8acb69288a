// Server files as they arrive: the container check, and the gzip decoding of whatever payload
// passes it (or of the raw bytes), within a small output cap.
#include "liveupdate/container.h"
#include "liveupdate/gzip.h"

#include <algorithm>
#include <cstdint>

namespace {

// Small enough that every input runs fast, large enough for several members.
constexpr size_t kFuzzDecodedCap = 1024 * 1024;

void require(bool condition) {
    if (!condition) __builtin_trap();
}

void decode(std::span<const uint8_t> payload) {
    liveupdate::Bytes out;
    const liveupdate::DecodeResult r = liveupdate::DecodePayload(payload, out, kFuzzDecodedCap);
    require(r.ok == r.error.empty());
    if (!r.ok) return;
    require(out.size() <= kFuzzDecodedCap);
    const bool gzip = payload.size() >= 2 && payload[0] == 0x1F && payload[1] == 0x8B;
    if (!gzip) require(std::equal(out.begin(), out.end(), payload.begin(), payload.end()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> file(data, size);
    std::span<const uint8_t> payload;
    const liveupdate::ContainerCheck check = liveupdate::CheckContainer(file, payload);
    require(!liveupdate::ContainerCheckText(check, file).empty());
    if (check == liveupdate::ContainerCheck::Ok) {
        const liveupdate::Bytes again = liveupdate::PackContainer(payload);
        require(std::equal(again.begin(), again.end(), file.begin(), file.end()));
        decode(payload);
    } else {
        decode(file);
    }
    return 0;
}
