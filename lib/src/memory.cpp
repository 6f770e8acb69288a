// Memory areas of a module and the shared RAM of the intelligent modules behind it.
#include "request.h"

namespace {

using namespace nli;

// Room for a read answer: both read calls and NLIENumMemory receive into a stack buffer of this
// size, and readData never copies more than actually arrived in it.
constexpr uint16_t kReadRoom = 600;
// Write answers carry only a status, so a smaller receive buffer is enough.
constexpr uint16_t kWriteRoom = 200;
// An access-memory answer that meets the 600-byte limit still carries the 9-byte header.
constexpr uint16_t kAccessRoom = NLI_HEADER_LENGTH + NLI_MAX_ACCESS_MEMORY;
// Data, or the entry count of a list answer, starts right after the status word.
constexpr uint16_t kDataAt = kStatusDataOffset;
constexpr uint16_t kListAt = 13; // after status and count
// Every request buffer below is sized for this header plus its fixed fields, so a device with a
// longer header is refused by badDevice before anything is written.
constexpr uint16_t kMaxRequestHeader = NLI_ADDRESSED_HEADER_LENGTH;

constexpr uint8_t kWriteMemory = 0x24;
constexpr uint8_t kReadMemory = 0x25;
constexpr uint8_t kEnumMemory = 0x26;
constexpr uint8_t kAccessMemory = 0x27;
constexpr uint8_t kReadSharedRam = 0x28;
constexpr uint8_t kWriteSharedRam = 0x29;
constexpr uint16_t kSharedRamHighBit = 0x8000;

// Reads deliver their data on a clean status and on the length warning.
bool deliversData(uint16_t status) {
    // Only the low 12 bits of the status count here, so a status whose low bits are 0 still
    // delivers its data.
    return (status & 0x0FFF) == 0 || status == NLIE_LENGTH_WARNING;
}

bool badDevice(const NLIDevice* device) {
    // A header longer than the addressed form would overrun the fixed-size request buffers.
    return device == nullptr || device->headerLength > kMaxRequestHeader;
}

// Sends and checks that the answer holds at least its status word. received: the bytes of the
// answer, never more than room. 0, 0x8004 for an answer cut to room, or the failure.
template <size_t Room>
int32_t exchange(NLIDevice* device, RequestBuffer<Room>& request, uint8_t* response, uint16_t room,
                 uint16_t* received) {
    // received comes back as the number of answer bytes stored. Any delivered result other than a
    // cut answer becomes 0, so callers see 0, NLIE_BUFFER_TOO_SMALL or a failure.
    int32_t result = sendRequest(device, request, response, room, *received, kDataAt);
    if (!delivered(result)) return result;
    return result == NLIE_BUFFER_TOO_SMALL ? result : 0;
}

// Sends a read and copies the data the status allows, never more than the module sent.
template <size_t Room>
int32_t readData(NLIDevice* device, RequestBuffer<Room>& request, uint16_t length, void* buffer) {
    uint8_t response[kReadRoom];
    uint16_t received = 0;
    int32_t result = exchange(device, request, response, sizeof response, &received);
    if (!delivered(result)) return result;
    uint16_t status = answerStatus(response);
    if (!deliversData(status)) return statusResult(status);
    // Copies no more than was asked for and no more than arrived. For example, with length 100 and
    // 60 data bytes received, n is 60.
    uint16_t available = static_cast<uint16_t>(received - kDataAt);
    uint16_t n = available < length ? available : length;
    if (n != 0) std::memcpy(buffer, response + kDataAt, n);
    // With n short of length, the outcome depends on why: a cut answer reports the cut, a length
    // warning is accepted as a short read, and anything else is treated as a foreign answer.
    if (n < length && result == NLIE_BUFFER_TOO_SMALL) return result; // cut on its way
    // A short answer that does not say so would leave stale bytes looking like data.
    if (n < length && status != NLIE_LENGTH_WARNING) return NLIE_INVALID_RESPONSE;
    return statusResult(status);
}

template <size_t Room> int32_t writeData(NLIDevice* device, RequestBuffer<Room>& request) {
    uint8_t response[kWriteRoom];
    uint16_t received = 0;
    int32_t result = exchange(device, request, response, sizeof response, &received);
    // Unlike a read, a write treats a cut answer as a failure too.
    if (result != 0) return result;
    return statusResult(answerStatus(response));
}

// Counts the records the module must answer with an entry in NLIAccessMemory.
uint16_t readRecords(const NLIMemoryAccess* records, uint16_t count) {
    uint16_t n = 0;
    for (uint16_t i = 0; i < count; ++i)
        if (records[i].direction == NLI_MEMORY_READ) ++n;
    return n;
}

template <size_t Room>
void putSharedRamAddress(RequestBuffer<Room>& request, uint8_t code, uint16_t base, uint16_t slot,
                         uint16_t address, uint16_t length) {
    request.put(code);
    // The top bit of the address travels as its own flag byte and is cleared from the address
    // word. For example, 0x8010 is sent as flag 1 and address 0x0010.
    request.put((address & kSharedRamHighBit) != 0 ? 1 : 0);
    request.put16(base);
    request.put16(slot);
    request.put16(static_cast<uint16_t>(address & ~kSharedRamHighBit));
    request.put16(length);
}

} // namespace

