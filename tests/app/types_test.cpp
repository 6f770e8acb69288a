// labels: unit
// The module type model, the error texts, the record layouts, the base definition walker and
// the I/O map text: pure functions, checked against tables of cases.
#include "app/base_def.h"
#include "app/commands.h"
#include "app/module_types.h"
#include "app/records.h"
#include "app/report_error.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using namespace app;

namespace {

// Exercises the pure functions of the module type model, the error texts, the record layouts, the
// base definition walker, the I/O map text and the serial command IDs, using tables of inputs and
// expected outputs; nothing here touches a network or the simulator. def() builds device
// definitions that are zero except for family, platform, fiber and second generation, so each case
// varies only the codes that decide its result. Where layout matters, as in the I/O map, expected
// strings are compared whole. Long explanatory texts are checked by prefix or by search.
std::array<uint8_t, devdef::kSize> def(uint8_t family, uint8_t platform, uint8_t fiber = 0,
                                       uint8_t second = 0) {
    std::array<uint8_t, devdef::kSize> d{};
    d[devdef::kFamily] = family;
    d[devdef::kPlatform] = platform;
    d[devdef::kFiber] = fiber;
    d[devdef::kSecondGeneration] = second;
    return d;
}

} // namespace

TEST(ModelName, FromTypeCodes) {
    struct Case {
        uint8_t family, platform, fiber;
        const char* model;
    } cases[] = {
        {1, 3, 1, "Q3-LCM-F"},
        {1, 10, 0, "R1Q-LCM"},
        {0, 2, 0, "Q2-NBX"},
        {7, 4, 0, "Q4-FBS"},
        {8, 0, 0, "Q0-FBSC"},
        {0, 7, 0, "?????"},
        {0, 7, 1,
         "?????\x2d"
         "F"},
        {4, 0, 0, "?????"},
        {4, 0, 1,
         "?????\x2d"
         "F"},
        {4, 2, 0, "Q2-MTR"},
        {2, 10, 1, "R1Q-XPLC-F"},
        {3, 2, 0, "HA-DVX1"},
        {3, 1, 0, "HA-DVX2"},
        {3, 4, 1, "GS-DVX"},
        {3, 5, 0, "?????"},
        {5, 2, 0, "Unknown"},
        {9, 2, 1, "Unknown"},
        {6, 1, 0, "RO-VURORAVI"},
        {6, 2, 1, "?????"},
        {7, 2, 1, "Q2-FBS"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ModelNameFromDef(def(c.family, c.platform, c.fiber)), c.model)
            << "family " << int(c.family) << " platform " << int(c.platform);
}

// The terminal switches print two digits on a first-generation module and four once the
// second-generation flag is set, while a platform-2 module prints its DIP switches as eight
// digits: 0x06 gives "10", 0x0A gives "1010" and 0x81 gives "10000001".
TEST(SwitchSetting, TerminalAndDipSwitches) {
    auto d = def(1, 10);
    d[devdef::kTerminalSwitches] = 0x06;
    EXPECT_EQ(SwitchSettingText(d), "10");
    d[devdef::kSecondGeneration] = 1;
    d[devdef::kTerminalSwitches] = 0x0A;
    EXPECT_EQ(SwitchSettingText(d), "1010");
    auto q2 = def(1, 2);
    q2[devdef::kDipSwitches] = 0x81;
    EXPECT_EQ(SwitchSettingText(q2), "10000001");
}

TEST(FactoryIdentity, NamesAndDescriptions) {
    struct Case {
        uint8_t family, platform, fiber;
        const char* name;
        const char* description;
    } cases[] = {
        {1, 10, 1, "TERMFLCM", "TERM Fiber Ethernet data communications module."},
        {0, 2, 0, "205NBX", "205 Ethernet Base Controller."},
        {4, 4, 0, "405MTR", "405 Ethernet remote master."},
        {3, 1, 0, "SJ100DRV", "SJ100 Orvane Drive Controller."},
        {3, 3, 1, "SJ300FDRV", "SJ300 Fiber Orvane Drive Controller."},
        {3, 4, 0, "GSDVX", "GS GS Series Drive Controller."},
        {3, 9, 0, "---DVX", "--- Ethernet Drive Controller."},
        {2, 2, 0, "??????", "??? ???"},
        {7, 2, 0, "??????", "??? ???"},
        {12, 2, 0, "???ETH", "??? Ethernet device"},
        {1, 7, 0, "???LCM", "??? Ethernet data communications module."},
    };
    for (const auto& c : cases) {
        const FactoryIdentity id = FactoryIdentityFor(def(c.family, c.platform, c.fiber));
        EXPECT_EQ(id.name(), c.name);
        EXPECT_EQ(id.fullDescription(), c.description);
    }
}

// Code 11 has no entry in the table and gives "Unknown".
TEST(CpuName, Table) {
    EXPECT_EQ(CpuName(65), "KP-06");
    EXPECT_EQ(CpuName(90), "KP-450");
    EXPECT_EQ(CpuName(106), "RU-6B");
    EXPECT_EQ(CpuName(11), "Unknown");
}

// Codes up to 11099 are named as Winsock errors in decimal. 11100 already prints as four hex
// digits, and so do 110 (0x006E) and 0x8006. The codes 10047, 10065 and 10061 get long
// explanations instead of the one-line form.
TEST(ErrorText, EveryForm) {
    EXPECT_EQ(ErrorText(10060, "Update"), "Winsock error 10060 in Update!");
    EXPECT_EQ(ErrorText(0x8006, "Refresh"), "Error 0x8006 in Refresh!");
    EXPECT_EQ(ErrorText(110, "ReadLCMProtcolSettings"), "Error 0x006E in ReadLCMProtcolSettings!");
    EXPECT_EQ(ErrorText(11099, "x"), "Winsock error 11099 in x!");
    EXPECT_EQ(ErrorText(11100, "x"), "Error 0x2B5C in x!");
    // The explanation for 10047 begins with "Error" rather than "Winsock error". Its last
    // paragraph is taken as the shared pointer that the other two texts must end with.
    const std::string pf = ErrorText(10047, "Initialize");
    EXPECT_EQ(pf.rfind("Error 10047 in Initialize\n\nThis is a Winsock error that indicates that "
                       "you attempted to use a protocol family or address family that wasn't "
                       "installed.\n\n",
                       0),
              0u);
    const std::string route = ErrorText(10065, "Update");
    EXPECT_NE(route.find("3) Is the selected protocol (IP/IPX) installed but disabled?\n4) "),
              std::string::npos);
    const std::string refused = ErrorText(10061, "Op");
    EXPECT_NE(refused.find("blocked you.\n\n\n"), std::string::npos);
    // The same support pointer ends all three explanations.
    const std::string pointer = pf.substr(pf.rfind("\n\n") + 2);
    for (const std::string& t : {route, refused})
        EXPECT_EQ(t.substr(t.size() - pointer.size()), pointer);
}

// Zero, and values carrying only bit 0x2000 with or without low bits, count as success; plain
// error codes do not.
TEST(Results, WarningsAndSocketErrors) {
    EXPECT_FALSE(Failed(0));
    EXPECT_FALSE(Failed(0x2000));
    EXPECT_FALSE(Failed(0x2000 | 5));
    EXPECT_TRUE(Failed(110));
    EXPECT_TRUE(Failed(0x8006));
    EXPECT_TRUE(Failed(10060)); // carries bit 0x2000, still a failure
}

// setDefaults gives 9600 baud and flags 6. Setting a mode rewrites the mode bits: 0x90 becomes
// 0x40. The parity bits survive a mode change: 0x0C with ModbusSlave becomes 0x8C. The same flags
// read as a different mode depending on the bool passed.
TEST(SerialSetup, Modes) {
    SerialSetup s;
    s.setDefaults();
    EXPECT_EQ(s.baudRate(), 9600u);
    EXPECT_EQ(s.flags(), 6);
    EXPECT_EQ(s.dataBits(), 8);
    EXPECT_EQ(s.parity(), SerialSetup::Parity::None); // parity code 1 reads as none
    s.setFlags(0x90);
    EXPECT_EQ(s.mode(true), SerialSetup::Mode::MasterProxy);
    EXPECT_EQ(s.mode(false), SerialSetup::Mode::Master);
    s.setMode(SerialSetup::Mode::MasterProxy, true);
    EXPECT_EQ(s.flags(), 0x40);
    s.setFlags(0x08);
    EXPECT_EQ(s.parity(), SerialSetup::Parity::Odd);
    s.setParity(SerialSetup::Parity::Even);
    EXPECT_EQ(s.flags(), 0x0C);
    s.setMode(SerialSetup::Mode::ModbusSlave, true);
    EXPECT_EQ(s.flags(), 0x8C);
}

// Multi-byte fields are stored low byte first: 0x1234 at kModbusTimeout puts 0x34 at byte 47 and
// 0x12 at byte 48.
TEST(ProtocolSettings, DefaultsAtTheirOffsets) {
    ProtocolSettings p;
    p.setDefaults();
    EXPECT_EQ(p.bytes[0], 128);
    EXPECT_EQ(p.bytes[6], 10);
    EXPECT_EQ(p.bytes[8], 250);
    EXPECT_EQ(p.bytes[10], 1);
    EXPECT_EQ(p.bytes[41], 2);
    p.set(ProtocolSettings::kModbusTimeout, 0x1234);
    EXPECT_EQ(p.bytes[47], 0x34);
    EXPECT_EQ(p.bytes[48], 0x12);
}

TEST(BaseDefinition, WalkerForms) {
    // Base 1; slot 2: type 1, ID 0xBF with 16 bit inputs; a skipped item (command 2, 3 bytes);
    // slot 3: type 7 pairs (word inputs 4, double-word outputs 2); slot 4: type 4 (not listed).
    const std::vector<uint8_t> stream = {0x71, 0x02, 0x14, 0x01, 0xBF, 16,   0,    0,    0,   0x23,
                                         9,    9,    9,    0x03, 0x15, 0x07, 0x3B, 2,    5,   4,
                                         9,    2,    0x04, 0x10, 0x04, 0x22, 0xFF, 0x01, 0x99};
    // The first handler collects the modules. The second is empty here; the later stream counts
    // its calls.
    std::vector<BaseDefModule> seen;
    WalkBaseDefinition(stream, {[&](const BaseDefModule& m) { seen.push_back(m); }, {}});
    ASSERT_EQ(seen.size(), 3u); // the walk ends at 0xFF
    EXPECT_EQ(seen[0].base, 1);
    EXPECT_EQ(seen[0].slot, 2);
    EXPECT_EQ(seen[0].moduleId, 0xBF);
    EXPECT_EQ(seen[0].bitInputs, 16);
    EXPECT_EQ(seen[1].slot, 3);
    EXPECT_EQ(seen[1].type, 7);
    EXPECT_EQ(seen[1].wordInputs, 4);
    EXPECT_EQ(seen[1].dwordOutputs, 2);
    EXPECT_EQ(seen[2].type, 4);
    // The walker still reports a type-4 slot, even though type 4 is not a listed type, and neither
    // is type 6.
    EXPECT_FALSE(IsListedModuleType(4));
    EXPECT_FALSE(IsListedModuleType(6));

    // 0xB3: byte form after three skipped bytes; then command and value one byte each.
    const std::vector<uint8_t> bytes = {0xB3, 1, 2, 3, 7, 2, 0, 5, 1, 0, 2, 0x30, 15, 0, 0x10};
    int switched = 0;
    seen.clear();
    WalkBaseDefinition(bytes,
                       {[&](const BaseDefModule& m) { seen.push_back(m); }, [&] { ++switched; }});
    EXPECT_EQ(switched, 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].base, 2);
    EXPECT_EQ(seen[0].slot, 5);
    EXPECT_EQ(seen[0].type, 2);
    EXPECT_EQ(seen[0].moduleId, 0x30);
}

