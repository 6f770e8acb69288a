// labels: unit
// The rules the settings dialogs apply without a screen: the field checks and their texts, the
// node map entries the peer editor builds, the base configuration matrix, and the captions the
// menus and settings pages take from the command table.
#include "app/base_config_matrix.h"
#include "app/field_checks.h"
#include "app/module_commands.h"
#include "app/peer_map.h"

#include <gtest/gtest.h>

using namespace app;

// Each case gives the text and the value each check must return, an empty optional meaning the
// text is refused.
TEST(FieldChecks, AcceptAndRefuseWithTheirTexts) {
    struct Case {
        const char* text;
        std::optional<uint32_t> unsignedValue;
        std::optional<int16_t> int16Value;
    };
    // Blanks and tabs around the number are ignored; a sign is accepted only by the signed check
    // and must touch the digits ("- 1" is refused by both); 32768 still passes the unsigned check
    // but is past the int16 limit of 32767.
    const Case cases[] = {
        {"0", 0u, int16_t{0}},
        {" \t42\t ", 42u, int16_t{42}},
        {"-3", {}, int16_t{-3}},
        {"+7", {}, int16_t{7}},
        {"", {}, {}},
        {"12a", {}, {}},
        {"32767", 32767u, int16_t{32767}},
        {"32768", 32768u, {}},
        {"- 1", {}, {}},
    };
    for (const Case& c : cases) {
        const auto u = CheckUnsigned(c.text);
        EXPECT_EQ(u.value, c.unsignedValue) << c.text;
        // The refusal texts are compared only for refused cases: an accepted value carries no
        // message.
        if (!u.ok()) {
            EXPECT_EQ(u.message, "Please enter a positive integer.");
        }
        const auto s = CheckInt16(c.text);
        EXPECT_EQ(s.value, c.int16Value) << c.text;
        if (!s.ok()) {
            EXPECT_EQ(s.message, "Please enter an integer.");
        }
    }
    // Out-of-range 32-bit input is clamped to the nearest limit instead of refused.
    EXPECT_EQ(CheckInt32("99999999999").value, 2147483647);
    EXPECT_EQ(CheckInt32("-99999999999").value, -2147483648);
    // The range is inclusive at its top (510 accepted, 511 refused with the range text); a text
    // that is no number at all gets the plain "positive integer" text instead.
    EXPECT_EQ(CheckUnsignedRange("510", 0, 510).value, 510u);
    EXPECT_EQ(CheckUnsignedRange("511", 0, 510).message,
              "Please enter an integer between 0 and 510.");
    EXPECT_EQ(CheckUnsignedRange("x", 0, 510).message, "Please enter a positive integer.");
    EXPECT_EQ(CheckByte("256").message, "Please enter an integer between 0 and 255.");
    // CheckMaxChars returns an empty string when the text is within the limit, and the refusal
    // text otherwise.
    EXPECT_EQ(CheckMaxChars(std::string(128, 'a'), 127),
              "Please enter no more than 127 characters.");
    EXPECT_EQ(CheckMaxChars(std::string(127, 'a'), 127), "");
    // Only the first 31 characters count: trailing junk beyond them is not seen.
    EXPECT_EQ(CheckUnsigned("5" + std::string(30, ' ') + "x").value, 5u);
    // "5" plus 30 blanks fills the 31 characters that count, so the 'x' is the 32nd and unseen;
    // with 29 blanks the 'x' is the 31st and the text is refused.
    EXPECT_FALSE(CheckUnsigned("5" + std::string(29, ' ') + "x").ok());
    // LeadingNumber takes the digits at the start and ignores the rest; text with no leading
    // digits gives 0.
    EXPECT_EQ(LeadingNumber("38400 baud"), 38400u);
    EXPECT_EQ(LeadingNumber("fast"), 0u);
}

