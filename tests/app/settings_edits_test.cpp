// labels: integration
// The settings dialogs' edits applied by the records' own operations against simulated modules:
// what each record takes of an edit, what it marks dirty, and what it refuses, leaving the module
// untouched.
#include "app_fixture.h"

#include "app/records.h"
#include "app/settings_edits.h"

using namespace app;
using apptest::AppFixture;

namespace {

constexpr const char* kLcm1 = R"({"mac":"00:E0:62:00:40:01","family":1,"platform":2,
    "setup":{"defaults":true}})";
constexpr const char* kLcm2 = R"({"mac":"00:E0:62:00:40:02","family":1,"platform":2,
    "generation":1,"setup":{"defaults":true}})";
// Second-generation module whose device definition sets dipSwitches to 1; the case that expects an
// ID edit to be ignored starts from it.
constexpr const char* kLcm2IdBySwitches = R"({"mac":"00:E0:62:00:40:03","family":1,
    "platform":2,"generation":1,"info":{"deviceDef":{"dipSwitches":1}},"setup":{"defaults":true}})";
// dipSwitches 128 has only bit 7 set, the switch the email test relies on when it expects
// RemindOfEmailSwitch to show no box.
constexpr const char* kLcm2EmailSwitchOn = R"({"mac":"00:E0:62:00:40:04","family":1,
    "platform":2,"generation":1,"info":{"deviceDef":{"dipSwitches":128}},
    "setup":{"defaults":true}})";

// Gathers the five per-field dirty flags so a case can state them in one brace list, read in
// member order: {true, true, false, false, false} means module ID and name marked and the rest
// clear.
struct Dirty {
    bool moduleId, name, description, ip, subnet;
    bool operator==(const Dirty&) const = default;
};

// Must list the flags in the same order as Dirty's members, or the cases would compare the wrong
// flags.
Dirty dirtyOf(const CNetDevice& d) {
    return {d.moduleIdDirty, d.nameDirty, d.descriptionDirty, d.ipDirty, d.subnetDirty};
}

class SettingsEditsTest : public AppFixture {
  protected:
    // Starts a simulation holding just this module, initialises the database and selects its only
    // device, so each case works on a fresh module.
    CNetDevice& startOne(const std::string& moduleJson) {
        startJson(R"({"modules":[)" + moduleJson + "]}");
        EXPECT_TRUE(db().Initialize());
        EXPECT_EQ(db().devices().size(), 1u);
        CNetDevice& d = device(0);
        db().SetSelectedDevice(&d);
        // Drops what initialisation left in the host's record, so later checks of message boxes
        // see only what the test itself caused.
        host.clear();
        return d;
    }
};

} // namespace

