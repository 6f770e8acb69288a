// The flash layout record and the layouts built into the program for boot loaders that cannot
// report theirs.
#include "firmware/flash_layout.h"

#include "nliwire/le.h"

namespace firmware {

using nli::getU16;
using nli::getU32;
using nli::putU32;

// Picks twelve 32-bit fields at fixed offsets of the record; all other bytes are ignored.
FlashLayout FlashLayout::fromRecord(const uint8_t r[kFlashLayoutSize]) {
    FlashLayout l;
    l.bootAreaBase = getU32(r + 0x20);
    l.bootAreaSize = getU32(r + 0x24);
    l.ramBuffer = getU32(r + 0x30);
    l.osAreaBase = getU32(r + 0x40);
    l.osAreaSize = getU32(r + 0x44);
    l.identityArea = getU32(r + 0x80);
    l.identityAreaSize = getU32(r + 0x84);
    l.restartAddress = getU32(r + 0x140);
    l.alignMask = getU32(r + 0x148);
    l.addressMask = getU32(r + 0x14C);
    l.addressBits = getU32(r + 0x154);
    l.addressArea = getU32(r + 0x158);
    return l;
}

// Writes the same twelve offsets and leaves every other byte of r unchanged, so the caller must
// fill those.
void FlashLayout::toRecord(uint8_t r[kFlashLayoutSize]) const {
    putU32(r + 0x20, bootAreaBase);
    putU32(r + 0x24, bootAreaSize);
    putU32(r + 0x30, ramBuffer);
    putU32(r + 0x40, osAreaBase);
    putU32(r + 0x44, osAreaSize);
    putU32(r + 0x80, identityArea);
    putU32(r + 0x84, identityAreaSize);
    putU32(r + 0x140, restartAddress);
    putU32(r + 0x148, alignMask);
    putU32(r + 0x14C, addressMask);
    putU32(r + 0x154, addressBits);
    putU32(r + 0x158, addressArea);
}

FlashLayout BuiltInFlashLayout(const uint8_t deviceDef[kDeviceDefSize]) {
    FlashLayout l;
    // Device-definition byte 2 equal to 2 selects this fixed layout; any other value uses the
    // derived layout below.
    if (deviceDef[2] == 2) {
        l.bootAreaBase = 0xA0000000;
        l.bootAreaSize = 0x8000;
        l.ramBuffer = 0xAC003000;
        l.osAreaBase = 0xA0008000;
        l.osAreaSize = 0x400000;
        l.identityArea = 0xA0007FCC;
        l.identityAreaSize = 32;
        l.restartAddress = 0xA0000000;
        l.alignMask = 3;
        l.addressMask = 0x0FFFFFFF;
        l.addressBits = 0xA0000000;
        l.addressArea = 0xA0007FFA;
        return l;
    }
    // The 16-bit value at byte 12 drives the OS area: 256 gives base ((0x10000 - 0x4000) & 0xFFFF)
    // << 16 = 0xC0000000 and size 256 * 1024 - 0x8000 = 0x38000.
    uint32_t n = getU16(deviceDef + 12);
    l.bootAreaBase = 0xFC000000;
    l.bootAreaSize = 0x4000;
    l.ramBuffer = 0x06000000;
    l.osAreaBase = ((0x10000u - n * 64u) & 0xFFFF) << 16;
    l.osAreaSize = n * 1024u - 0x8000u;
    l.identityArea = 0xFC003FCC;
    l.identityAreaSize = 32;
    l.restartAddress = 0xFC003FF0;
    l.alignMask = 1;
    l.addressMask = 0xFFFFFFFF;
    l.addressBits = 0;
    l.addressArea = 0xFC003FFA;
    return l;
}

int32_t GetFlashLayout(NLIDevice* device, FlashLayout* layout) {
    uint8_t record[kFlashLayoutSize];
    // Only an exact 0 is accepted; any other code, even a non-failed one, falls back to the
    // built-in layouts.
    if (ReadFlashLayout(device, record) == 0) {
        *layout = FlashLayout::fromRecord(record);
        return 0;
    }
    // Zeroed so bytes the device definition does not fill read as zero.
    uint8_t def[kDeviceDefSize] = {};
    int32_t rc = NLIReadDeviceDef(device, def, kDeviceDefSize);
    if (NLI_FAILED(rc)) return rc;
    *layout = BuiltInFlashLayout(def);
    return 0;
}

} // namespace firmware
