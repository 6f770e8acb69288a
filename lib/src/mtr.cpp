// Remote-master mailbox: data transfers and commands through the module's shared RAM.
#include "internal.h"

#include <ctime>

namespace {

using namespace nli;

// The command block starts here and its first four bytes double as the status the wait loop reads;
// the data window starts 12 bytes later (0x8030 + 12 = 0x803C), just past the 12-byte transfer
// block.
constexpr uint16_t kCommandBlock = 0x8030;
constexpr uint16_t kDataWindow = 0x803C;
constexpr uint16_t kStatusLength = 4;

// Start codes go into byte 0 of the command block, always in a separate write made after the rest
// of the block is in place.
constexpr uint8_t kStartCommand = 6;
constexpr uint8_t kStartRead = 7;
constexpr uint8_t kStartWrite = 8;

// Values of status byte 1; anything else counts as still busy, so the wait polls again.
constexpr uint8_t kStateDone = 2;
constexpr uint8_t kStateFailed = 3;

// A busy mailbox is asked again after this pause rather than flooded with reads.
constexpr long kBusyPauseNs = 1000000;

enum class Poll {
    Data,     // a failed status read is returned at once; one-byte error code
    Command,  // time-out checked before every read, failed reads repeated; one-byte code
    Extended, // failed reads repeated; two-byte code
};

// The difference is taken modulo 2^32, so a millisecond clock that wraps between start and now
// still gives the right elapsed time.
uint32_t elapsedSince(uint32_t start) {
    return static_cast<uint32_t>(clockMs() - start);
}

// Sleeps for the shorter of 1 ms and the time left, and not at all once the time-out has passed:
// with a 100 ms time-out and 30 ms elapsed it sleeps 1 ms; with 99.6 ms elapsed (99 counted) it
// also sleeps 1 ms.
void pauseWithin(uint32_t start, uint16_t timeoutMs) {
    uint32_t elapsed = elapsedSince(start);
    if (elapsed >= timeoutMs) return;
    long remainingNs = static_cast<long>(timeoutMs - elapsed) * 1000000L;
    timespec pause{0, remainingNs < kBusyPauseNs ? remainingNs : kBusyPauseNs};
    nanosleep(&pause, nullptr);
}

// The mailbox's own verdict; a failure without an error code must not read as success.
int32_t failureCode(uint16_t code) {
    // A failure code of 0 becomes NLIE_INVALID_RESPONSE.
    return code != 0 ? code : NLIE_INVALID_RESPONSE;
}

// A shared-RAM step happened only when the module answered a clean status. Any other word, even
// one that carries bit 0x2000 and so would read as a warning, means the bytes did not move; the
// transfer stops there with a result no caller can take for success.
int32_t stepResult(int32_t result) {
    if (result == 0) return 0;
    return failed(result) ? result : NLIE_INVALID_RESPONSE;
}

// Every shared-RAM step in this file goes through these two wrappers, so only a clean 0 lets a
// transfer continue.
int32_t readRam(NLIDevice* device, uint16_t base, uint16_t slot, uint16_t address, uint16_t length,
                void* buffer) {
    return stepResult(NLIReadSharedRAM(device, base, slot, address, length, buffer));
}

int32_t writeRam(NLIDevice* device, uint16_t base, uint16_t slot, uint16_t address, uint16_t length,
                 const void* data) {
    return stepResult(NLIWriteSharedRAM(device, base, slot, address, length, data));
}

// Reads the four status bytes until byte 1 shows done or failed, or the device's time-out runs
// out.
int32_t waitForMailbox(NLIDevice* device, uint16_t base, uint16_t slot, Poll mode) {
    uint32_t start = clockMs();
    for (;;) {
        // With a time-out of 0, Command mode returns NLIE_TIMEOUT without reading the status once.
        if (mode == Poll::Command && elapsedSince(start) >= device->timeoutMs) return NLIE_TIMEOUT;
        uint8_t status[kStatusLength] = {};
        int32_t result = readRam(device, base, slot, kCommandBlock, kStatusLength, status);
        // In Command and Extended modes a failed read is not returned; it falls through to the
        // time-out check and the pause, then is repeated.
        if (result != 0) {
            if (mode == Poll::Data) return result;
        } else if (status[1] == kStateDone) {
            return 0;
        } else if (status[1] == kStateFailed) {
            // Extended takes bytes 2 and 3 as a 16-bit code; the other modes take byte 2 alone.
            if (mode == Poll::Extended) return failureCode(getU16(status + 2));
            return failureCode(status[2]);
        }
        // Data and Extended check the time-out only after a read, so they read at least once even
        // with a time-out of 0.
        if (mode != Poll::Command && elapsedSince(start) >= device->timeoutMs) return NLIE_TIMEOUT;
        pauseWithin(start, device->timeoutMs);
    }
}

// Bytes 0 to 3 are written as zero, clearing both the start byte and state byte 1, so the wait
// that follows cannot see a state left from an earlier transfer; area, offset and length follow as
// 16-bit words.
int32_t writeTransferBlock(NLIDevice* device, uint16_t base, uint16_t slot, uint8_t area,
                           uint16_t offset, uint16_t length) {
    uint8_t block[12] = {};
    putU16(block + 4, area);
    putU16(block + 6, offset);
    putU16(block + 8, length);
    return writeRam(device, base, slot, kCommandBlock, sizeof block, block);
}

// The block's offset word is 16 bits: a transfer must not wrap to the start of the area.
bool fitsArea(uint16_t offset, uint16_t length) {
    // Offset 0xFF00 with length 0x100 ends exactly at 0x10000 and passes; length 0x101 is
    // rejected.
    return static_cast<uint32_t>(offset) + length <= 0x10000u;
}

// Code goes at bytes 4 and 5 and parameters from byte 6; the block and its parameters are written
// first, then the two-byte start overwrites bytes 0 and 1.
int32_t command(NLIDevice* device, uint16_t base, uint16_t slot, uint16_t code,
                const void* parameters, uint16_t parameterLength, Poll mode) {
    uint8_t block[6 + NLI_MTR_MAX_PARAMETERS] = {};
    putU16(block + 4, code);
    if (parameterLength != 0) std::memcpy(block + 6, parameters, parameterLength);
    int32_t result = writeRam(device, base, slot, kCommandBlock,
                              static_cast<uint16_t>(6 + parameterLength), block);
    if (result != 0) return result;
    const uint8_t start[2] = {kStartCommand, 0};
    result = writeRam(device, base, slot, kCommandBlock, sizeof start, start);
    if (result != 0) return result;
    return waitForMailbox(device, base, slot, mode);
}

} // namespace