// Each case starts its own module, builds its edit from the settings as read, applies it with
// ApplyGeneral and compares the five flags, then checks that fields left unmarked kept their
// values.
TEST_F(SettingsEditsTest, GeneralTakesOnlyWhatTheModuleAccepts) {
    // Value given for address, mask and gateway edits; the first-generation address case expects
    // it stored as the IP address.
    const Ip4 other{10, 1, 2, 3};
    struct Case {
        const char* what;
        const char* module;
        // A function of the settings as read, so a case can hand back the module's own values and
        // expect no change.
        std::function<GeneralEdit(const GeneralSettings&)> edit;
        Dirty dirty;
    };
    const Case cases[] = {
        {"nothing edited, addresses as shown",
         kLcm2,
         [](const GeneralSettings& g) {
             // Positional fields run module ID, name, description, automatic choice, address,
             // mask, gateway; the three texts stay unset and the rest echo what is shown, which
             // marks nothing.
             return GeneralEdit{{},          {},           {},       g.obtainIpAutomatically,
                                g.ipAddress, g.subnetMask, g.gateway};
         },
         {}},
        {"an edited text equal to the module's is no change",
         kLcm2,
         [](const GeneralSettings& g) {
             // Returning the module's own ID, name and description is no edit: equality with the
             // current value leaves each flag clear.
             return GeneralEdit{g.moduleId, g.name, g.description};
         },
         {}},
        {"the DIP switches keep the module ID",
         kLcm2IdBySwitches,
         [](const GeneralSettings& g) { return GeneralEdit{g.moduleId + 1}; },
         {}},
        {"an edited ID and name",
         kLcm2,
         [](const GeneralSettings& g) {
             // Module ID one above the current one and a new name: exactly those two flags are
             // expected, and the description stays unmarked.
             return GeneralEdit{g.moduleId + 1, "Pump 7"};
         },
         {true, true, false, false, false}},
        {"first generation: the mask and the automatic choice are not its",
         kLcm1,
         [&](const GeneralSettings&) {
             // Automatic choice on, address unset, mask and gateway set to other: the
             // first-generation module takes none of it, so no flag is set and the mask check
             // below holds.
             return GeneralEdit{{}, {}, {}, true, std::nullopt, other, other};
         },
         {}},
        {"first generation: the address",
         kLcm1,
         [&](const GeneralSettings&) {
             // Only the address is given; the IP flag is expected and the loop checks that the
             // stored address equals other.
             return GeneralEdit{{}, {}, {}, {}, other};
         },
         {false, false, false, true, false}},
        {"automatic addressing keeps the configured addresses",
         kLcm2,
         [&](const GeneralSettings&) { return GeneralEdit{{}, {}, {}, true, other, other, other}; },
         {false, false, false, true, false}},
        {"a configured mask marks the subnet too",
         kLcm2,
         [&](const GeneralSettings& g) {
             // Automatic choice off with the shown address and gateway but a new mask marks both
             // the IP and the subnet flag.
             return GeneralEdit{{}, {}, {}, false, g.ipAddress, other, g.gateway};
         },
         {false, false, false, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CNetDevice& d = startOne(c.module);
        // Taken before the edit, since both the edit function and the later comparisons need the
        // values as read.
        const GeneralSettings before = d.generalSettings();
        d.ApplyGeneral(c.edit(before));
        EXPECT_EQ(dirtyOf(d), c.dirty);
        const GeneralSettings after = d.generalSettings();
        // A field whose flag stays clear must read back as before, so an edit stored without being
        // marked fails here.
        if (!c.dirty.subnet) EXPECT_EQ(after.subnetMask, before.subnetMask);
        if (!c.dirty.moduleId) EXPECT_EQ(after.moduleId, before.moduleId);
        // For a first-generation module a marked IP means the edited address was stored.
        if (c.dirty.ip && !d.secondGeneration()) EXPECT_EQ(after.ipAddress, other);
        // Second generation with IP marked but no subnet is the automatic case: the choice turns
        // on and the configured address stays as read.
        if (c.dirty.ip && d.secondGeneration() && !c.dirty.subnet) {
            EXPECT_TRUE(after.obtainIpAutomatically);
            EXPECT_EQ(after.ipAddress, before.ipAddress);
        }
    }
}

// Each case reads the email record from a module with switch 7 on and applies one edit, expecting
// either a refusal that names a field or an accepted edit that is written.
TEST_F(SettingsEditsTest, EmailRefusesWithoutSenderOrServerAndChangesNothing) {
    struct Case {
        const char* what;
        EmailEdit edit;
        std::optional<EmailField> refused;
    };
    const Ip4 server{192, 168, 0, 5};
    // The third EmailEdit member is left unset in every case; sender name, sender address, port,
    // timeout and server fill the others in that order.
    const Case cases[] = {
        {"the module holds no sender and none was typed",
         {{}, {}, {}, {}, {}, server},
         EmailField::SenderEmail},
        {"a sender of blanks", {{}, " \t ", {}, {}, {}, server}, EmailField::SenderEmail},
        {"no server", {{}, "plc@example.com", {}, {}, {}, Ip4{}}, EmailField::ServerIp},
        {"the broadcast address is no server",
         {{}, "plc@example.com", {}, {}, {}, Ip4{255, 255, 255, 255}},
         EmailField::ServerIp},
        {"complete", {"Boiler", "  plc@example.com ", {}, 25, 60, server}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CNetDevice& d = startOne(kLcm2EmailSwitchOn);
        // Reading first puts the module's own values in the record, the baseline that a refusal
        // must leave intact.
        ASSERT_EQ(d.ReadLCMEmailConfig(), 0);
        const auto before = d.emailRecord().bytes;
        const auto refusal = d.ApplyEmailConfig(c.edit);
        ASSERT_EQ(refusal.has_value(), c.refused.has_value());
        if (refusal) {
            EXPECT_EQ(refusal->field, *c.refused);
            EXPECT_EQ(refusal->text, *c.refused == EmailField::SenderEmail
                                         ? "Error...the sender address is required!"
                                         : "Error...the email server IP address is required!");
            EXPECT_EQ(refusal->caption, "Error!");
            EXPECT_EQ(refusal->icon, Icon::Exclamation);
            // A refusal leaves both the record bytes and the email mark exactly as they were.
            EXPECT_EQ(d.emailRecord().bytes, before);
            EXPECT_FALSE(d.emailDirty);
            continue;
        }
        EXPECT_TRUE(d.emailDirty);
        // Only an accepted edit is written; the item read back from the simulation must be exactly
        // one record long.
        ASSERT_EQ(d.WriteLCMEMailConfig(), 0);
        const auto e = itemBytes(0, DT_EMAIL_CONFIG);
        ASSERT_TRUE(e && e->size() == EmailConfig::kSize);
        // Read up to its first zero byte, the stored sender has lost the blanks that surrounded
        // the typed text.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(e->data() + EmailConfig::kSenderEmail)),
                  "plc@example.com");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(e->data() + EmailConfig::kSenderName)),
                  "Boiler");
        d.RemindOfEmailSwitch();
        EXPECT_TRUE(host.boxes.empty()); // switch 7 is on
    }
}

