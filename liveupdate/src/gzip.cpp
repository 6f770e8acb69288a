/*
 * Decodes a payload that may be plain bytes, or one or more gzip members possibly followed by
 * plain bytes, and compresses data into a single gzip member. DecodePayload walks the payload
 * member by member: skipHeader parses the header by hand, inflateMember runs raw deflate through
 * zlib with the output capped, and decodeMember checks the CRC-32 trailer. One Inflater is reset
 * and reused between members. The maxSize cap applies to the whole decoded output, all members and
 * trailing bytes together.
 */
#include "liveupdate/gzip.h"

#include "nliwire/le.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace liveupdate {

namespace {

constexpr uint8_t kGzipMagic0 = 0x1F;
constexpr uint8_t kGzipMagic1 = 0x8B;
constexpr uint8_t kMethodDeflate = 8;
constexpr uint8_t kFlagHeaderCrc = 0x02;
constexpr uint8_t kFlagExtra = 0x04;
constexpr uint8_t kFlagName = 0x08;
constexpr uint8_t kFlagComment = 0x10;
constexpr uint8_t kFlagsReserved = 0xE0;
constexpr size_t kFixedHeaderSize = 10; // magic, method, flags, time, extra flags, OS
constexpr size_t kTrailerSize = 8;      // CRC-32 and length, both u32
// Negative window bits make zlib inflate raw deflate with no wrapper, because the gzip header and
// trailer are handled in this file.
constexpr int kRawDeflateWindowBits = -15;
constexpr size_t kOutputBlock = 64 * 1024;

std::string tooLarge(size_t maxSize) {
    return "the decoded file grows beyond " + std::to_string(maxSize) + " bytes";
}

// Expects pos <= data.size(); true only when the two mark bytes start at pos.
bool startsMember(std::span<const uint8_t> data, size_t pos) {
    return data.size() - pos >= 2 && data[pos] == kGzipMagic0 && data[pos + 1] == kGzipMagic1;
}

// Moves pos past one member header; an error text when it is not a valid one.
std::string skipHeader(std::span<const uint8_t> data, size_t& pos) {
    // Fixed header layout: bytes 0 and 1 are the mark, byte 2 is the method and byte 3 is the
    // flags.
    if (data.size() - pos < kFixedHeaderSize) return "a gzip header is cut off";
    if (data[pos + 2] != kMethodDeflate) return "a gzip member uses an unknown compression method";
    const uint8_t flags = data[pos + 3];
    if (flags & kFlagsReserved) return "a gzip header has reserved flags set";
    pos += kFixedHeaderSize;
    // The extra field is a little-endian u16 length followed by that many bytes, each bounded
    // against the data left.
    if (flags & kFlagExtra) {
        if (data.size() - pos < 2) return "a gzip header is cut off";
        const size_t length = nli::getU16(&data[pos]);
        pos += 2;
        if (data.size() - pos < length) return "a gzip header is cut off";
        pos += length;
    }
    // The name and the comment are each zero-terminated, in that order; pos moves just past the
    // zero, and a missing zero means the header is cut off.
    for (uint8_t text : {kFlagName, kFlagComment}) {
        if (!(flags & text)) continue;
        const auto end = std::find(data.begin() + static_cast<ptrdiff_t>(pos), data.end(), 0);
        if (end == data.end()) return "a gzip header is cut off";
        pos = static_cast<size_t>(end - data.begin()) + 1;
    }
    // The header CRC is skipped, not checked.
    if (flags & kFlagHeaderCrc) {
        if (data.size() - pos < 2) return "a gzip header is cut off";
        pos += 2;
    }
    return {};
}

// Owns the inflater for the life of one decoding.
class Inflater {
  public:
    // When inflateInit2 fails, ready_ stays false, so the destructor never calls inflateEnd on a
    // stream that was not set up.
    Inflater() { ready_ = inflateInit2(&z_, kRawDeflateWindowBits) == Z_OK; }
    ~Inflater() {
        if (ready_) inflateEnd(&z_);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    bool ready() const { return ready_; }
    z_stream& stream() { return z_; }
    // Resets the stream for the next member and keeps its allocation and window settings.
    void reset() { inflateReset(&z_); }

  private:
    z_stream z_{};
    bool ready_ = false;
};

// Inflates one member's deflate data from pos, appending to out; pos ends after the data.
std::string inflateMember(Inflater& inflater, std::span<const uint8_t> data, size_t& pos,
                          Bytes& out, size_t maxSize) {
    z_stream& z = inflater.stream();
    const size_t available = data.size() - pos;
    // zlib's next_in is not const, but inflate only reads through it.
    z.next_in = const_cast<Bytes::value_type*>(data.data() + pos);
    z.avail_in = static_cast<uInt>(std::min<size_t>(available, std::numeric_limits<uInt>::max()));
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        // One byte of room beyond the cap tells a file of exactly maxSize from a larger one.
        const size_t before = out.size();
        const size_t room = std::min(kOutputBlock, maxSize + 1 - before);
        out.resize(before + room);
        z.next_out = out.data() + before;
        z.avail_out = static_cast<uInt>(room);
        rc = inflate(&z, Z_NO_FLUSH);
        out.resize(before + room - z.avail_out);
        // For example, with maxSize 100 and 100 bytes already out, room is 1; a stream that still
        // writes that byte makes the size 101 and is refused.
        if (out.size() > maxSize) return tooLarge(maxSize);
        // Z_BUF_ERROR means no progress was possible. Z_OK with all input used and output room
        // left means the stream wants more input than the payload has.
        if (rc == Z_BUF_ERROR || (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0))
            return "the compressed data is cut off";
        if (rc != Z_OK && rc != Z_STREAM_END)
            return std::string("the compressed data is damaged (") + (z.msg ? z.msg : "zlib") + ")";
    }
    // inflate stops at the end of the deflate data, so next_in now points at this member's
    // trailer.
    pos = static_cast<size_t>(z.next_in - data.data());
    return {};
}

std::string decodeMember(Inflater& inflater, std::span<const uint8_t> data, size_t& pos, Bytes& out,
                         size_t maxSize) {
    if (std::string e = skipHeader(data, pos); !e.empty()) return e;
    const size_t start = out.size();
    if (std::string e = inflateMember(inflater, data, pos, out, maxSize); !e.empty()) return e;
    // The trailer holds the CRC-32 and then the length; only the CRC is compared, and the length
    // bytes are stepped over.
    if (data.size() - pos < kTrailerSize) return "a gzip member's trailer is cut off";
    // The CRC covers only this member's output, from start, not the earlier members' output.
    const uLong crc = crc32_z(crc32(0L, Z_NULL, 0), out.data() + start, out.size() - start);
    if (nli::getU32(&data[pos]) != static_cast<uint32_t>(crc))
        return "a gzip member's CRC-32 does not match its data";
    pos += kTrailerSize;
    return {};
}

} // namespace

