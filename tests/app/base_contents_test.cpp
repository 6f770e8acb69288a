// labels: integration
// Base contents and base configuration against simulated base controllers.
#include "app_fixture.h"

#include "app/base_def.h"
#include "app/report_error.h"

using namespace app;
using apptest::AppFixture;

namespace {
// Adds nothing to the fixture; it gives these tests their own suite name.
class BaseTest : public AppFixture {};
} // namespace

// Slot module codes may be written as a number (62) or as a hex string ("0x3E"); base 1 starts
// with a null slot, so its only module sits in slot 1.
TEST_F(BaseTest, IoMapOfASecondGenerationBase) {
    startJson(R"({"modules":[{"mac":"00:E0:62:00:30:01","family":0,"platform":2,"generation":1,
      "bases":[{"slots":[{"module":191,"type":1,"bitInputs":16},
                         {"module":253,"type":1,"bitOutputs":8},
                         {"module":"0x3E","type":4},
                         {"module":62,"type":1,"wordInputs":4}]},
               {"base":1,"slots":[null,{"module":63,"type":7,"wordOutputs":1}]}]}]})");
    ASSERT_TRUE(db().Initialize());
    CNetDevice& d = device(0);
    std::array<BaseContentsEntry, kMaxBaseContents> entries;
    // Five slots are defined but only four entries come back: the type-4 slot gives none and the
    // null slot in base 1 is not a module.
    ASSERT_EQ(d.ReadBaseContents(entries), 4); // the type-4 item takes no entry
    // The fourth entry is the module of base 1 slot 1, so entries keep their real base and slot
    // numbers rather than a running index.
    EXPECT_EQ(entries[3].base, 1);
    EXPECT_EQ(entries[3].slot, 1);
    // Slot 3 keeps its own number although slot 2 gave no entry; each kind of I/O counts from its
    // own start (inputs from 10001, coils from 1, input registers from 30001, holding registers
    // from 40001), and a count of one names a single register.
    EXPECT_EQ(IoMapText(std::span(entries.data(), 4), d.platform(), d.secondGeneration()),
              "Base 0 : Slot 0 - Module Type BF - 16 Point Discrete Input\r\n"
              "\t 16 - Bit inputs           \t(Modbus 584/984 - Inputs 10001-10016)\r\n\r\n"
              "Base 0 : Slot 1 - Module Type FD - 8 Point Discrete Output\r\n"
              "\t  8 - Bit outputs         \t(Modbus 584/984 - Coils 1-8)\r\n\r\n"
              "Base 0 : Slot 3 - Module Type 3E - 4 Channel Analog Input\r\n"
              "\t  4 - Word inputs        \t(Modbus 584/984 - Input registers 30001-30004)\r\n\r\n"
              "Base 1 : Slot 1 - Module Type 3F - 2 Channel Analog Output\r\n"
              "\t  1 - Word outputs       \t(Modbus 584/984 - Holding register 40001)\r\n\r\n");
    // A successful read shows no message box.
    EXPECT_TRUE(host.boxes.empty());
}

TEST_F(BaseTest, BaseConfigReadsWritesAndReadsBack) {
    startJson(R"({"modules":[{"mac":"00:E0:62:00:30:02","family":0,"platform":4,
      "bases":[{"slots":[{"module":"0x55","type":1},null,{"module":"0xC9","type":1},
                         {"module":"0x1A","type":2,"bitInputs":0}]}]}]})");
    // Here slot 1 is null and slot 3 has type 2 with no bit inputs; the read maps these to
    // kSlotEmpty and kSlotIntelligent rather than a module code.
    ASSERT_TRUE(db().Initialize());
    CNetDevice& d = device(0);
    std::array<int16_t, kBaseConfigSlots> values{};
    d.ReadBaseConfig(values);
    EXPECT_EQ(values[0], 0x55);
    EXPECT_EQ(values[1], kSlotEmpty);
    EXPECT_EQ(values[2], 0xC9);
    EXPECT_EQ(values[3], kSlotIntelligent);
    // BaseConfigState turns a module code into an index into kAnalogModules; 0xC9 names a module,
    // while 0x55 falls on the entry whose button shows only dashes.
    EXPECT_EQ(kAnalogModules[BaseConfigState(values[2])].buttonText, "G4-04DA");
    EXPECT_EQ(kAnalogModules[BaseConfigState(values[0])].buttonText, "----------");

    // Zero-initialised, so every slot except the two set here holds 0; the read-back below returns
    // those slots as kSlotEmpty, and the module's original slots 0 to 3 are gone, so the write
    // replaces the whole definition rather than merging into it.
    std::array<int16_t, kBaseConfigSlots> placed{};
    placed[8 + 0] = 0x89;
    placed[8 + 3] = 0xCA;
    ASSERT_EQ(d.WriteBaseConfig(placed), 0);
    // The plant stores the definition the write sent as hex text; comparing it byte for byte pins
    // down the exact stream, not just what reads back.
    EXPECT_EQ(sim().plantJson()["modules"][0]["baseDefinition"].get<std::string>(),
              "71 00 10 01 89 03 10 01 CA FF FF");
    d.ReadBaseConfig(values);
    // Slots 8 and 11 are the two set through `placed`; every other slot, written as 0, must read
    // back as kSlotEmpty.
    for (size_t k = 0; k < kBaseConfigSlots; ++k)
        EXPECT_EQ(values[k], k == 8 ? 0x89 : k == 11 ? 0xCA : kSlotEmpty) << "slot " << k;
    // The word form of the definition reads and writes without any beep.
    EXPECT_TRUE(host.beeps.empty());
}

TEST_F(BaseTest, ByteFormBeepsAndAFailedReadLeavesValues) {
    // "baseByteForm" makes the simulated module answer in the byte form of the base definition.
    startJson(R"({"modules":[{"mac":"00:E0:62:00:30:03","family":0,"platform":4,"baseByteForm":true,
      "bases":[{"slots":[{"module":"0x89","type":1}]}]}]})");
    ASSERT_TRUE(db().Initialize());
    CNetDevice& d = device(0);
    std::array<int16_t, kBaseConfigSlots> values{};
    d.ReadBaseConfig(values);
    // The byte form costs one exclamation beep, yet the values are still filled in from it.
    EXPECT_EQ(host.beeps, std::vector<Sound>{Sound::Exclamation});
    EXPECT_EQ(values[0], 0x89);

    // A silent module answers no request at all.
    sim().setFaults(0, {.silent = true});
    // Filling with 5 first makes any write by the failed read visible.
    values.fill(5);
    EXPECT_TRUE(app::Failed(d.ReadBaseConfig(values)));
    // The failed read left the caller's array as it was.
    EXPECT_EQ(values[0], 5);
    std::array<BaseContentsEntry, kMaxBaseContents> entries;
    // ReadBaseContents reports the same silence as -2 instead of an entry count, and neither
    // failure opens a message box.
    EXPECT_EQ(d.ReadBaseContents(entries), -2);
    EXPECT_TRUE(host.boxes.empty());
}