// kLcm2 sets no DIP switches, so switch 7 is off and one reminder box is expected; rfind at
// position 0 tests that the text begins with the given words.
TEST_F(SettingsEditsTest, EmailSwitchOffIsRemindedOfOnce) {
    CNetDevice& d = startOne(kLcm2);
    d.RemindOfEmailSwitch();
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].caption, "Attention!");
    EXPECT_EQ(host.boxes[0].icon, Icon::Exclamation);
    EXPECT_EQ(host.boxes[0].text.rfind("Just a reminder...", 0), 0u);
}

TEST_F(SettingsEditsTest, SubnetMaskRefusesAllOnesAndMarksOnlyAChange) {
    CNetDevice& d = startOne(R"({"mac":"00:E0:62:00:40:05","family":6,"platform":1,
        "generation":1,"setup":{"defaults":true}})");
    ASSERT_EQ(d.ReadCommonAdvancedSettings(), 0);
    const Ip4 before = d.generalSettings().subnetMask;
    // The mask is read first so the refused and repeated edits compare with what the module holds;
    // all ones is refused with no icon.
    const auto refusal = d.ApplySubnetMask({255, 255, 255, 255});
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->text, "Subnet Mask Address is invalid!\n\nIt must not be 255.255.255.255.");
    EXPECT_EQ(refusal->icon, Icon::None);
    EXPECT_EQ(d.generalSettings().subnetMask, before);
    // Re-applying the mask as read is accepted but marks nothing; a different mask marks subnet
    // and IP together, and the write stores its four bytes in order.
    EXPECT_FALSE(d.ApplySubnetMask(before));
    EXPECT_FALSE(d.subnetDirty || d.ipDirty);
    EXPECT_FALSE(d.ApplySubnetMask({255, 255, 0, 0}));
    EXPECT_TRUE(d.subnetDirty && d.ipDirty);
    ASSERT_EQ(d.WriteCommonAdvancedSettings(), 0);
    EXPECT_EQ(itemBytes(0, DT_SUBNET_MASK), (std::vector<uint8_t>{255, 255, 0, 0}));
}

// Each case reads a port set to 9600 baud, flags 6 and an RTS pre-delay of 10, applies one edit
// and checks the mark, the flags byte and the pre-delay.
TEST_F(SettingsEditsTest, SerialKeepsWhatWasNotEditedAndRtsOnlyOnTheSecondGeneration) {
    struct Case {
        const char* what;
        const char* module;
        SerialEdit edit;
        bool dirty;
        uint8_t flags;
        uint16_t rtsPreMs;
    };
    const char* first = R"({"mac":"00:E0:62:00:40:06","family":0,"platform":2,
        "serialPorts":[{"setup":{"baud":9600,"flags":6,"rtsPreMs":10}}]})";
    const char* second = R"({"mac":"00:E0:62:00:40:07","family":0,"platform":2,"generation":1,
        "serialPorts":[{"setup":{"baud":9600,"flags":6,"rtsPreMs":10}}]})";
    // SerialEdit's first member is the baud rate and its seventh the RTS pre-delay; 9600 equals
    // the value read and so marks nothing, while 24 is taken only by the second-generation module.
    const Case cases[] = {
        {"nothing edited", second, {}, false, 6, 10},
        {"the value read is no change", second, {9600}, false, 6, 10},
        {"first generation has no RTS delays", first, SerialEdit{{}, {}, {}, {}, {}, {}, 24}, false,
         6, 10},
        {"second generation halves the delay", second, SerialEdit{{}, {}, {}, {}, {}, {}, 24}, true,
         6, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CNetDevice& d = startOne(c.module);
        ASSERT_EQ(d.ReadSerialSetup(), 0);
        d.ApplySerialSetup(c.edit);
        // The flags byte stays 6 in every case, since no edit sets the mode.
        EXPECT_EQ(d.serialDirty, c.dirty);
        EXPECT_EQ(d.serialRecord().flags(), c.flags);
        EXPECT_EQ(d.serialRecord().rtsPreDelayMs(), c.rtsPreMs);
    }
}
