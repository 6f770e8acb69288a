/*
 * Decodes a controller's base-definition byte stream into module entries and formats an I/O map
 * report with optional Modbus address notes. It also converts between analog base-configuration
 * values and table rows, and builds such a stream from a 32-slot value array. WalkBaseDefinition
 * steps through the items and hands byte-form switches and modules to visitor callbacks, with
 * readCounts filling a module's I/O counts from the tail of its item according to its type.
 * IoMapText keeps one set of Modbus counters across all entries, so each module's addresses follow
 * on from the one before. BaseConfigStream writes only the nibble form, which is the form
 * WalkBaseDefinition reads at the start.
 */
#include "app/base_def.h"

#include "app/module_types.h"
#include "app/text_format.h"

namespace app {

namespace {

// Command numbers of the stream. In nibble form the command sits in a byte's high four bits and
// its value in the low four.
enum Command : uint8_t {
    kSlot = 0,
    kModule = 1,
    kBase = 7,
    kByteForm = 11,
    kSkipPlusTwo = 14,
    kEnd = 15,
};

// Item types and the pair kinds of type 7.
constexpr uint8_t kTypeCounts4Words = 1;
constexpr uint8_t kTypeIntelligent = 2;
constexpr uint8_t kTypeCounts4Dwords = 3;
constexpr uint8_t kTypeCounts6 = 5;
constexpr uint8_t kTypePairs = 7;
constexpr uint8_t kTypeUnsupported = 255;

// Bytes an item occupies after its command byte(s).
size_t itemLength(uint8_t command, uint8_t value, bool byteForm) {
    switch (command) {
    case kSlot:
    case kBase:
        return 0;
    case kModule:
    case kSkipPlusTwo:
        // Module items carry two bytes more than their value, because the type and the module ID
        // come before the counts.
        return value + 2u;
    case 5:
    case 6:
        // In byte form the value is already a byte count; in nibble form it counts two-byte words
        // here and four-byte words below.
        return byteForm ? value : value * 2u;
    case 8:
    case 9:
        return byteForm ? value : value * 4u;
    case 2:
    case 3:
    case 4:
    case 10:
    case kByteForm:
    case 12:
    case 13:
        return value;
    // Byte form can carry commands above 15. They take no item bytes, so the walk goes on with the
    // next command.
    default:
        return 0; // above 15: ignored
    }
}

void readCounts(std::span<const uint8_t> counts, BaseDefModule& m) {
    // Indices past the end of the item read as 0, so a short item yields zero counts instead of
    // reading beyond it.
    auto at = [&counts](size_t i) -> uint8_t { return i < counts.size() ? counts[i] : 0; };
    switch (m.type) {
    case kTypeCounts4Words:
        m.bitInputs = at(0), m.bitOutputs = at(1), m.wordInputs = at(2), m.wordOutputs = at(3);
        break;
    case kTypeCounts4Dwords:
        m.bitInputs = at(0), m.bitOutputs = at(1), m.dwordInputs = at(2), m.dwordOutputs = at(3);
        break;
    case kTypeCounts6:
        m.bitInputs = at(0), m.bitOutputs = at(1), m.wordInputs = at(2), m.wordOutputs = at(3);
        m.dwordInputs = at(4), m.dwordOutputs = at(5);
        break;
    case kTypePairs:
        // at(0) is the number of kind/count pairs that follow. If a kind repeats, its last count
        // wins; unknown kinds are skipped.
        for (size_t pair = 0; pair < at(0); ++pair) {
            const uint8_t kind = at(1 + 2 * pair), count = at(2 + 2 * pair);
            switch (kind) {
            case 3:
                m.bitInputs = count;
                break;
            case 4:
                m.bitOutputs = count;
                break;
            case 5:
                m.wordInputs = count;
                break;
            case 6:
                m.wordOutputs = count;
                break;
            case 8:
                m.dwordInputs = count;
                break;
            case 9:
                m.dwordOutputs = count;
                break;
            default:
                break;
            }
        }
        break;
    default:
        break;
    }
}

// The address counters of the Modbus notes; they run across the whole report.
struct ModbusCounters {
    // Each counter starts at the first reference of its Modbus table and moves on by the amount
    // each note covers.
    int inputs = 10001;
    int coils = 1;
    int inputRegisters = 30001;
    int holdingRegisters = 40001;
};

// Example: counter 10001 and n 8 give "Inputs 10001-10008" and leave the counter at 10009.
std::string rangeNote(const char* what, int& counter, int n) {
    const std::string note =
        Format("\t(Modbus 584/984 - %s %d-%d)\r\n", what, counter, counter + n - 1);
    counter += n;
    return note;
}

std::string registerNote(const char* one, const char* many, int& counter, int n) {
    // A single register is named on its own rather than as a range of one.
    if (n == 1) {
        const std::string note = Format("\t(Modbus 584/984 - %s %d)\r\n", one, counter);
        counter += n;
        return note;
    }
    return rangeNote(many, counter, n);
}

void appendParagraph(std::string& text, const BaseContentsEntry& e, uint8_t platform,
                     bool secondGeneration, ModbusCounters& c) {
    const IoModuleType type = LookUpIoModule(platform, e.moduleId);
    text += Format("Base %d : Slot %d - Module Type %02X - %s\r\n", e.base, e.slot, e.moduleId,
                   std::string(type.description).c_str());
    auto line = [&](const char* pattern, int n, const std::string& note) {
        // A zero count prints no line. Its note was still built, but it added 0 to its counter.
        if (n == 0) return;
        text += Format(pattern, n, "");
        text += secondGeneration ? note : "\r\n";
    };
    // The notes advance the counters only for second-generation controllers, so each note is
    // built only when it is shown.
    auto note = [&](auto build) { return secondGeneration ? build() : std::string(); };
    line("\t%3d - Bit inputs           %s", e.bitInputs,
         note([&] { return rangeNote("Inputs", c.inputs, e.bitInputs); }));
    line("\t%3d - Bit outputs         %s", e.bitOutputs, note([&] {
             if (type.analog)
                 return Format("\t(Modbus 584/984 - Configuration data %d)\r\n", e.slot + 50020);
             return rangeNote("Coils", c.coils, e.bitOutputs);
         }));
    line("\t%3d - Word inputs        %s", e.wordInputs, note([&] {
             return registerNote("Input register", "Input registers", c.inputRegisters,
                                 e.wordInputs);
         }));
    line("\t%3d - Word outputs       %s", e.wordOutputs, note([&] {
             return registerNote("Holding register", "Holding registers", c.holdingRegisters,
                                 e.wordOutputs);
         }));
    line("\t%3d - Double word inputs %s", e.dwordInputs,
         note([&] { return rangeNote("Input registers", c.inputRegisters, 2 * e.dwordInputs); }));
    line("\t%3d - Double word outputs %s", e.dwordOutputs, note([&] {
             return rangeNote("Holding registers", c.holdingRegisters, 2 * e.dwordOutputs);
         }));
    text += "\r\n";
}

} // namespace

void WalkBaseDefinition(std::span<const uint8_t> stream, const BaseDefVisitor& visitor) {
    bool byteForm = false;
    // Slot starts at 0xFF, so a module that comes before any slot item carries that value.
    uint8_t base = 0, slot = 0xFF;
    size_t pos = 0;
    while (pos < stream.size()) {
        uint8_t command, value;
        if (byteForm) {
            // A byte-form item needs two bytes, so a lone trailing byte ends the walk.
            if (pos + 1 >= stream.size()) break;
            command = stream[pos], value = stream[pos + 1];
            pos += 2;
        } else {
            command = static_cast<uint8_t>(stream[pos] >> 4);
            value = static_cast<uint8_t>(stream[pos] & 0x0F);
            pos += 1;
        }
        if (command == kEnd) break;
        const size_t length = itemLength(command, value, byteForm);
        // The item is clipped to the bytes that are left; a longer declared length moves pos past
        // the end and stops the loop.
        const auto item = stream.subspan(pos, std::min(length, stream.size() - pos));
        if (command == kSlot) slot = value;
        if (command == kBase) base = value;
        // Byte form applies from the next command on; the bytes of this item's own value are
        // skipped like those of any other item.
        if (command == kByteForm) {
            byteForm = true;
            if (visitor.byteForm) visitor.byteForm();
        }
        if (command == kModule && !item.empty()) {
            BaseDefModule m;
            m.base = base, m.slot = slot, m.type = item[0];
            // A module item that is cut short gets module ID 0 and, with no tail, zero counts.
            m.moduleId = item.size() > 1 ? item[1] : 0;
            readCounts(item.subspan(std::min<size_t>(2, item.size())), m);
            if (visitor.module) visitor.module(m);
        }
        pos += length;
    }
}

bool IsListedModuleType(uint8_t type) {
    // True for exactly the six type constants defined above.
    return type == kTypeCounts4Words || type == kTypeIntelligent || type == kTypeCounts4Dwords ||
           type == kTypeCounts6 || type == kTypePairs || type == kTypeUnsupported;
}

std::string IoMapText(std::span<const BaseContentsEntry> entries, uint8_t platform,
                      bool secondGeneration) {
    std::string text;
    ModbusCounters counters;
    for (const auto& e : entries)
        appendParagraph(text, e, platform, secondGeneration, counters);
    return text;
}

const std::array<AnalogModule, 15> kAnalogModules{{
    {"----------", 0x00, "&Reset"},
    {"M4-04AD", 0x89, "M4-04AD\tStandard Notation"},
    {"G4-04AD\n32 bit", 0xA9, "G4-04AD\t32-bit"},
    {"G4-04AD\n16 bit", 0xB9, "G4-04AD\t16-bit"},
    {"G4-04ADS", 0x99, "G4-04ADS"},
    {"G4-08AD\nG4-08THM-n", 0x8A, "G4-08AD    or\tG4-08THM-n"},
    {"G4-08RTD\nG4-08THM", 0x9A, "G4-08RTD or\tG4-08THM"},
    {"G4-08THM\nUnipolar", 0xAA, "G4-08THM\tUnipolar"},
    {"G4-16AD-n", 0x8B, "G4-16AD-n"},
    {"M4-02DA", 0xC8, "M4-02DA"},
    {"G4-04DA", 0xC9, "G4-04DA"},
    {"G4-04DA-n", 0xD9, "G4-04DA-1 or\tG4-04DA-2"},
    {"G4-08DA-1", 0xCA, "G4-08DA-1"},
    {"G4-16DA-n", 0xCB, "G4-16DA-1"},
    {"G4-04DAS-n", 0xE9, "G4-04DAS-n"},
}};

// Negative values pass through as states, 0 marks an empty slot, and a known module ID becomes its
// row. An unknown ID gives row 0.
int8_t BaseConfigState(int16_t value) {
    if (value < 0) return static_cast<int8_t>(value);
    if (value == 0) return kSlotEmpty;
    for (size_t row = 1; row < kAnalogModules.size(); ++row)
        if (kAnalogModules[row].moduleId == value) return static_cast<int8_t>(row);
    return 0;
}

int16_t BaseConfigValue(int8_t state) {
    // State 0, negative states and states past the end of the table all give value 0.
    if (state < 1 || static_cast<size_t>(state) >= kAnalogModules.size()) return 0;
    return kAnalogModules[static_cast<size_t>(state)].moduleId;
}

std::vector<uint8_t> BaseConfigStream(const std::array<int16_t, kBaseConfigSlots>& values) {
    constexpr uint8_t kEndMarker = 0xFF;
    std::vector<uint8_t> stream;
    int lastBase = -1;
    // Slots are visited base by base, so a base command is written once, before the first filled
    // slot of that base.
    for (int base = 0; base < 4; ++base) {
        for (int slot = 0; slot < 8; ++slot) {
            const int16_t id = values[static_cast<size_t>(base * 8 + slot)];
            if (id <= 0) continue;
            if (base != lastBase) {
                stream.push_back(static_cast<uint8_t>((kBase << 4) | base));
                lastBase = base;
            }
            stream.push_back(static_cast<uint8_t>((kSlot << 4) | slot));
            // Value 0 here means two bytes follow: type 1 and the module ID cut to its low byte.
            // Example: ID 0x89 in base 1, slot 2 gives 0x71 0x02 0x10 0x01 0x89.
            stream.push_back(static_cast<uint8_t>(kModule << 4)); // two further bytes
            stream.push_back(kTypeCounts4Words);
            stream.push_back(static_cast<uint8_t>(id));
        }
    }
    // In nibble form the first 0xFF already reads as command 15 and ends WalkBaseDefinition.
    stream.push_back(kEndMarker);
    stream.push_back(kEndMarker);
    return stream;
}

} // namespace app
