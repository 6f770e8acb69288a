// The flash download. Every step that fails returns at once with its result; nothing already
// written is undone (the module is left in its boot loader). The firmware trace lines are the
// only report of which step failed.
#include "firmware/download.h"

#include "firmware/results.h"
#include "firmware/trace.h"

#include "nliwire/le.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

namespace firmware {

namespace {

// The read-back buffer of a chunk and of the identity area.
constexpr uint16_t kReadBufferSize = 600;
// Each written chunk is read back into a kReadBufferSize array, so neither chunk size may exceed
// it.
static_assert(kChunkLinear <= kReadBufferSize && kChunkSegmented <= kReadBufferSize);

constexpr int kChunkAttempts = 10; // failures of one chunk before the download gives up
// Bytes requested from NLIReadVersionInfo by ProgramImage and DownloadBinFile. The boot version is
// read from byte 1 and the OS version from byte 5.
constexpr uint16_t kVersionInfoRoom = 52;
constexpr uint16_t kCatchVersionRoom = 50;
constexpr uint16_t kCatchTimeoutSerialMs = 100; // per request while catching the boot loader
constexpr uint16_t kCatchTimeoutNetworkMs = 5;
constexpr uint32_t kProbePauseMs = 10;      // between availability probes of a returning module
constexpr uint32_t kBootOsReadPauseMs = 20; // between reads of DT_BOOT_OS
constexpr int kRaisedNice = -10;            // the priority the boot-loader catch runs at

// Shared by every download in the process. Each step reads the current value when it reaches it,
// so SetDownloadTimings during a download affects the steps still to come.
DownloadTimings gTimings;

using nli::getU16;
using nli::getU32;

// Traces "- Error <n> (0x<n>) <what>" and returns the result, so that a failing step is one line.
int32_t traceError(int32_t rc, const char* what) {
    FirmwareTrace("- Error %d (0x%X) %s", static_cast<int>(rc), static_cast<unsigned>(rc), what);
    return rc;
}
// The same with the result's name: "- Error <n> (0x<n>) [<name>] <what>".
int32_t traceNamedError(int32_t rc, const char* what) {
    FirmwareTrace("- Error %d (0x%X) [%s] %s", static_cast<int>(rc), static_cast<unsigned>(rc),
                  ResultCodeName(rc), what);
    return rc;
}

// A monotonic millisecond count truncated to 32 bits, so it wraps about every 49.7 days. reached()
// accounts for the wrap.
uint32_t nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

// True once now has reached deadline (wrap-around safe).
bool reached(uint32_t deadline) {
    // Example: deadline 0xFFFFFFF0 and now 0x10 give a difference of 0x20, which is not negative,
    // so the deadline counts as reached across the wrap.
    return static_cast<int32_t>(nowMs() - deadline) >= 0;
}

void sleepMs(uint32_t ms) {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // nanosleep writes the unslept time back into ts, so an interrupted sleep resumes for only the
    // remainder.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

bool onSerialLink(const NLIDevice* device) {
    // Both the probe pauses and the catch time-outs use this to pick their serial or network
    // values.
    return device->transport != nullptr && device->transport->protocol == PROTOCOL_SERIAL;
}

void report(DownloadObserver* observer, DownloadPhase phase, uint32_t done = 0,
            uint32_t total = 0) {
    // A null observer is allowed; progress is then simply not reported.
    if (observer) observer->progress(phase, done, total);
}

VersionTriple versionAt(const uint8_t* p) {
    VersionTriple v;
    v.major = p[0];
    v.minor = p[1];
    // Major and minor are single bytes. Build is the 16-bit value that starts two bytes in, so
    // each triple spans four bytes.
    v.build = getU16(p + 2);
    return v;
}

// Raises the scheduling priority of the calling thread for the boot-loader catch, best effort
// (an unprivileged process may not raise it), and always puts it back.
class PriorityBoost {
  public:
    PriorityBoost() {
        // getpriority may legitimately return -1, so errno is cleared first and checked afterwards
        // to tell an error apart.
        errno = 0;
        int current = getpriority(PRIO_PROCESS, 0);
        // Nothing changes when the process already runs at -10 or a higher priority.
        if (errno != 0 || current <= kRaisedNice) return;
        saved_ = current;
        raised_ = setpriority(PRIO_PROCESS, 0, kRaisedNice) == 0;
    }
    ~PriorityBoost() {
        if (raised_) setpriority(PRIO_PROCESS, 0, saved_);
    }
    PriorityBoost(const PriorityBoost&) = delete;
    PriorityBoost& operator=(const PriorityBoost&) = delete;

  private:
    int saved_ = 0;
    bool raised_ = false;
};

// Restores the device's time-out and retries.
class DeviceSettings {
  public:
    explicit DeviceSettings(NLIDevice* device)
        : device_(device), timeoutMs_(device->timeoutMs), retries_(device->retries) {}
    ~DeviceSettings() {
        device_->timeoutMs = timeoutMs_;
        device_->retries = retries_;
    }
    DeviceSettings(const DeviceSettings&) = delete;
    DeviceSettings& operator=(const DeviceSettings&) = delete;

  private:
    NLIDevice* device_;
    uint16_t timeoutMs_;
    uint16_t retries_;
};

// Writes the saved transport record back, so that the scrambling the probes chose does not
// outlive the download.
class TransportRestore {
  public:
    explicit TransportRestore(NLITransport* transport)
        : transport_(transport), saved_(*transport) {}
    ~TransportRestore() { *transport_ = saved_; }
    TransportRestore(const TransportRestore&) = delete;
    TransportRestore& operator=(const TransportRestore&) = delete;

  private:
    NLITransport* transport_;
    NLITransport saved_;
};

// Probes a restarting module until it answers or limitMs pass.
bool waitAvailable(NLIDevice* device, bool tryScrambled, uint32_t limitMs) {
    // IsDeviceAvailable is called at least once, even with limitMs 0, and is probed again every
    // kProbePauseMs until the deadline passes.
    uint32_t deadline = nowMs() + limitMs;
    for (;;) {
        if (IsDeviceAvailable(device, tryScrambled)) return true;
        if (reached(deadline)) return false;
        sleepMs(kProbePauseMs);
    }
}

struct ImageBuffer {
    // Allocated without throwing. A null pointer here is turned into kRamAllocateError by each
    // caller.
    std::unique_ptr<uint8_t[]> bytes{new (std::nothrow) uint8_t[kImageBufferSize]};
};

bool overlaps(uint64_t aFirst, uint64_t aLast, uint64_t bFirst, uint64_t bLast) {
    // Both ranges include their last address, so [0, 9] and [9, 20] overlap.
    return aFirst <= bLast && bFirst <= aLast;
}

// State of one ProgramImage run.
struct Job {
    NLIDevice* device;
    LoadedImage& image;
    DownloadObserver* observer;
    bool linear = false;
    bool runsOS = false;
    FlashLayout layout{};
    uint32_t eraseStart = 0;
    uint32_t eraseSize = 0;
    bool ramMode = false;
    uint32_t lockedAddress = 0;
    uint32_t blockSize = 0;
};

uint16_t kindOf(const LoadedImage& image) {
    return image.header.imageKind;
}

// Writes a two-byte flag into RAM and reads the installed OSDef. It then asks the module to copy
// RAM to flash and restart. The copy's own result is not used; success is judged only by the
// module answering again within comeBackMs.
int32_t quickBoot(Job& job) {
    NLIDevice* device = job.device;
    const uint8_t flag[2] = {0xAA, 0xAA};
    int32_t rc = WriteRamSeg(device, kQuickBootFlagAddress, flag, 2);
    if (Failed(rc)) return traceError(rc, "Writing Ram for QuickBoot");
    uint8_t record[sizeof(OSDef)];
    rc = ReadMemSeg(device, kInstalledOSDefSeg, record, sizeof record);
    if (Failed(rc)) return traceError(rc, "reading OSDef");
    // Chooses 0xF0000000 when the word at offset 8 of the installed OSDef is all ones, and
    // 0xE0000000 otherwise.
    uint32_t destination = getU32(record + 8) == 0xFFFFFFFF ? 0xF0000000 : 0xE0000000;
    report(job.observer, DownloadPhase::EnteringBootLoader);
    CopyRamToFlashSeg(device, kQuickBootSource, destination, 0, 1, job.layout.restartAddress,
                      false);
    if (!waitAvailable(device, false, gTimings.comeBackMs)) return kBooterDidNotBoot;
    return 0;
}

// Sets the erase range, RAM mode and (boot loader) the locked RAM; may erase or QuickBoot.
int32_t prepare(Job& job) {
    LoadedImage& image = job.image;
    NLIDevice* device = job.device;
    switch (kindOf(image)) {
    case IMAGE_OS_BLOCK: {
        OSDef def;
        def.start = image.imageAddress;
        def.end = image.imageAddress + image.imageLength - 1;
        def.runAddress = image.runAddress;
        def.crc = image.crc;
        // The OSDef goes into the last sizeof(OSDef) bytes of the block inside the buffer.
        // checkImage's minimum capacity of 0x10000 keeps this within the buffer for both block
        // sizes.
        std::memcpy(image.buffer + job.blockSize - sizeof(OSDef), &def, sizeof def);
        // Example: blockSize 0x8000 at 0xF0000000 with imageLength 0x1234 records end 0xF0001233
        // in the OSDef. The length then becomes 0x8000, so the whole block, OSDef included, is
        // written.
        image.imageLength = job.blockSize;
        job.eraseStart = image.imageAddress;
        job.eraseSize = job.blockSize;
        // When an operating system is running, QuickBoot replaces the sector erase.
        if (job.runsOS) return quickBoot(job);
        // The sector holding the block: 0 for E000:0000, 1 for F000:0000, and for a block
        // elsewhere its own sector rather than F000's.
        uint8_t sector = 1;
        uint8_t found[kSectorCount];
        if (SectorsForRange(image.imageAddress, 1, found) > 0) sector = found[0];
        report(job.observer, DownloadPhase::Erasing);
        int32_t rc = EraseSector(device, sector);
        return Failed(rc) ? traceError(rc, "erasing flash.") : 0;
    }
    case IMAGE_BOOT_LOADER: {
        job.ramMode = true;
        job.eraseStart = job.layout.bootAreaBase;
        job.eraseSize = job.layout.bootAreaSize;
        // The answer of the status request is not examined: which part of it would say that
        // the RAM is already locked is not known.
        RamLockStatus(device);
        // A nonzero result is the locked RAM's address. It stays in the job so ProgramImage can
        // unlock it if a later step fails.
        job.lockedAddress = LockRam(device, static_cast<uint16_t>(job.layout.bootAreaSize));
        if (job.lockedAddress == 0) {
            RamLockStatus(device);
            FirmwareTrace(" - Error locking ram.");
            return NLIE_RAM_ALREADY_LOCKED;
        }
        return 0;
    }
    default: // IMAGE_OS
        job.eraseStart = job.layout.osAreaBase;
        job.eraseSize = job.layout.osAreaSize;
        return 0;
    }
}

// The erase range a kind will use, known before anything is sent (for the checks).
void plannedRange(const Job& job, uint32_t& start, uint32_t& size) {
    // Gives the same ranges prepare sets, but changes nothing. This lets checkPlan test them
    // before the module is touched.
    switch (kindOf(job.image)) {
    case IMAGE_OS_BLOCK:
        start = job.image.imageAddress;
        size = job.blockSize;
        break;
    case IMAGE_BOOT_LOADER:
        start = job.layout.bootAreaBase;
        size = job.layout.bootAreaSize;
        break;
    default:
        start = job.layout.osAreaBase;
        size = job.layout.osAreaSize;
        break;
    }
}

// Whether [imageAddress, imageAddress + eraseSize - 1] overlaps [area, area + size - 1].
bool touchesArea(uint32_t imageAddress, uint32_t eraseSize, uint32_t area, uint32_t size) {
    // An empty range never overlaps. The 64-bit ends keep a range ending at 0xFFFFFFFF from
    // wrapping to zero.
    if (eraseSize == 0 || size == 0) return false;
    return overlaps(imageAddress, static_cast<uint64_t>(imageAddress) + eraseSize - 1, area,
                    static_cast<uint64_t>(area) + size - 1);
}

// Refuses, before anything is sent that changes the module, what would overrun the image
// buffer, the module's RAM staging area or the one-byte-word fields of the requests.
int32_t checkPlan(Job& job) {
    const LoadedImage& image = job.image;
    const FlashLayout& layout = job.layout;
    // The identity area is read back through a kReadBufferSize array in keepModuleAreas.
    if (layout.identityAreaSize > kReadBufferSize) {
        FirmwareTrace("\nIdentity area of %u bytes does not fit the read buffer.",
                      static_cast<unsigned>(layout.identityAreaSize));
        return NLIE_INVALID_RESPONSE;
    }
    uint32_t start = 0, size = 0;
    plannedRange(job, start, size);
    // length becomes the number of buffer bytes that writeAndVerify will send once keepModuleAreas
    // has extended the image.
    uint64_t length = kindOf(image) == IMAGE_OS_BLOCK ? job.blockSize : image.imageLength;
    if (touchesArea(image.imageAddress, size, layout.identityArea, layout.identityAreaSize)) {
        // An area that starts below the image would need a negative buffer offset.
        if (layout.identityArea < image.imageAddress) return kAddressOutOfRange;
        // Example: imageAddress 0x10000 with an identity area at 0x1FF00 of 0x100 bytes needs
        // length 0x10000.
        length = std::max<uint64_t>(length, static_cast<uint64_t>(layout.identityArea) -
                                                image.imageAddress + layout.identityAreaSize);
    }
    if (touchesArea(image.imageAddress, size, layout.addressArea, 6)) {
        if (layout.addressArea < image.imageAddress) return kAddressOutOfRange;
        length = std::max<uint64_t>(length, static_cast<uint64_t>(layout.addressArea) -
                                                image.imageAddress + 6);
    }
    // This checks the length after any growth from the two kept areas.
    if (length > image.capacity) return kAddressOutOfRange;
    if (kindOf(image) == IMAGE_BOOT_LOADER) {
        // Staged in the locked RAM and copied with a 16-bit length.
        if (layout.bootAreaSize > 0xFFFF || length > layout.bootAreaSize) {
            FirmwareTrace("\nBoot loader image of %lu bytes does not fit the RAM buffer (%u).",
                          static_cast<unsigned long>(length),
                          static_cast<unsigned>(layout.bootAreaSize));
            return kAddressOutOfRange;
        }
    }
    // This area check applies only to plain OS images on linear modules.
    if (kindOf(image) == IMAGE_OS && job.linear) {
        uint64_t areaEnd = static_cast<uint64_t>(layout.osAreaBase) + layout.osAreaSize;
        if (image.imageAddress < layout.osAreaBase || image.imageAddress + length > areaEnd) {
            FirmwareTrace("\nImage 0x%lX + 0x%lX lies outside the OS area 0x%lX + 0x%lX.",
                          static_cast<unsigned long>(image.imageAddress),
                          static_cast<unsigned long>(length),
                          static_cast<unsigned long>(layout.osAreaBase),
                          static_cast<unsigned long>(layout.osAreaSize));
            return kAddressOutOfRange;
        }
    }
    return 0;
}

// Keeps the module's identity and Ethernet address areas where the image would overwrite them.
int32_t keepModuleAreas(Job& job) {
    LoadedImage& image = job.image;
    const FlashLayout& layout = job.layout;
    if (touchesArea(image.imageAddress, job.eraseSize, layout.identityArea,
                    layout.identityAreaSize)) {
        // Large enough because checkPlan refused any identity area bigger than kReadBufferSize.
        uint8_t read[kReadBufferSize] = {};
        int32_t rc = ReadMemory(job.device, job.linear, layout.identityArea, read,
                                static_cast<uint16_t>(layout.identityAreaSize));
        if (Failed(rc)) return rc;
        // This offset cannot be negative or past the buffer, because checkPlan already tested the
        // same overlap.
        uint32_t offset = layout.identityArea - image.imageAddress;
        std::memcpy(image.buffer + offset, read, layout.identityAreaSize);
        image.imageLength = std::max(image.imageLength, offset + layout.identityAreaSize);
    }
    if (touchesArea(image.imageAddress, job.eraseSize, layout.addressArea, 6)) {
        uint32_t offset = layout.addressArea - image.imageAddress;
        // Over a serial link the device definition is not read, and the image's own six bytes are
        // kept. imageLength still grows so that they are written.
        if (!onSerialLink(job.device)) {
            // Seeded with the image's bytes so that an answer too short to carry bytes 4 to 9
            // leaves them as they were, like a failed read.
            uint8_t def[kDeviceDefSize] = {};
            std::memcpy(def + 4, image.buffer + offset, 6);
            if (!Failed(NLIReadDeviceDef(job.device, def, kDeviceDefSize)))
                std::memcpy(image.buffer + offset, def + 4, 6);
        }
        image.imageLength = std::max(image.imageLength, offset + 6);
    }
    return 0;
}

// 0xFF is the value erased flash already holds.
bool allErased(const uint8_t* p, uint16_t n) {
    for (uint16_t i = 0; i < n; ++i)
        if (p[i] != 0xFF) return false;
    return true;
}

// Sends the image in chunks from writeAddress, reading each chunk back and comparing it. A chunk
// is retried up to kChunkAttempts times in a row. A socket error ends the download at once.
int32_t writeAndVerify(Job& job, uint32_t writeAddress) {
    LoadedImage& image = job.image;
    NLIDevice* device = job.device;
    const FlashLayout& layout = job.layout;
    const uint16_t chunkSize = job.linear ? kChunkLinear : kChunkSegmented;
    uint32_t remaining = image.imageLength;
    uint32_t source = 0;
    uint32_t address = writeAddress;
    int attempts = 0;
    const uint32_t total = image.imageLength;
    while (remaining != 0) {
        uint16_t chunk = static_cast<uint16_t>(std::min<uint32_t>(chunkSize, remaining));
        // Example: 3 bytes remaining become a 4-byte chunk. checkImage requires an even capacity,
        // so this extra byte is still inside the buffer.
        if (chunk % 2 != 0) ++chunk; // the byte after the image is in the (even) buffer
        const uint8_t* data = image.buffer + source;
        bool ok = true;
        // Erased flash already holds 0xFF, RAM does not: staged images are sent whole.
        if (job.ramMode || !allErased(data, chunk)) {
            // The layout's mask and bits turn the image address into the address the module
            // expects.
            uint32_t deviceAddress = (address & layout.addressMask) | layout.addressBits;
            report(job.observer, DownloadPhase::Writing, source, total);
            int32_t rc = job.ramMode ? WriteRam(device, job.linear, deviceAddress, data, chunk)
                                     : WriteFlash(device, job.linear, deviceAddress, data, chunk);
            if (Failed(rc)) {
                FirmwareTrace("\nError %d (0x%X) from WriteMemory  Addr: %lX  Num2Do: %d",
                              static_cast<int>(rc), static_cast<unsigned>(rc),
                              static_cast<unsigned long>(deviceAddress), chunk);
                if (NLI_IS_SOCKET_ERROR(rc)) return rc; // the link is gone: no attempt can help
                ok = false;
            } else {
                uint8_t read[kReadBufferSize] = {};
                rc = ReadMemory(device, job.linear, deviceAddress, read, chunk);
                if (Failed(rc)) {
                    FirmwareTrace(
                        "\nError %d (0x%X) from ReadMemory on verify  Addr: %lX Num2Do: %d",
                        static_cast<int>(rc), static_cast<unsigned>(rc),
                        static_cast<unsigned long>(deviceAddress), chunk);
                    if (NLI_IS_SOCKET_ERROR(rc)) return rc;
                    ok = false;
                } else {
                    for (uint16_t i = 0; i < chunk; ++i) {
                        if (read[i] == data[i]) continue;
                        FirmwareTrace("\nMismatch at address %lX  Supposed to be %d, but read %d",
                                      static_cast<unsigned long>(address + i), data[i], read[i]);
                        ok = false;
                        break;
                    }
                }
            }
            if (ok) report(job.observer, DownloadPhase::Verifying, source + chunk, total);
        }
        if (!ok) {
            // The same chunk is sent again. attempts resets only after a chunk verifies.
            if (++attempts >= kChunkAttempts) return kVerifyFailed;
            continue;
        }
        attempts = 0;
        address += chunk;
        // Segmented form: when the offset carries past 0xFFFF, adding 0x0FFF0000 moves the segment
        // on by 0x1000 and clears the carry. For example, 0x10010000 becomes 0x20000000.
        if (!job.linear && (address & 0x10000) != 0) address += 0x0FFF0000;
        source += chunk;
        // A chunk rounded up past the last byte finishes the loop instead of wrapping remaining.
        remaining = chunk > remaining ? 0 : remaining - chunk;
    }
    report(job.observer, DownloadPhase::Verifying, total, total);
    return 0;
}

// The image's Family and Type against the module's, programmed where the module has none.
int32_t checkIdentity(Job& job) {
    const BinFileHeader& header = job.image.header;
    // The header's targetPlatform is passed as the family and targetFamily as the type.
    return CheckFamilyAndType(job.device, static_cast<uint8_t>(header.targetPlatform),
                              static_cast<uint8_t>(header.targetFamily), job.layout.identityArea);
}

int32_t finishBlock(Job& job) {
    NLIDevice* device = job.device;
    LoadedImage& image = job.image;
    report(job.observer, DownloadPhase::Restarting);
    RebootModule(device, job.linear);
    // The pause comes before probing begins. Serial links use their own timing field.
    sleepMs(onSerialLink(device) ? gTimings.blockRebootPauseSerialMs : gTimings.blockRebootPauseMs);
    if (!waitAvailable(device, true, gTimings.comeBackMs)) {
        FirmwareTrace("- Error updating the OS Signature");
        return kOsDidNotBoot;
    }
    report(job.observer, DownloadPhase::Confirming);
    // The address of the OSDef that prepare placed at the end of the block. For 0xF0000000 with
    // blockSize 0x8000 it is 0xF0008000 - sizeof(OSDef).
    uint32_t defAddress =
        (image.imageAddress & 0xFFFF0000) + job.blockSize - static_cast<uint32_t>(sizeof(OSDef));
    uint8_t record[sizeof(OSDef)];
    int32_t rc = ReadMemSeg(device, defAddress, record, sizeof record);
    if (Failed(rc)) return traceError(rc, "reading OSDef");
    OSDef def;
    std::memcpy(&def, record, sizeof def);
    if (def.bootSignature == kBootSignatureUnset) {
        FirmwareTrace("-  Error: OS not running.");
        return kOsNotRunning;
    }
    const uint8_t mark[2] = {0xAA, 0xAA};
    // Written into flash, 16 bytes into the OSDef, only after the boot signature shows that the OS
    // has started.
    rc = WriteFlashSeg(device, defAddress + 16, mark, 2);
    if (Failed(rc)) return traceError(rc, "writing to flash");
    return checkIdentity(job);
}

int32_t finishBootLoader(Job& job) {
    LoadedImage& image = job.image;
    report(job.observer, DownloadPhase::Restarting);
    int32_t rc = CopyRamToFlash(job.device, job.linear, job.layout.ramBuffer, image.imageAddress,
                                static_cast<uint16_t>(image.imageLength), 1,
                                job.layout.restartAddress, false);
    if (Failed(rc)) return traceNamedError(rc, "Copying ram to flash ram.");
    // Cleared so that ProgramImage does not unlock a second time.
    job.lockedAddress = 0; // the module unlocks its RAM when the copy is done
    return 0;
}

// Writes the OSDef into setup data, restarts the module and waits for it to return. It then keeps
// reading DT_BOOT_OS until a full record arrives or bootOsReadMs passes. Once the boot signature
// shows the OS ran, it writes the record back with the confirmation mark and checks the identity.
int32_t finishOS(Job& job) {
    NLIDevice* device = job.device;
    LoadedImage& image = job.image;
    OSDef def;
    def.start = image.imageAddress;
    def.end = image.imageAddress + image.imageLength - 1;
    def.runAddress = image.runAddress;
    if (job.linear) {
        def.crc = image.crc;
    } else {
        def.end = NormalizeSegAddress(def.end);
        // In segmented form the CRC covers only imageLength modulo 65536 bytes. For example,
        // imageLength 0x12345 gives a CRC over the first 0x2345 bytes.
        def.crc = ImageCrc(image.buffer, image.imageLength % 65536);
    }
    // A write that needed a re-send is done (0x2000): it must not end the download early with a
    // result that reads as success.
    int32_t rc = NLIWriteSetupData(device, DT_BOOT_OS, &def, sizeof def);
    if (Failed(rc)) return traceNamedError(rc, "NLIWriteSetupData (DT_BOOT_OS).");
    report(job.observer, DownloadPhase::Restarting);
    RebootModule(device, job.linear);
    sleepMs(gTimings.osRebootPauseMs);
    if (!waitAvailable(device, true, gTimings.comeBackMs)) {
        FirmwareTrace("- Error updating the OS Signature");
        return kOsDidNotBoot;
    }
    sleepMs(onSerialLink(device) ? gTimings.osSettleSerialMs : gTimings.osSettleMs);
    report(job.observer, DownloadPhase::Confirming);
    uint32_t deadline = nowMs() + gTimings.bootOsReadMs;
    for (;;) {
        uint16_t size = sizeof def;
        OSDef read;
        rc = NLIReadSetupData(device, DT_BOOT_OS, &read, &size);
        // Only a record of exactly sizeof(OSDef) bytes is taken. Otherwise reading is retried
        // every kBootOsReadPauseMs until the deadline.
        if (!Failed(rc) && size == sizeof read) {
            def = read;
            break;
        }
        if (!Failed(rc)) rc = NLIE_INVALID_RESPONSE; // a record too short to be the OSDef
        if (reached(deadline)) return traceNamedError(rc, "NLIReadSetupData (DT_BOOT_OS).");
        sleepMs(kBootOsReadPauseMs);
    }
    if (def.bootSignature == kBootSignatureUnset) {
        FirmwareTrace("-  Error: OS not running  BootSignature: 0x%X.",
                      static_cast<unsigned>(def.bootSignature));
        return kOsNotRunning;
    }
    // The record read back from the module is the one written, now carrying the mark.
    def.confirmMark = kConfirmMark;
    rc = NLIWriteSetupData(device, DT_BOOT_OS, &def, sizeof def);
    if (Failed(rc)) return traceNamedError(rc, "NLIWriteSetupData2 (DT_BOOT_OS).");
    return checkIdentity(job);
}

// The steps run in a fixed order: prepare, keeping the module areas, erase (flash only), alignment
// check, write and verify, then the finish for the image's kind. A boot-loader image goes to
// locked RAM at ramBuffer instead of being erased and written in place.
int32_t programLocked(Job& job) {
    LoadedImage& image = job.image;
    NLIDevice* device = job.device;

    int32_t rc = prepare(job);
    if (Failed(rc)) return rc;
    rc = keepModuleAreas(job);
    if (Failed(rc)) return rc;

    uint32_t writeAddress = image.imageAddress;
    if (job.ramMode) {
        writeAddress = job.layout.ramBuffer;
    } else {
        FirmwareTrace("\nErasing flash TotalBegin: 0x%X  TotalSize: 0x%X",
                      static_cast<unsigned>(job.eraseStart), static_cast<unsigned>(job.eraseSize));
        report(job.observer, DownloadPhase::Erasing);
        rc = EraseFlashRange(device, job.eraseStart, job.eraseSize);
        if (Failed(rc)) return rc;
    }
    // The test is on the address the module will see, after mask and bits are applied.
    if ((((writeAddress & job.layout.addressMask) | job.layout.addressBits) &
         job.layout.alignMask) != 0) {
        FirmwareTrace("\nAlignment error. Address: %lX.", static_cast<unsigned long>(writeAddress));
        return kInvalidFileFormat;
    }
    if (image.imageLength != 0) {
        rc = writeAndVerify(job, writeAddress);
        if (Failed(rc)) return rc;
    }
    switch (kindOf(image)) {
    case IMAGE_OS_BLOCK:
        return finishBlock(job);
    case IMAGE_BOOT_LOADER:
        return finishBootLoader(job);
    default:
        return finishOS(job);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------

const char* DownloadPhaseName(DownloadPhase phase) {
    // Any value outside the enumeration gives "?".
    switch (phase) {
    case DownloadPhase::EnteringBootLoader:
        return "entering the boot loader";
    case DownloadPhase::Erasing:
        return "erasing";
    case DownloadPhase::Writing:
        return "writing";
    case DownloadPhase::Verifying:
        return "verifying";
    case DownloadPhase::Restarting:
        return "restarting";
    case DownloadPhase::Confirming:
        return "confirming";
    }
    return "?";
}

DownloadTimings GetDownloadTimings() {
    return gTimings;
}
void SetDownloadTimings(const DownloadTimings& timings) {
    gTimings = timings;
}

int32_t EnterBootLoader(NLIDevice* device, DownloadObserver* observer) {
    if (device == nullptr || device->transport == nullptr) return NLIE_NULL_TRANSPORT;
    report(observer, DownloadPhase::EnteringBootLoader);
    // The deadline is fixed before the time-outs change, so the whole catch is bounded by
    // bootLoaderCatchMs.
    const uint32_t deadline = nowMs() + gTimings.bootLoaderCatchMs;
    DeviceSettings restoreSettings(device);
    PriorityBoost boost;
    // Set to the current time so that the first pass that reads the version restarts the module
    // immediately.
    uint32_t nextRestart = nowMs();
    // No retries and a short time-out make each probe quick, so the loop can poll often.
    // DeviceSettings restores both on every return.
    device->retries = 0;
    device->timeoutMs = onSerialLink(device) ? kCatchTimeoutSerialMs : kCatchTimeoutNetworkMs;
    while (!reached(deadline)) {
        // A result of exactly 0 counts as caught. Any other value, including those Failed does not
        // treat as failures, means keep trying.
        if (NLISetOSLoad(device, 0) == 0) return 0;
        uint8_t version[kCatchVersionRoom] = {};
        if (Failed(NLIReadVersionInfo(device, version, sizeof version))) {
            sleepMs(1);
            continue;
        }
        if (NLISetOSLoad(device, 0) == 0) return 0;
        if (version[1] < 3) return 0; // older boot loaders cannot be caught this way
        bool linear = false;
        int32_t rc = IsLinearAddressing(device, &linear);
        if (Failed(rc)) return rc;
        if (reached(nextRestart)) {
            RebootModule(device, linear);
            // Later restarts happen at most once every restartIntervalMs, while probing continues
            // every millisecond.
            nextRestart = nowMs() + gTimings.restartIntervalMs;
        }
        sleepMs(1);
    }
    return kBooterDidNotBoot; // a result that reads as a failure by the one rule
}

int32_t LoadAndProgram(NLIDevice* device, const std::string& path, DownloadObserver* observer) {
    // The buffer lives on the heap for this call only; image borrows it.
    ImageBuffer buffer;
    if (!buffer.bytes) return kRamAllocateError;
    LoadedImage image;
    image.buffer = buffer.bytes.get();
    image.capacity = kImageBufferSize;
    int32_t rc = LoadImageFile(path, image);
    if (Failed(rc)) return rc;
    return ProgramImage(device, image, observer);
}

namespace {

// What is refused before anything is sent: a kind without an erase range, an image without
// data (its area would be erased and nothing written in its place), a length that would run
// past the buffer.
int32_t checkImage(const LoadedImage& image) {
    uint16_t kind = image.header.imageKind;
    if (kind != IMAGE_OS_BLOCK && kind != IMAGE_BOOT_LOADER && kind != IMAGE_OS) {
        FirmwareTrace("\nUnknown image kind: %u.", static_cast<unsigned>(kind));
        return kInvalidFileFormat;
    }
    if (image.imageLength == 0 || image.imageAddress == kNoAddress) {
        FirmwareTrace("\nThe image holds no data.");
        return kInvalidFileFormat;
    }
    // An even capacity keeps writeAndVerify's rounded-up chunk inside the buffer. The 0x10000
    // minimum is the larger block size that prepare writes up to.
    if (image.buffer == nullptr || image.imageLength > image.capacity || image.capacity % 2 != 0 ||
        image.capacity < 0x10000)
        return kRamAllocateError;
    return 0;
}

} // namespace

// Checks the image and the module, enters the boot loader when an OS is running, reads the flash
// layout and checks the plan. Only then does it program. Locked RAM is unlocked on any return
// after the lock unless the copy already released it.
int32_t ProgramImage(NLIDevice* device, LoadedImage& image, DownloadObserver* observer) {
    if (device == nullptr || device->transport == nullptr) return NLIE_NULL_TRANSPORT;
    int32_t rc = checkImage(image);
    if (Failed(rc)) return rc;
    uint16_t kind = image.header.imageKind;

    if (!IsDeviceAvailable(device, true)) {
        FirmwareTrace("\nDevice is not available");
        return kDeviceNotResponding;
    }
    Job job{device, image, observer};
    rc = IsLinearAddressing(device, &job.linear);
    if (Failed(rc)) return rc;
    if (kind == IMAGE_OS_BLOCK) {
        if (job.linear) {
            // Its OSDef, QuickBoot and confirmation use segmented requests only.
            FirmwareTrace("\nA block image is for segment-addressed modules only.");
            return kInvalidFileFormat;
        }
        // A block at 0xF0000000 has 0x8000 bytes; a block anywhere else has 0x10000.
        job.blockSize = image.imageAddress == 0xF0000000 ? 0x8000 : 0x10000;
        if (image.imageLength > job.blockSize) {
            FirmwareTrace("\nImage of %lu bytes does not fit its %lu-byte block.",
                          static_cast<unsigned long>(image.imageLength),
                          static_cast<unsigned long>(job.blockSize));
            return kAddressOutOfRange;
        }
    }

    uint8_t version[kVersionInfoRoom] = {};
    rc = NLIReadVersionInfo(device, version, sizeof version);
    if (Failed(rc)) {
        FirmwareTrace("\n  Error %d (0x%X) [%s] from NLIReadVersionInfo.", static_cast<int>(rc),
                      static_cast<unsigned>(rc), ResultCodeName(rc));
        return rc;
    }
    VersionTriple boot = versionAt(version + 1);
    VersionTriple os = versionAt(version + 5);
    // Boot-loader images are not held to requiredBootVersion.
    if (kind != IMAGE_BOOT_LOADER && CompareVersions(boot, image.header.requiredBootVersion) < 0) {
        const VersionTriple& need = image.header.requiredBootVersion;
        FirmwareTrace("- Error: This OS requires booter version %d.%d.%d or greater.", need.major,
                      need.minor, need.build);
        return kInvalidBooterVersion;
    }
    // An OS version of all zeros is taken to mean that no operating system is running.
    job.runsOS = !(os == VersionTriple{});
    if (job.runsOS && Failed(EnterBootLoader(device, observer))) {
        FirmwareTrace("\nThis OS requires booter version 3.0.0 or greater.");
        return kInvalidBooterVersion;
    }

    rc = GetFlashLayout(device, &job.layout);
    if (Failed(rc)) return rc;
    rc = checkPlan(job);
    if (Failed(rc)) return rc;

    rc = programLocked(job);
    // Runs whatever programLocked returned, so a failure after LockRam still frees the RAM.
    if (job.lockedAddress != 0) UnlockRam(device, job.lockedAddress);
    return rc;
}

int32_t DownloadBinFile(NLIDevice* device, const std::string& path, DownloadObserver* observer) {
    if (device == nullptr || device->transport == nullptr) return NLIE_NULL_TRANSPORT;
    // Restores the transport on every return below, including early failures.
    TransportRestore restore(device->transport);

    // The file is loaded and checked first: a file that cannot be programmed is refused before
    // the module is taken out of its operating system.
    ImageBuffer buffer;
    if (!buffer.bytes) return kRamAllocateError;
    LoadedImage image;
    image.buffer = buffer.bytes.get();
    image.capacity = kImageBufferSize;
    int32_t rc = LoadImageFile(path, image);
    if (Failed(rc)) return rc;
    rc = checkImage(image);
    if (Failed(rc)) return rc;

    if (!IsDeviceAvailable(device, true)) return kDeviceNotResponding;
    uint8_t version[kVersionInfoRoom] = {};
    rc = NLIReadVersionInfo(device, version, sizeof version);
    if (Failed(rc)) return rc;
    // This uses the same version-byte test as EnterBootLoader. ProgramImage then reads the
    // versions again and may enter the boot loader once more.
    if (version[1] >= 3 && Failed(EnterBootLoader(device, observer))) return kInvalidBooterVersion;
    return ProgramImage(device, image, observer);
}

// A linear module is read through its device definition, a segmented one at address. Then either
// the stored pair matches, or an erased pair (0xFF, 0xFF) is programmed at address, or
// kFamilyTypeMismatch is returned.
int32_t CheckFamilyAndType(NLIDevice* device, uint8_t family, uint8_t type, uint32_t address) {
    bool linear = false;
    int32_t rc = IsLinearAddressing(device, &linear);
    if (Failed(rc)) return rc;
    uint8_t storedFamily = 0, storedType = 0;
    if (linear) {
        uint8_t def[kDeviceDefSize] = {};
        rc = NLIReadDeviceDef(device, def, kDeviceDefSize);
        if (Failed(rc)) return rc;
        storedFamily = def[0];
        storedType = def[2];
    } else {
        uint8_t stored[2] = {};
        rc = ReadMemory(device, false, address, stored, 2);
        if (Failed(rc)) return rc;
        storedFamily = stored[0];
        storedType = stored[1];
    }
    // Bit 0x40 of the type is dropped before comparing. For example, 0x45 compares as 0x05.
    type = static_cast<uint8_t>(type & ~0x40);
    // 0x40 or 0x80 on either side matches any family, but the types must still be equal.
    auto wildcard = [](uint8_t f) { return f == 0x40 || f == 0x80; };
    if ((family == storedFamily || wildcard(family) || wildcard(storedFamily)) &&
        type == storedType)
        return 0;
    if (storedFamily == 0xFF && storedType == 0xFF) {
        const uint8_t identity[2] = {family, type};
        // Writes the requested family and the masked type at address, in whichever addressing mode
        // the module uses.
        return WriteFlash(device, linear, address, identity, 2);
    }
    FirmwareTrace("- ERROR: Family (0x%X) and Type (0x%X) already programmed as (0x%X 0x%X)",
                  family, type, storedFamily, storedType);
    return kFamilyTypeMismatch;
}

} // namespace firmware