// Register numbers run on across slots: the second 4-channel input starts at 30005. Slot 5's two
// double-word inputs take two registers each, 2 × 2 = 4 registers, from 30009 to 30012. Its three
// double-word outputs take 40002 to 40007, after slot 4's single holding register 40001.
TEST(IoMap, SecondGenerationNotesAndCounters) {
    const std::vector<BaseContentsEntry> entries = {
        {0, 0, 191, 16, 0, 0, 0, 0, 0}, {0, 1, 253, 0, 8, 0, 0, 0, 0},
        {0, 2, 62, 0, 0, 4, 0, 0, 0},   {0, 3, 62, 0, 0, 4, 0, 0, 0},
        {0, 4, 63, 0, 0, 0, 1, 0, 0},   {0, 5, 0x77, 0, 0, 0, 0, 2, 3},
    };
    const std::string text = IoMapText(entries, 2, true);
    const std::string expected =
        "Base 0 : Slot 0 - Module Type BF - 16 Point Discrete Input\r\n"
        "\t 16 - Bit inputs           \t(Modbus 584/984 - Inputs 10001-10016)\r\n\r\n"
        "Base 0 : Slot 1 - Module Type FD - 8 Point Discrete Output\r\n"
        "\t  8 - Bit outputs         \t(Modbus 584/984 - Coils 1-8)\r\n\r\n"
        "Base 0 : Slot 2 - Module Type 3E - 4 Channel Analog Input\r\n"
        "\t  4 - Word inputs        \t(Modbus 584/984 - Input registers 30001-30004)\r\n\r\n"
        "Base 0 : Slot 3 - Module Type 3E - 4 Channel Analog Input\r\n"
        "\t  4 - Word inputs        \t(Modbus 584/984 - Input registers 30005-30008)\r\n\r\n"
        "Base 0 : Slot 4 - Module Type 3F - 2 Channel Analog Output\r\n"
        "\t  1 - Word outputs       \t(Modbus 584/984 - Holding register 40001)\r\n\r\n"
        "Base 0 : Slot 5 - Module Type 77 - \r\n"
        "\t  2 - Double word inputs \t(Modbus 584/984 - Input registers 30009-30012)\r\n"
        "\t  3 - Double word outputs \t(Modbus 584/984 - Holding registers 40002-40007)\r\n\r\n";
    EXPECT_EQ(text, expected);
}