extern "C" {

NLI_API int32_t NLIReadMemory(NLIDevice* device, uint16_t memoryType, uint32_t address,
                              uint16_t length, void* buffer) {
    if (badDevice(device)) return NLIE_INVALID_DEVICE;
    if (length > NLI_MAX_MEMORY_READ) return NLIE_DATA_TOO_LARGE;
    if (buffer == nullptr && length != 0) return NLIE_INVALID_REQUEST;
    // Ten fixed bytes follow the header: code, a zero byte, type, length and a 32-bit address.
    RequestBuffer<kMaxRequestHeader + 10> request(device);
    request.put(kReadMemory);
    request.put(0);
    request.put16(memoryType);
    request.put16(length);
    request.put32(address);
    return readData(device, request, length, buffer);
}

NLI_API int32_t NLIWriteMemory(NLIDevice* device, uint16_t memoryType, uint32_t address,
                               uint16_t length, const void* data) {
    if (badDevice(device)) return NLIE_INVALID_DEVICE;
    if (length > NLI_MAX_MEMORY_WRITE) return NLIE_DATA_TOO_LARGE;
    if (data == nullptr && length != 0) return NLIE_INVALID_REQUEST;
    RequestBuffer<kMaxRequestHeader + 10 + NLI_MAX_MEMORY_WRITE> request(device);
    request.put(kWriteMemory);
    request.put(0);
    request.put16(memoryType);
    request.put16(length);
    request.put32(address);
    request.append(data, length);
    return writeData(device, request);
}

NLI_API int32_t NLIENumMemory(NLIDevice* device, uint16_t* count, void* buffer) {
    if (badDevice(device)) return NLIE_INVALID_DEVICE;
    // *count is the capacity of buffer in descriptors on entry and the number stored on return.
    if (count == nullptr || (buffer == nullptr && *count != 0)) return NLIE_INVALID_REQUEST;
    RequestBuffer<kMaxRequestHeader + 1> request(device);
    request.put(kEnumMemory);
    uint8_t response[kReadRoom];
    uint16_t received = 0;
    int32_t result = exchange(device, request, response, sizeof response, &received);
    if (!delivered(result)) {
        // When the answer could not be read as one, *count is cleared so the caller does not take
        // stale descriptors.
        if (answerShapeFailure(result)) *count = 0;
        return result;
    }
    uint16_t status = answerStatus(response);
    uint16_t announced = received >= kListAt ? getU16(response + kDataAt) : 0;
    // A status-0 answer too short to hold its count is treated as malformed.
    if (received < kListAt && status == 0) result = NLIE_INVALID_RESPONSE;
    uint16_t n = announced;
    // For example, with *count 4 and 6 descriptors announced, 4 are copied and
    // NLIE_BUFFER_TOO_SMALL is returned.
    if (n > *count) {
        n = *count;
        result = NLIE_BUFFER_TOO_SMALL;
    }
    auto present = static_cast<uint16_t>(
        received > kListAt ? (received - kListAt) / NLI_MEMORY_DESCRIPTOR_SIZE : 0);
    if (n > present) {
        n = present;
        // Fewer descriptors than announced: cut on its way, or the module miscounted.
        result = result == NLIE_BUFFER_TOO_SMALL ? result : NLIE_INVALID_RESPONSE;
    }
    // A non-zero module status takes precedence over any size result set above, though the
    // descriptors that did arrive are still copied.
    if (status != 0) result = statusResult(status);
    *count = n;
    if (n != 0)
        std::memcpy(buffer, response + kListAt,
                    static_cast<size_t>(n) * NLI_MEMORY_DESCRIPTOR_SIZE);
    return result;
}

NLI_API int32_t NLIAccessMemory(NLIDevice* device, NLIMemoryAccess* records, uint16_t count) {
    if (badDevice(device)) return NLIE_INVALID_DEVICE;
    if (records == nullptr && count != 0) return NLIE_INVALID_REQUEST;
    RequestBuffer<NLI_MAX_ACCESS_MEMORY> request(device);
    request.put(kAccessMemory);
    request.put(0);
    request.put16(count);
    // The lengths are tallied before each record is put into the request, so the request never
    // outgrows its buffer. Each record costs 9 bytes, and a write also costs its data. Each read
    // adds 9 bytes plus its length to the answer. For example, two reads of 100 bytes give an
    // answer of 4 + 109 + 109 = 222.
    uint32_t requestLength = static_cast<uint32_t>(device->headerLength) + 4;
    uint32_t answerLength = 4;
    for (uint16_t i = 0; i < count; ++i) {
        const NLIMemoryAccess& r = records[i];
        if (r.direction != NLI_MEMORY_READ && r.direction != NLI_MEMORY_WRITE)
            return NLIE_INVALID_REQUEST;
        if (r.data == nullptr && r.length != 0) return NLIE_INVALID_REQUEST;
        requestLength += 9;
        if (r.direction == NLI_MEMORY_WRITE)
            requestLength += r.length;
        else
            answerLength += 9u + r.length;
        if (requestLength > NLI_MAX_ACCESS_MEMORY || answerLength > NLI_MAX_ACCESS_MEMORY)
            return NLIE_DATA_TOO_LARGE;
        request.put(r.direction);
        request.put16(r.memoryType);
        request.put32(r.address);
        request.put16(r.length);
        if (r.direction == NLI_MEMORY_WRITE) request.append(r.data, r.length);
    }

    uint8_t response[kAccessRoom];
    uint16_t received = 0;
    int32_t result = exchange(device, request, response, sizeof response, &received);
    if (result != 0) return result;
    uint16_t status = answerStatus(response);
    // Here every bit of the low 12 must be clear, so a length warning ends the call before any
    // record is filled.
    if ((status & 0x0FFF) != 0) return statusResult(status);
    // A good answer without its entry count delivered nothing for the read records.
    if (received < kListAt)
        return readRecords(records, count) == 0 ? statusResult(status) : NLIE_INVALID_RESPONSE;

    // Entries answer the read records in order; each must fit in what actually arrived.
    uint16_t entries = getU16(response + kDataAt);
    uint32_t at = kListAt;
    uint16_t walked = 0;
    for (uint16_t i = 0; i < count && walked < entries; ++i) {
        const NLIMemoryAccess& r = records[i];
        if (r.direction != NLI_MEMORY_READ) continue;
        // Each entry has a 9-byte head (the type at offset 1, the address at 3, the length at 7),
        // followed by its data.
        if (at + 9 > received) return NLIE_INVALID_RESPONSE;
        const uint8_t* e = response + at;
        // An entry must repeat the type, address and length of the read record it answers,
        // otherwise the answer belongs to some other request.
        if (getU16(e + 1) != r.memoryType || getU32(e + 3) != r.address ||
            getU16(e + 7) != r.length)
            return NLIE_INVALID_RESPONSE;
        if (at + 9 + r.length > received) return NLIE_INVALID_RESPONSE;
        if (r.length != 0) std::memcpy(r.data, e + 9, r.length);
        at += 9u + r.length;
        ++walked;
    }
    // More entries than read records: the answer is not for this request. Fewer: some records
    // got no data, and the call must not report them as read.
    if (walked < entries || walked < readRecords(records, count)) return NLIE_INVALID_RESPONSE;
    return statusResult(status);
}

NLI_API int32_t NLIReadSharedRAM(NLIDevice* device, uint16_t base, uint16_t slot, uint16_t address,
                                 uint16_t length, void* buffer) {
    if (badDevice(device)) return NLIE_INVALID_DEVICE;
    // The shared-RAM read uses the same 10 fixed bytes and the same data rules as NLIReadMemory.
    if (length > NLI_MAX_MEMORY_READ) return NLIE_DATA_TOO_LARGE;
    if (buffer == nullptr && length != 0) return NLIE_INVALID_REQUEST;
    RequestBuffer<kMaxRequestHeader + 10> request(device);
    putSharedRamAddress(request, kReadSharedRam, base, slot, address, length);
    return readData(device, request, length, buffer);
}

NLI_API int32_t NLIWriteSharedRAM(NLIDevice* device, uint16_t base, uint16_t slot, uint16_t address,
                                  uint16_t length, const void* data) {
    if (badDevice(device)) return NLIE_INVALID_DEVICE;
    // The data limit for a shared-RAM write is NLI_MAX_SHARED_RAM_WRITE, which also sizes this
    // request buffer.
    if (length > NLI_MAX_SHARED_RAM_WRITE) return NLIE_DATA_TOO_LARGE;
    if (data == nullptr && length != 0) return NLIE_INVALID_REQUEST;
    RequestBuffer<kMaxRequestHeader + 10 + NLI_MAX_SHARED_RAM_WRITE> request(device);
    putSharedRamAddress(request, kWriteSharedRam, base, slot, address, length);
    request.append(data, length);
    return writeData(device, request);
}

} // extern "C"