TEST(PeerMap, EntriesAndTexts) {
    const PeerEntry modbus = ModbusPeerEntry(7, {192, 168, 0, 10}, 502, 1, 0xFF);
    EXPECT_EQ(modbus, (PeerEntry{0x07, 0x04, 0, 0, 0, 0, 0, 0, 0xC0, 0xA8, 0x00, 0x0A, 0xF6, 0x01,
                                 0x01, 0xFF}));
    EXPECT_EQ(PeerProtocolText(modbus), "Modbus/TCP");
    EXPECT_EQ(PeerConfigurationText(modbus), "IP = 192.168.0.10, Port = 502, Unit ID = 1");
    // Same layout for the LCM entry: the IP at bytes 8 to 11, 0xF6 at byte 12 as in the Modbus
    // entry, 0xFF at byte 14 and the last argument, 9, at byte 15.
    const PeerEntry lcm = LcmPeerEntry(5, {0x00, 0xE0, 0x62, 0x11, 0x22, 0x33}, {10, 0, 0, 5}, 9);
    EXPECT_EQ(PeerConfigurationText(lcm), "IP = 10.0.0.5, MAC = 00:E0:62:11:22:33");
    EXPECT_EQ(lcm[12], 0xF6);
    EXPECT_EQ(lcm[14], 0xFF);
    EXPECT_EQ(lcm[15], 9);
    // With an unknown value in byte 1 the protocol reads "Unknown" and the configuration text
    // falls back to a dump of fourteen bytes, all FF here.
    PeerEntry odd = UnusedPeerEntry();
    odd[0] = 3, odd[1] = 6;
    EXPECT_EQ(PeerProtocolText(odd), "Unknown");
    EXPECT_EQ(PeerConfigurationText(odd), "Dump = FF:FF:FF:FF:FF:FF:FF:FF:FF:FF:FF:FF:FF:FF");
    // A first-generation module reads a Modbus entry as an LCM one.
    EXPECT_FALSE(PeerEntryFieldsFrom(modbus, false).modbus);
    const auto f = PeerEntryFieldsFrom(modbus, true);
    EXPECT_TRUE(f.modbus);
    EXPECT_EQ(f.unitId, 1);
    // An unused entry is read as a new one.
    EXPECT_TRUE(PeerEntryFieldsFrom(UnusedPeerEntry(), true).isNew);
    // The Ethernet field takes twelve hex digits with no separators; a single non-hex character
    // makes the parse fail.
    EXPECT_EQ(ParseEthernetField("00E062112233"), (MacAddress{0, 0xE0, 0x62, 0x11, 0x22, 0x33}));
    EXPECT_FALSE(ParseEthernetField("00E06211223_"));
    // Neither the all-zero nor the all-ones address is usable for a peer.
    EXPECT_FALSE(IsUsablePeerIp({0, 0, 0, 0}));
    EXPECT_FALSE(IsUsablePeerIp({255, 255, 255, 255}));

    // The map starts all 0xFF; PutPeerEntry places each entry at the index in its byte 0 (5 here),
    // and a second entry with the same index overwrites the first without complaint, as its first
    // IP byte, 1, shows.
    NodeMap map;
    map.fill(0xFF);
    PutPeerEntry(map, lcm);
    EXPECT_TRUE(PeerEntryInUse(map, 5));
    PutPeerEntry(map, LcmPeerEntry(5, {}, {1, 2, 3, 4}, 0xFF)); // replaces silently
    EXPECT_EQ(PeerEntryAt(map, 5)[8], 1);
}