// With the last argument false, the Modbus column is left out. With it true, type 38 labels its
// outputs as configuration data 50023 instead of coils, while type 12 gets coils 1-8.
TEST(IoMap, AnalogConfigurationDataAndFirstGeneration) {
    const std::vector<BaseContentsEntry> entries = {{0, 3, 38, 0, 4, 0, 0, 0, 0},
                                                    {0, 4, 18, 0, 8, 0, 0, 0, 0}};
    EXPECT_EQ(IoMapText(entries, 10, true),
              "Base 0 : Slot 3 - Module Type 26 - Analog Output\r\n"
              "\t  4 - Bit outputs         \t(Modbus 584/984 - Configuration data 50023)\r\n\r\n"
              "Base 0 : Slot 4 - Module Type 12 - Discrete Output\r\n"
              "\t  8 - Bit outputs         \t(Modbus 584/984 - Coils 1-8)\r\n\r\n");
    EXPECT_EQ(IoMapText(entries, 10, false),
              "Base 0 : Slot 3 - Module Type 26 - Analog Output\r\n"
              "\t  4 - Bit outputs         \r\n\r\n"
              "Base 0 : Slot 4 - Module Type 12 - Discrete Output\r\n"
              "\t  8 - Bit outputs         \r\n\r\n");
}

