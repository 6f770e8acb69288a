// gzip payloads (RFC 1952) in memory, with zlib: decoding the way the live update has always
// read them, and compressing for whoever packs files.
//
// Decoding: a payload that does not begin with 0x1F 0x8B is returned unchanged. Otherwise each
// member's header is checked (method 8, reserved flags clear) and its optional fields skipped,
// its raw deflate data inflated and its CRC-32 compared; a following member is decoded and
// appended, plain bytes after a member are appended as they are. A cut-off member, a bad header,
// bad deflate data or a CRC-32 difference fail, as does output beyond the cap.
#pragma once

#include "liveupdate/container.h"

#include <cstddef>
#include <span>
#include <string>

namespace liveupdate {

// Far above the largest image (a few hundred KiB), far below any machine's memory: a small
// hostile file cannot make the decoder exhaust memory.
constexpr size_t kMaxDecodedSize = 64u * 1024 * 1024;

struct DecodeResult {
    bool ok = false;
    std::string error; // what was wrong, in plain words, when !ok
};

DecodeResult DecodePayload(std::span<const uint8_t> payload, Bytes& out,
                           size_t maxSize = kMaxDecodedSize);

// One gzip member holding data (level 9), with the given name in its header when not empty.
Bytes GzipCompress(std::span<const uint8_t> data, const std::string& name = {});

} // namespace liveupdate
