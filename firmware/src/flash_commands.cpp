// The flash command set. Each request is built at the device's headerLength offset of a request
// buffer (the engine writes the header in front of it) and sent with _SendPacket, waiting,
// without retry reporting. A slow request (erase, flash write, and a copy when asked) answers
// twice: an acknowledgement at once and, when the flash work is done, a completion whose status
// word is the result.
#include "firmware/flash_commands.h"

#include "firmware/results.h"
#include "firmware/trace.h"

#include "nliwire/le.h"
#include "nliwire/request_buffer.h"

#include <cstring>

namespace firmware {

namespace {

// The addressed header, the longest command's fields, the data and some slack.
constexpr size_t kRequestRoom = NLI_ADDRESSED_HEADER_LENGTH + 24 + kMaxWriteData;
constexpr uint16_t kAnswerRoom = 200;
constexpr uint16_t kInfoAnswerRoom = 1000;
constexpr uint16_t kReadAnswerRoom = 1600;

// A packed segmented address keeps the segment in its upper 16 bits and the offset in its lower
// 16, so 0x30001234 splits into segment 0x3000 and offset 0x1234; the segmented requests send
// these as two separate words.
uint16_t segmentOf(uint32_t packed) {
    return static_cast<uint16_t>(packed >> 16);
}
uint16_t offsetOf(uint32_t packed) {
    return static_cast<uint16_t>(packed & 0xFFFF);
}

using nli::getU16;
using nli::getU32;
using Request = nli::RequestBuffer<kRequestRoom>;

// The function code and its one's complement.
Request command(const NLIDevice* device, uint8_t code) {
    // Each request after this one is built by chaining put, put16, put32 and append onto the
    // buffer this returns.
    Request r(device);
    // For example, 0xAA is followed by 0x55. Probe is the only request in this file built without
    // this pair.
    r.put(code).put(static_cast<uint8_t>(0xFF - code));
    return r;
}

// Sends and waits for one answer; *length holds the room on entry, the received length after.
int32_t exchange(NLIDevice* device, Request& request, uint8_t* answer, uint16_t* length,
                 bool wait = true) {
    // Set when a put or append did not fit kRequestRoom; the request is rejected here, before
    // anything is sent.
    if (request.overflow) return NLIE_DATA_TOO_LARGE;
    return _SendPacket(device, request.bytes, request.length, answer, length, wait ? 1 : 0, 0);
}

// The status word of an answer: 0x8005 when it carries no payload, 0x8012 when it is too short
// for a status word (a lone byte would otherwise be read together with stale buffer bytes).
int32_t statusOf(const uint8_t* answer, uint16_t length) {
    if (length <= NLI_HEADER_LENGTH) return NLIE_ZERO_BYTES_RECEIVED;
    if (length < NLI_HEADER_LENGTH + 2) return NLIE_INVALID_RESPONSE;
    return getU16(answer + NLI_HEADER_LENGTH);
}

// Request, acknowledgement, then the completion's status word.
int32_t withCompletion(NLIDevice* device, Request& request) {
    uint8_t answer[kAnswerRoom];
    uint16_t length = kAnswerRoom;
    // Only the acknowledgement's return code is checked; its contents are not read.
    int32_t rc = exchange(device, request, answer, &length);
    if (Failed(rc)) return rc;
    // exchange replaced length with the acknowledgement's received length, so the room must be
    // restored before GetResponse receives into the same buffer.
    length = kAnswerRoom;
    // The completion is awaited with kCompletionExtraMs, and its status word, not the return code
    // alone, becomes the result.
    rc = GetResponse(device, answer, &length, kCompletionExtraMs, 1, 1);
    if (Failed(rc)) return rc;
    return statusOf(answer, length);
}

// Request and one answer whose contents are not examined.
int32_t plain(NLIDevice* device, Request& request, bool wait = true) {
    uint8_t answer[kAnswerRoom];
    uint16_t length = kAnswerRoom;
    // With wait false, _SendPacket is told not to wait for the answer; WriteRamLin is the only
    // caller that can pass false.
    return exchange(device, request, answer, &length, wait);
}

// Used by both memory-read requests; kReadAnswerRoom caps what can be received, so a count only
// succeeds when the header plus count bytes fit in 1600.
int32_t readMemory(NLIDevice* device, Request& request, uint8_t* buffer, uint16_t count) {
    uint8_t answer[kReadAnswerRoom];
    uint16_t length = kReadAnswerRoom;
    int32_t rc = exchange(device, request, answer, &length);
    if (Failed(rc)) return rc;
    // A short answer must not pass stale bytes off as the module's memory.
    if (length < NLI_HEADER_LENGTH || length - NLI_HEADER_LENGTH < count) return NLIE_SIZE_ERROR;
    // Exactly count bytes are copied; any extra payload is dropped.
    std::memcpy(buffer, answer + NLI_HEADER_LENGTH, count);
    return 0;
}

// With completion, the acknowledgement is passed over and the later completion's status word is
// returned; without it, the single answer's status word is the result.
int32_t copyRamToFlash(NLIDevice* device, Request& request, bool completion) {
    if (completion) return withCompletion(device, request);
    uint8_t answer[kAnswerRoom];
    uint16_t length = kAnswerRoom;
    int32_t rc = exchange(device, request, answer, &length);
    if (Failed(rc)) return rc;
    return statusOf(answer, length);
}

// Built once by an immediately invoked lambda: a zeroed record with mode 1, with the key text and
// its terminating zero copied to the start of key. IsDeviceAvailable copies the whole record into
// the transport before a scrambled probe.
const NLIKeyRecord kKeyRecord = [] {
    static const char kKey[] = "Veltrac NLI scramble key 3.0 - flash access for boot loader";
    static_assert(sizeof kKey == 60, "59 key bytes and the terminating zero");
    NLIKeyRecord record{};
    record.mode = 1;
    std::memcpy(record.key, kKey, sizeof kKey);
    return record;
}();

} // namespace

const NLIKeyRecord& ScrambleKeyRecord() {
    return kKeyRecord;
}

// Moves a carry in bits 16 to 19, left there by offset arithmetic, into the top nibble: 0x2001000F
// has carry 1 and becomes 0x2000000F + 0x10000000 = 0x3000000F. An address with no carry is
// returned unchanged.
uint32_t NormalizeSegAddress(uint32_t address) {
    uint32_t carry = (address >> 16) & 0xF;
    if (carry == 0) return address;
    return (address & 0xFFF0FFFF) + (carry << 28);
}

// Each entry holds the sector number, the first and the last address in normalized segmented form;
// the numbers match the indices, and SectorsForRange reports matches in this order.
const FlashSector kSectorTable[kSectorCount] = {
    {0, 0xE0000000, 0xE000FFFF, 0},  {1, 0xF0000000, 0xF0007FFF, 0},
    {2, 0xF0008000, 0xF0009FFF, 0},  {3, 0xF000A000, 0xF000BFFF, 0},
    {4, 0xF000C000, 0xF000FFFF, 0},  {5, 0xD0000000, 0xD000FFFF, 0},
    {6, 0xC0000000, 0xC000FFFF, 0},  {7, 0xB0000000, 0xB000FFFF, 0},
    {8, 0xA0000000, 0xA000FFFF, 0},  {9, 0x90000000, 0x9000FFFF, 0},
    {10, 0x80000000, 0x8000FFFF, 0}, {11, 0x70000000, 0x7000FFFF, 0},
    {12, 0x60000000, 0x6000FFFF, 0}, {13, 0x50000000, 0x5000FFFF, 0},
    {14, 0x40000000, 0x4000FFFF, 0}, {15, 0x30000000, 0x3000FFFF, 0},
    {16, 0x20000000, 0x2000FFFF, 0}, {17, 0x10000000, 0x1000FFFF, 0},
    {18, 0x00000000, 0x0000FFFF, 0},
};

// Only last is normalized; first is taken as given. Example: first 0x2000FFF0, size 0x20 gives raw
// last 0x2001000F, normalized 0x3000000F, which overlaps sectors 15 and 16, stored as {15, 16}.
// Each entry matches at most once, so sectors needs kSectorCount bytes at most.
size_t SectorsForRange(uint32_t first, uint32_t size, uint8_t sectors[kSectorCount]) {
    // An empty range returns before first + size - 1 would reach the byte below first.
    if (size == 0) return 0;
    uint32_t last = NormalizeSegAddress(first + size - 1);
    size_t n = 0;
    for (const FlashSector& s : kSectorTable)
        if (first <= s.last && last >= s.first) sectors[n++] = static_cast<uint8_t>(s.number);
    return n;
}

// ---------------------------------------------------------------------------------------------
// The requests

int32_t ReadLoaderInfo(NLIDevice* device, uint8_t* info, uint16_t capacity, uint16_t* received) {
    Request r = command(device, 0xAA);
    uint8_t answer[kInfoAnswerRoom];
    uint16_t length = kInfoAnswerRoom;
    int32_t rc = exchange(device, r, answer, &length);
    // Cleared before the failure check so a caller never reads a stale count after an error.
    if (received) *received = 0;
    if (Failed(rc)) return rc;
    uint16_t payload = length > NLI_HEADER_LENGTH ? length - NLI_HEADER_LENGTH : 0;
    if (received) *received = payload;
    // A short answer fails, but *received still reports how many payload bytes came back.
    if (payload < kLoaderInfoSize) return NLIE_SIZE_ERROR;
    if (info)
        std::memcpy(info, answer + NLI_HEADER_LENGTH, payload < capacity ? payload : capacity);
    return rc;
}

int32_t ReadFlashLayout(NLIDevice* device, uint8_t record[kFlashLayoutSize]) {
    Request r = command(device, 0xFB);
    uint8_t answer[kInfoAnswerRoom];
    uint16_t length = kInfoAnswerRoom;
    int32_t rc = exchange(device, r, answer, &length);
    if (Failed(rc)) return rc;
    if (length < NLI_HEADER_LENGTH + kFlashLayoutSize) return NLIE_SIZE_ERROR;
    std::memcpy(record, answer + NLI_HEADER_LENGTH, kFlashLayoutSize);
    return rc;
}

int32_t EraseSector(NLIDevice* device, uint8_t sector) {
    Request r = command(device, 0xA7);
    r.put(sector);
    return withCompletion(device, r);
}

int32_t EraseRange(NLIDevice* device, uint32_t first, uint32_t last) {
    Request r = command(device, 0xF7);
    // Two zero bytes precede the first and the last address; last is inclusive, as EraseFlashRange
    // passes first + size - 1.
    r.put(0).put(0).put32(first).put32(last);
    return withCompletion(device, r);
}

int32_t WriteFlashSeg(NLIDevice* device, uint32_t address, const uint8_t* data, uint16_t count) {
    // The word count is one byte: at most 255 words.
    if (count > kMaxWriteData || count / 2 > 0xFF) return NLIE_DATA_TOO_LARGE;
    // The length goes out in words, so an odd byte count is refused: 100 bytes are sent as 50
    // words, while 511 passes the size test and fails here.
    if (count % 2 != 0) return NLIE_INVALID_REQUEST;
    Request r = command(device, 0xA6);
    r.put16(segmentOf(address)).put16(offsetOf(address));
    // The word count is followed by a zero byte and then the data.
    r.put(static_cast<uint8_t>(count / 2)).put(0).append(data, count);
    return withCompletion(device, r);
}

int32_t WriteFlashLin(NLIDevice* device, uint32_t address, const uint8_t* data, uint16_t count) {
    if (count > kMaxWriteData) return NLIE_DATA_TOO_LARGE;
    Request r = command(device, 0xF6);
    // Unlike the segmented form, the length is a byte count in 16 bits with no parity rule.
    r.put32(address).put16(count).append(data, count);
    return withCompletion(device, r);
}

int32_t WriteRamSeg(NLIDevice* device, uint32_t address, const uint8_t* data, uint16_t count) {
    if (count > kMaxWriteData) return NLIE_DATA_TOO_LARGE;
    Request r = command(device, 0xA2);
    r.put16(segmentOf(address)).put16(offsetOf(address)).put16(count).append(data, count);
    return plain(device, r);
}

int32_t WriteRamLin(NLIDevice* device, uint32_t address, const uint8_t* data, uint16_t count) {
    if (count > kMaxWriteData) return NLIE_DATA_TOO_LARGE;
    Request r = command(device, 0xF2);
    r.put32(address).put16(count).append(data, count);
    // The answer is awaited unless the device's noWaitIO is set.
    return plain(device, r, device->noWaitIO == 0);
}

int32_t ReadMemSeg(NLIDevice* device, uint32_t address, uint8_t* buffer, uint16_t count) {
    if (count > kMaxReadData) return NLIE_DATA_TOO_LARGE;
    Request r = command(device, 0xA0);
    r.put16(segmentOf(address)).put16(offsetOf(address)).put16(count);
    return readMemory(device, r, buffer, count);
}

int32_t ReadMemLin(NLIDevice* device, uint32_t address, uint8_t* buffer, uint16_t count) {
    if (count > kMaxReadData) return NLIE_DATA_TOO_LARGE;
    Request r = command(device, 0xF0);
    r.put32(address).put16(count);
    return readMemory(device, r, buffer, count);
}

int32_t CopyRamToFlashSeg(NLIDevice* device, uint32_t source, uint32_t destination, uint16_t length,
                          uint16_t mode, uint32_t jump, bool completion) {
    Request r = command(device, 0xA8);
    r.put16(segmentOf(source)).put16(offsetOf(source));
    r.put16(segmentOf(destination)).put16(offsetOf(destination));
    // The jump address is split like the others, after the length and the mode.
    r.put16(length).put16(mode).put16(segmentOf(jump)).put16(offsetOf(jump));
    return copyRamToFlash(device, r, completion);
}

int32_t CopyRamToFlashLin(NLIDevice* device, uint32_t source, uint32_t destination, uint16_t length,
                          uint16_t mode, uint32_t jump, bool completion) {
    Request r = command(device, 0xF8);
    r.put32(source).put32(destination).put16(length).put16(mode).put32(jump);
    return copyRamToFlash(device, r, completion);
}

uint32_t LockRam(NLIDevice* device, uint16_t size) {
    Request r = command(device, 0xA1);
    r.put16(size);
    uint8_t answer[kAnswerRoom];
    uint16_t length = kAnswerRoom;
    int32_t rc = exchange(device, r, answer, &length);
    // Zero stands for every failure: a send error, an answer without six payload bytes, or a
    // nonzero status word.
    if (Failed(rc) || length < NLI_HEADER_LENGTH + 6) return 0;
    if (getU16(answer + NLI_HEADER_LENGTH) != 0) return 0;
    // The 32-bit value follows the 16-bit status word.
    return getU32(answer + NLI_HEADER_LENGTH + 2);
}

int32_t UnlockRam(NLIDevice* device, uint32_t address) {
    Request r = command(device, 0xA4);
    r.put32(address);
    int32_t rc = plain(device, r);
    // Only the send's return code counts; the answer is not examined and any non-failed code
    // becomes 0.
    return Failed(rc) ? rc : 0;
}

int32_t RamLockStatus(NLIDevice* device) {
    Request r = command(device, 0xAD);
    int32_t rc = plain(device, r);
    return Failed(rc) ? rc : 0;
}

// The four dispatchers pick the linear request when linear is set and the segmented one otherwise;
// WriteFlash in segmented mode also requires an even count.
int32_t ReadMemory(NLIDevice* device, bool linear, uint32_t address, uint8_t* buffer,
                   uint16_t count) {
    return linear ? ReadMemLin(device, address, buffer, count)
                  : ReadMemSeg(device, address, buffer, count);
}

int32_t WriteFlash(NLIDevice* device, bool linear, uint32_t address, const uint8_t* data,
                   uint16_t count) {
    return linear ? WriteFlashLin(device, address, data, count)
                  : WriteFlashSeg(device, address, data, count);
}

int32_t WriteRam(NLIDevice* device, bool linear, uint32_t address, const uint8_t* data,
                 uint16_t count) {
    return linear ? WriteRamLin(device, address, data, count)
                  : WriteRamSeg(device, address, data, count);
}

int32_t CopyRamToFlash(NLIDevice* device, bool linear, uint32_t source, uint32_t destination,
                       uint16_t length, uint16_t mode, uint32_t jump, bool completion) {
    return linear ? CopyRamToFlashLin(device, source, destination, length, mode, jump, completion)
                  : CopyRamToFlashSeg(device, source, destination, length, mode, jump, completion);
}

// ---------------------------------------------------------------------------------------------
// Operations

int32_t Probe(NLIDevice* device) {
    // A single 0x00 byte with no complement; its answer is not examined, so success only shows
    // that an answer arrived.
    Request r(device);
    r.put(0x00);
    return plain(device, r);
}

bool IsDeviceAvailable(NLIDevice* device, bool tryScrambled) {
    NLITransport* transport = device->transport;
    // Without a transport nothing is sent.
    if (transport == nullptr) return false;
    // A serial transport gets one plain probe and its scramble record is left untouched.
    if (transport->protocol == PROTOCOL_SERIAL) return !Failed(Probe(device));

    // The scramble record stays on the transport, so every later request on it is affected,
    // including after a successful probe here.
    if (tryScrambled) std::memcpy(&transport->scramble, &kKeyRecord, sizeof kKeyRecord);
    if (!Failed(Probe(device))) return true;
    if (!tryScrambled) return false;

    // Modules that answer only plain requests: scrambling off, then two plain attempts.
    transport->scramble.mode &= ~static_cast<uint32_t>(0xFF);
    if (!Failed(Probe(device))) return true;
    return !Failed(Probe(device));
}

int32_t IsLinearAddressing(NLIDevice* device, bool* linear) {
    uint8_t info[kLoaderInfoSize];
    // ReadLoaderInfo fails unless at least kLoaderInfoSize bytes came back, so info is fully
    // filled when this succeeds.
    int32_t rc = ReadLoaderInfo(device, info, sizeof info, nullptr);
    if (Failed(rc)) {
        FirmwareTrace("- Error %d (0x%X) [%s] from NLIReadDeviceDef.", static_cast<int>(rc),
                      static_cast<unsigned>(rc), ResultCodeName(rc));
        // A timeout is not reported to the caller; the module is then treated as segmented.
        if (rc == NLIE_TIMEOUT) {
            *linear = false;
            return 0;
        }
        if (Failed(rc)) return rc;
    }
    *linear = (info[12] & 1) != 0;
    return rc;
}

int32_t EraseFlashRange(NLIDevice* device, uint32_t first, uint32_t size) {
    bool linear = false;
    // Addressing is queried before the empty-range check, so a zero size still sends a loader-info
    // request.
    int32_t rc = IsLinearAddressing(device, &linear);
    if (Failed(rc)) return rc;
    if (size == 0) return 0;
    if (linear) return EraseRange(device, first, first + size - 1);
    uint8_t sectors[kSectorCount];
    size_t n = SectorsForRange(first, size, sectors);
    // Sectors are erased in table order and the loop stops at the first failure, leaving earlier
    // sectors already erased.
    for (size_t i = 0; i < n; ++i) {
        rc = EraseSector(device, sectors[i]);
        if (Failed(rc)) return rc;
    }
    return 0;
}

void RebootModule(NLIDevice* device, bool linearAddressing) {
    if (linearAddressing) {
        NLIReboot(device);
        return;
    }
    // A copy with zero source, destination, length and mode and jump 0xFFFF0000, that is segment
    // 0xFFFF and offset 0, with no completion awaited; its result is ignored.
    CopyRamToFlashSeg(device, 0, 0, 0, 0, 0xFFFF0000, false);
}

} // namespace firmware
