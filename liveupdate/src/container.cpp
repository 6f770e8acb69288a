/*
 * Checks and builds the download container: a fixed header beginning with the container's mark,
 * with a u32 payload checksum at offset 7 and a u32 payload length at offset 11, followed by the
 * payload. CheckContainer tests the mark, then the size, then the checksum, in that order, and
 * hands back the payload only when all three pass. ContainerCheckText puts each result into words
 * for messages, reading the length field again for size faults. PackContainer writes the same
 * layout from a payload, so its output passes CheckContainer.
 */
#include "liveupdate/container.h"

#include "nliwire/le.h"

#include <algorithm>
#include <numeric>

namespace liveupdate {

namespace {

constexpr size_t kChecksumOffset = 7;
constexpr size_t kLengthOffset = 11;

} // namespace

// A plain byte sum that wraps modulo 2^32; for example, the payload {0xFF, 0x02} sums to 0x101.
uint32_t PayloadChecksum(std::span<const uint8_t> payload) {
    return std::accumulate(payload.begin(), payload.end(), uint32_t{0},
                           [](uint32_t sum, uint8_t b) { return sum + b; });
}

ContainerCheck CheckContainer(std::span<const uint8_t> file, std::span<const uint8_t>& payload) {
    if (file.size() < sizeof kContainerMagic ||
        !std::equal(std::begin(kContainerMagic), std::end(kContainerMagic), file.begin()))
        return ContainerCheck::BadMagic;
    // The length is widened to 64 bits so that adding the header size cannot wrap. The file must
    // hold exactly the header plus that many bytes: one byte more or less is BadSize.
    if (file.size() < kContainerHeaderSize ||
        uint64_t{nli::getU32(&file[kLengthOffset])} + kContainerHeaderSize != file.size())
        return ContainerCheck::BadSize;
    const std::span<const uint8_t> body = file.subspan(kContainerHeaderSize);
    if (PayloadChecksum(body) != nli::getU32(&file[kChecksumOffset]))
        return ContainerCheck::BadChecksum;
    // payload is written only on Ok, so on any failure the caller's span is left as it was.
    payload = body;
    return ContainerCheck::Ok;
}

std::string ContainerCheckText(ContainerCheck check, std::span<const uint8_t> file) {
    switch (check) {
    case ContainerCheck::Ok:
        return "the container is sound";
    case ContainerCheck::BadMagic:
        return "the file does not start with the container's \"Zivere\" mark (" +
               std::to_string(file.size()) + " bytes received)";
    case ContainerCheck::BadSize:
        // BadSize also covers a file shorter than the header, where there is no length field to
        // quote.
        if (file.size() < kContainerHeaderSize)
            return "the file ends inside the container header (" + std::to_string(file.size()) +
                   " bytes)";
        return "the length field says " + std::to_string(nli::getU32(&file[kLengthOffset])) +
               " payload bytes, " + std::to_string(file.size() - kContainerHeaderSize) + " arrived";
    case ContainerCheck::BadChecksum:
        return "the payload's checksum is wrong";
    }
    return {};
}

Bytes PackContainer(std::span<const uint8_t> payload) {
    Bytes out(kContainerHeaderSize);
    std::copy(std::begin(kContainerMagic), std::end(kContainerMagic), out.begin());
    nli::putU32(&out[kChecksumOffset], PayloadChecksum(payload));
    nli::putU32(&out[kLengthOffset], static_cast<uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

} // namespace liveupdate