DecodeResult DecodePayload(std::span<const uint8_t> payload, Bytes& out, size_t maxSize) {
    out.clear();
    // Anything not starting with the gzip mark, an empty payload included, is copied as is when it
    // fits the cap.
    if (!startsMember(payload, 0)) {
        if (payload.size() > maxSize) return {false, tooLarge(maxSize)};
        out.assign(payload.begin(), payload.end());
        return {true, {}};
    }
    Inflater inflater;
    if (!inflater.ready()) return {false, "the decompressor could not be started"};
    size_t pos = 0;
    while (pos < payload.size()) {
        if (!startsMember(payload, pos)) {
            // Bytes after the last member are appended undecoded. maxSize - out.size() cannot wrap
            // here, because a successful member leaves out.size() <= maxSize.
            if (payload.size() - pos > maxSize - out.size()) return {false, tooLarge(maxSize)};
            out.insert(out.end(), payload.begin() + static_cast<ptrdiff_t>(pos), payload.end());
            break;
        }
        // The first member uses the freshly started inflater; each later one needs a reset first.
        if (pos != 0) inflater.reset();
        if (std::string e = decodeMember(inflater, payload, pos, out, maxSize); !e.empty())
            return {false, e};
    }
    return {true, {}};
}

Bytes GzipCompress(std::span<const uint8_t> data, const std::string& name) {
    constexpr int kGzipWindowBits = 15 + 16; // zlib writes the gzip wrapper
    constexpr int kMemLevel = 8;
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kMemLevel,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    gz_header header{};
    // The OS byte of the header, written by zlib from header.os.
    header.os = 3; // Unix
    Bytes nameBytes(name.begin(), name.end());
    nameBytes.push_back(0);
    // The header only points into nameBytes, so nameBytes must stay alive until deflate finishes;
    // an empty name writes no name field.
    if (!name.empty()) header.name = nameBytes.data();
    deflateSetHeader(&z, &header);
    // The buffer is sized past deflateBound for the name and the gzip wrapper, so one Z_FINISH
    // call can finish. Any other outcome returns an empty result at the end.
    Bytes out(deflateBound(&z, static_cast<uLong>(data.size())) + nameBytes.size() + 16);
    z.next_in = const_cast<Bytes::value_type*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return rc == Z_STREAM_END ? out : Bytes{};
}

} // namespace liveupdate