// An all-zero array yields only the two 0xFF bytes that also end a filled stream; each filled slot
// adds its value, 0x89 or 0xCA, before them. Module ID 0x55 maps to row 0, ID 0 to kSlotEmpty and
// -1 to kSlotIntelligent, while row 14 maps back to 0xE9 and row 0 to 0.
TEST(BaseConfig, StreamsAndStates) {
    std::array<int16_t, kBaseConfigSlots> values{};
    EXPECT_EQ(BaseConfigStream(values), (std::vector<uint8_t>{0xFF, 0xFF}));
    values[8 + 0] = 0x89;
    values[8 + 3] = 0xCA;
    EXPECT_EQ(BaseConfigStream(values), (std::vector<uint8_t>{0x71, 0x00, 0x10, 0x01, 0x89, 0x03,
                                                              0x10, 0x01, 0xCA, 0xFF, 0xFF}));
    EXPECT_EQ(kAnalogModules[BaseConfigState(0xC9)].buttonText, "G4-04DA");
    EXPECT_EQ(BaseConfigState(0x55), 0); // unlisted module ID: "----------"
    EXPECT_EQ(BaseConfigState(0), kSlotEmpty);
    EXPECT_EQ(BaseConfigState(-1), kSlotIntelligent);
    EXPECT_EQ(BaseConfigValue(14), 0xE9);
    EXPECT_EQ(BaseConfigValue(0), 0);
}

// The IDs are consecutive except that 32785 is skipped between ports 4 and 5, so the command for a
// port is not one fixed base plus the port for all eight.
TEST(Commands, SerialIds) {
    const uint32_t ids[] = {32781, 32782, 32783, 32784, 32786, 32787, 32788, 32789};
    for (uint8_t port = 1; port <= 8; ++port)
        EXPECT_EQ(cmd::SerialCommand(port), ids[port - 1]);
}
