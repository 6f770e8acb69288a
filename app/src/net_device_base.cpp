// What a base controller reports about its bases: the listed I/O modules and the analog
// placement of a 4-series base; both read the same stream with the same walker.
#include "app/base_def.h"
#include "app/host.h"
#include "app/net_db.h"
#include "app/net_device.h"
#include "app/report_error.h"

namespace app {

namespace {
// The static_assert in readBaseDefinition holds the request array to this size, so the two cannot
// drift apart.
constexpr size_t kBaseDefRequestSize = 1000;
// With kSlotsPerBase this gives the slot index base * 8 + slot in ReadBaseConfig; for example base
// 2, slot 5 lands at 21.
constexpr size_t kBases = 4;
constexpr size_t kSlotsPerBase = 8;
// In ReadBaseConfig this type stores its moduleId in the slot, types 2, 3 and 5 store
// kSlotIntelligent, and any other type stores kSlotEmpty.
constexpr uint8_t kTypeCounts4Words = 1;
} // namespace

// The extended form of the definition (every module item with its counts).
int32_t CNetDevice::readBaseDefinition(std::array<uint8_t, 1000>& stream, uint16_t& size) {
    static_assert(sizeof(stream) == kBaseDefRequestSize);
    // The buffer is zeroed and its first byte asks for the extended form; size goes in as the
    // capacity, and callers walk only the first size bytes afterwards.
    stream.fill(0);
    stream[0] = NLI_EXTENDED_FORM;
    size = kBaseDefRequestSize;
    return NLIReadBaseDef(device_, stream.data(), &size);
}

int CNetDevice::ReadBaseContents(std::array<BaseContentsEntry, kMaxBaseContents>& entries) {
    // Entries are cleared before the opened check, so a closed device or a failed read leaves no
    // rows from an earlier call.
    entries.fill({});
    if (!opened_) return -1;
    WaitCursor wait(host());
    std::array<uint8_t, kBaseDefRequestSize> stream;
    uint16_t size = 0;
    // Every read failure becomes -2, kept apart from -1 for a closed device; on success the count
    // is returned and is never negative.
    if (Failed(readBaseDefinition(stream, size))) return -2;
    size_t count = 0;
    BaseDefVisitor visitor;
    visitor.module = [&](const BaseDefModule& m) {
        // Modules that are not listed are skipped, and so is any module past the array's capacity,
        // so count never exceeds entries.size().
        if (!IsListedModuleType(m.type) || count == entries.size()) return;
        entries[count++] = {m.base,       m.slot,        m.moduleId,    m.bitInputs,   m.bitOutputs,
                            m.wordInputs, m.wordOutputs, m.dwordInputs, m.dwordOutputs};
    };
    WalkBaseDefinition(std::span(stream.data(), size), visitor);
    return static_cast<int>(count);
}

int32_t CNetDevice::ReadBaseConfig(std::array<int16_t, kBaseConfigSlots>& values) {
    if (!opened_) return NLIE_INVALID_DEVICE;
    WaitCursor wait(host());
    std::array<uint8_t, kBaseDefRequestSize> stream;
    uint16_t size = 0;
    // A failed read returns before the fill, so the caller's array keeps its old contents on
    // error.
    if (const int32_t rc = readBaseDefinition(stream, size); Failed(rc)) return rc;
    values.fill(kSlotEmpty);
    BaseDefVisitor visitor;
    visitor.module = [&values](const BaseDefModule& m) {
        // Positions outside 4 bases × 8 slots are ignored rather than indexed.
        if (m.base >= kBases || m.slot >= kSlotsPerBase) return;
        int16_t& v = values[m.base * kSlotsPerBase + m.slot];
        if (m.type == kTypeCounts4Words)
            v = m.moduleId;
        else if (m.type == 2 || m.type == 3 || m.type == 5)
            v = kSlotIntelligent;
        else
            v = kSlotEmpty;
    };
    // A byte-form section only sounds a warning; the walk goes on, and the call still returns 0.
    visitor.byteForm = [this] { host().Beep(Sound::Exclamation); };
    WalkBaseDefinition(std::span(stream.data(), size), visitor);
    return 0;
}

int32_t CNetDevice::WriteBaseConfig(const std::array<int16_t, kBaseConfigSlots>& values) {
    // A closed device counts as success here, while both reads report it as an error.
    if (!opened_) return 0;
    WaitCursor wait(host());
    const std::vector<uint8_t> stream = BaseConfigStream(values);
    const int32_t rc = NLIWriteBaseDef(device_, stream.data(), static_cast<uint16_t>(stream.size()),
                                       nullptr, nullptr);
    if (Failed(rc)) return ReportError(host(), rc, "WriteBaseConfig while writing BaseDef");
    return 0;
}

} // namespace app