extern "C" {

// Each chunk is described, its bytes placed in the data window, then started and awaited; a
// failure in a later chunk returns with the earlier chunks already written.
NLI_API int32_t NLIWriteMTRData(NLIDevice* device, uint16_t base, uint16_t slot, uint8_t area,
                                const void* data, uint16_t length, uint16_t offset) {
    if (device == nullptr) return NLIE_INVALID_DEVICE;
    if (length == 0) return 0;
    if (data == nullptr) return NLIE_INVALID_REQUEST;
    if (!fitsArea(offset, length)) return NLIE_DATA_TOO_LARGE;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // Because fitsArea passed, offset + done stays below 0x10000, so the 16-bit cast of at never
    // wraps.
    for (uint32_t done = 0; done < length;) {
        uint16_t chunk =
            static_cast<uint16_t>(length - done > NLI_MTR_CHUNK ? NLI_MTR_CHUNK : length - done);
        uint16_t at = static_cast<uint16_t>(offset + done);
        int32_t result = writeTransferBlock(device, base, slot, area, at, chunk);
        if (result != 0) return result;
        result = writeRam(device, base, slot, kDataWindow, chunk, bytes + done);
        if (result != 0) return result;
        // One start byte is enough here: writeTransferBlock already zeroed state byte 1.
        const uint8_t start = kStartWrite;
        result = writeRam(device, base, slot, kCommandBlock, 1, &start);
        if (result != 0) return result;
        result = waitForMailbox(device, base, slot, Poll::Data);
        if (result != 0) return result;
        done += chunk;
    }
    return 0;
}

// Unlike the write, each chunk is started and awaited before its bytes are read from the data
// window; on failure the buffer holds the chunks read so far.
NLI_API int32_t NLIReadMTRData(NLIDevice* device, uint16_t base, uint16_t slot, uint8_t area,
                               void* buffer, uint16_t length, uint16_t offset) {
    if (device == nullptr) return NLIE_INVALID_DEVICE;
    if (length == 0) return 0;
    if (buffer == nullptr) return NLIE_INVALID_REQUEST;
    if (!fitsArea(offset, length)) return NLIE_DATA_TOO_LARGE;
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    for (uint32_t done = 0; done < length;) {
        uint16_t chunk =
            static_cast<uint16_t>(length - done > NLI_MTR_CHUNK ? NLI_MTR_CHUNK : length - done);
        uint16_t at = static_cast<uint16_t>(offset + done);
        int32_t result = writeTransferBlock(device, base, slot, area, at, chunk);
        if (result != 0) return result;
        const uint8_t start[2] = {kStartRead, 0};
        result = writeRam(device, base, slot, kCommandBlock, sizeof start, start);
        if (result != 0) return result;
        result = waitForMailbox(device, base, slot, Poll::Data);
        if (result != 0) return result;
        result = readRam(device, base, slot, kDataWindow, chunk, bytes + done);
        if (result != 0) return result;
        done += chunk;
    }
    return 0;
}

// No parameters, so only the 6-byte header is written; Command mode repeats failed status reads
// until the time-out.
NLI_API int32_t NLIDoMTRCommand(NLIDevice* device, uint16_t base, uint16_t slot, uint16_t code) {
    if (device == nullptr) return NLIE_INVALID_DEVICE;
    return command(device, base, slot, code, nullptr, 0, Poll::Command);
}

NLI_API int32_t NLIDoMTRCommandEx(NLIDevice* device, uint16_t base, uint16_t slot, uint16_t code,
                                  const void* parameters, uint16_t parameterLength) {
    if (device == nullptr) return NLIE_INVALID_DEVICE;
    // The command block has room for NLI_MTR_MAX_PARAMETERS bytes after its 6-byte header, so
    // longer parameter lists are refused before anything is written.
    if (parameterLength > NLI_MTR_MAX_PARAMETERS) return NLIE_DATA_TOO_LARGE;
    if (parameters == nullptr && parameterLength != 0) return NLIE_INVALID_REQUEST;
    return command(device, base, slot, code, parameters, parameterLength, Poll::Extended);
}

// The XPLC entry points forward unchanged, so they keep the same argument checks and results.
NLI_API int32_t XPLCWriteMTRData(NLIDevice* device, uint16_t base, uint16_t slot, uint8_t area,
                                 const void* data, uint16_t length, uint16_t offset) {
    return NLIWriteMTRData(device, base, slot, area, data, length, offset);
}

NLI_API int32_t XPLCReadMTRData(NLIDevice* device, uint16_t base, uint16_t slot, uint8_t area,
                                void* buffer, uint16_t length, uint16_t offset) {
    return NLIReadMTRData(device, base, slot, area, buffer, length, offset);
}

NLI_API int32_t XPLCDoMTRCommand(NLIDevice* device, uint16_t base, uint16_t slot, uint16_t code) {
    return NLIDoMTRCommand(device, base, slot, code);
}

NLI_API int32_t XPLCDoMTRCommandEx(NLIDevice* device, uint16_t base, uint16_t slot, uint16_t code,
                                   const void* parameters, uint16_t parameterLength) {
    return NLIDoMTRCommandEx(device, base, slot, code, parameters, parameterLength);
}

} // extern "C"
