// The download server's file container (ServerImageContainer), little-endian:
//
//   offset 0   7 bytes  "Zivere" and a zero byte
//   offset 7   u32      sum of the payload bytes (each unsigned) modulo 2^32
//   offset 11  u32      payload length
//   offset 15           payload: a gzip stream, or the file itself when it does not begin with
//                       the gzip magic bytes 0x1F 0x8B
//
// The stored file is the decoded payload; nothing of the container remains.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace liveupdate {

using Bytes = std::vector<uint8_t>;

inline constexpr uint8_t kContainerMagic[7] = {'Z', 'i', 'v', 'e', 'r', 'e', 0};
constexpr size_t kContainerHeaderSize = 15;

enum class ContainerCheck {
    Ok,
    BadMagic,    // not a container at all
    BadSize,     // the length field does not match the bytes received
    BadChecksum, // the payload's byte sum does not match
};

// Checks a received container; on Ok, payload views the bytes after the header.
ContainerCheck CheckContainer(std::span<const uint8_t> file, std::span<const uint8_t>& payload);
// Plain words for a check result ("the length field says 10 bytes, 9 arrived").
std::string ContainerCheckText(ContainerCheck check, std::span<const uint8_t> file);

// Wraps a payload into a container.
Bytes PackContainer(std::span<const uint8_t> payload);

uint32_t PayloadChecksum(std::span<const uint8_t> payload);

} // namespace liveupdate