TEST(BaseConfigMatrix, CyclesAndConverts) {
    // States cycle and wrap from 14 back to 0; an empty slot does not cycle.
    EXPECT_EQ(NextBaseConfigState(14), 0);
    EXPECT_EQ(NextBaseConfigState(0), 1);
    EXPECT_EQ(NextBaseConfigState(kSlotEmpty), kSlotEmpty);
    // The menu maps state 5 with a choice of 1 to 0, while an intelligent slot keeps its state
    // whatever is chosen.
    EXPECT_EQ(BaseConfigMenuState(5, 1), 0);
    EXPECT_EQ(BaseConfigMenuState(kSlotIntelligent, 3), kSlotIntelligent);
    std::array<int16_t, kBaseConfigSlots> values{};
    values[2] = 0xC9, values[3] = 0x11, values[4] = -1;
    // Value to state: 0xC9 gives 10, the unknown 0x11 gives 0, a negative value gives
    // kSlotIntelligent and 0 gives kSlotEmpty.
    const BaseConfigStates states = BaseConfigStatesFrom(values);
    EXPECT_EQ(states[2], 10);
    EXPECT_EQ(states[3], 0);
    EXPECT_EQ(states[4], kSlotIntelligent);
    EXPECT_EQ(states[0], kSlotEmpty);
    // The way back is not a round trip: state 0 and kSlotIntelligent both become 0, so the
    // original 0x11 and -1 are lost and only 0xC9 survives.
    const auto back = BaseConfigValuesFrom(states);
    EXPECT_EQ(back[2], 0xC9);
    EXPECT_EQ(back[3], 0);
    EXPECT_EQ(back[4], 0);
    // The button id table is checked as it stands at index 8.
    EXPECT_EQ(kBaseConfigButtonIds[8], 1059);
    // The exact stream built from `back`, in which only slot 2 holds a module code.
    EXPECT_EQ(BaseConfigStream(back),
              (std::vector<uint8_t>{0x70, 0x02, 0x10, 0x01, 0xC9, 0xFF, 0xFF}));
}

// A second-generation serial record is written with its mode in the second generation's form
// only when it still holds the first generation's master bit; other mode bits stay as read.
TEST(SerialSetupRules, SettleModeRewritesOnlyTheFirstGenerationMasterBit) {
    struct Case {
        uint8_t flags;
        bool secondGeneration;
        uint8_t written;
    };
    // Worked through 0xDF: bit 4 is set, so bits 6-7 change from 3 to 1 and bit 4 is cleared,
    // while the low four bits (0xF) stay, giving 0x4F; 0xC5 has no bit 4 and stays, and a
    // first-generation record is never changed.
    const Case cases[] = {
        {0x90, true, 0x40},  // master: master/proxy in bits 6-7, bit 4 cleared
        {0xDF, true, 0x4F},  // the framing bits untouched
        {0xC5, true, 0xC5},  // bits 6-7 = 3 without bit 4: as read
        {0x10, false, 0x10}, // a first-generation master is that generation's form
    };
    for (const Case& c : cases) {
        SerialSetup s;
        // Defaults first, so that the record is complete before the flags under test are put in.
        s.setDefaults();
        s.setFlags(c.flags);
        s.settleMode(c.secondGeneration);
        EXPECT_EQ(s.flags(), c.written) << int{c.flags};
    }
}

// The handler does nothing; only the captions the table gives each command are checked.
TEST(CommandTable, MenusAndPageButtonsTakeTheirCaptionsFromTheTable) {
    CommandTable table;
    AddModuleCommands(table, [](uint32_t, CNetDB&) {});
    struct Case {
        uint32_t id;
        const char* menu;
        const char* button;
    };
    // For most commands the button caption is the menu caption without its '&', and a trailing '!'
    // stays; the peer and e-mail commands show a shorter "Config..." on their buttons, so
    // ButtonCaption does more than drop the accelerator.
    const Case cases[] = {
        {cmd::kGeneral, "&General...", "General..."},
        {cmd::kIoBase, "I/O &Base...", "I/O Base..."},
        {cmd::kShowBaseContents, "Show Base &Contents...", "Show Base Contents..."},
        {cmd::kUpdateFirmware, "Update &Firmware...", "Update Firmware..."},
        {cmd::kTestCpuAccess, "Test &CPU Access!", "Test CPU Access!"},
        {cmd::kResetStats, "Reset Stats", "Reset Stats"},
        {cmd::kPeerToPeer, "&Peer to Peer Configuration...", "Peer to Peer Config..."},
        {cmd::kEmailConfig, "&EMail Configuration...", "EMail Config..."},
        {cmd::kCompareBackup, "Compare with Bac&kup...", "Compare with Backup..."},
        {cmd::kRestoreBackup, "Restore Se&ttings...", "Restore Settings..."},
        {cmd::kBackupModules, "&Back Up Modules...", "Back Up Modules..."},
        {cmd::kAssignAddresses, "&Assign Addresses from File...", "Assign Addresses from File..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.menu);
        const Command* command = table.Find(c.id);
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->caption, c.menu);
        EXPECT_EQ(ButtonCaption(*command), c.button);
    }
}
