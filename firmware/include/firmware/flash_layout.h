// Where a module keeps its boot loader, its operating system, its identity and its RAM staging
// area: read from the boot loader where it can tell, built in where it cannot.
#pragma once

#include "firmware/flash_commands.h"

#include "nli.h"

#include <cstdint>

namespace firmware {

// The module's flash layout: the answer of ReadFlashLayout, or the built-in values.
struct FlashLayout {
    uint32_t bootAreaBase = 0;     // start of the boot-loader area
    uint32_t bootAreaSize = 0;     // its size; also the RAM staging size requested by LockRam
    uint32_t ramBuffer = 0;        // RAM address a boot-loader image is written to
    uint32_t osAreaBase = 0;       // start of the operating-system area
    uint32_t osAreaSize = 0;       // its size; an IMAGE_OS download erases all of it
    uint32_t identityArea = 0;     // flash address of the identity area (Family, Type, ...)
    uint32_t identityAreaSize = 0; // its size
    uint32_t restartAddress = 0;   // where the module jumps after a RAM-to-flash copy
    uint32_t alignMask = 0;        // bits that must be zero in the first device address
    uint32_t addressMask = 0;      // device address = (address AND addressMask) OR addressBits
    uint32_t addressBits = 0;
    uint32_t addressArea = 0; // 6 bytes filled from device-definition bytes 4 to 9

    // Field offsets in the 512-byte record.
    static FlashLayout fromRecord(const uint8_t record[kFlashLayoutSize]);
    void toRecord(uint8_t record[kFlashLayoutSize]) const; // other bytes left as they are
    friend bool operator==(const FlashLayout&, const FlashLayout&) = default;
};

// Device-definition bytes the built-in layout depends on: the family code at 2 and the flash
// size in KiB (u16) at 12.
inline constexpr uint16_t kDeviceDefSize = 42;
// The built-in layout: family 2 (the PC-based controller module) has its own; every other
// family's follows from its flash size n: OS area from segment 0x10000 - n * 64, n KiB - 32 KiB.
FlashLayout BuiltInFlashLayout(const uint8_t deviceDef[kDeviceDefSize]);

// The module's layout: ReadFlashLayout when it returns exactly 0, else the built-in values
// (NLIReadDeviceDef decides which; its failure is returned).
int32_t GetFlashLayout(NLIDevice* device, FlashLayout* layout);

} // namespace firmware
