// labels: integration
// The link: profile values and their validation, opening, switching and remembering the
// transport, the command table's rules, and the serial scan over a pseudo-terminal.
#include "app_fixture.h"

#include "app/commands.h"

using namespace app;
using apptest::AppFixture;

namespace {

// Checks how CNetDB reads the transport, protocol and COM port from a MemoryProfile, and how
// CommandTable commands report their check marks and enabled state and switch the link. It also
// checks how the device list follows the link as it opens, closes and is rescanned. Tests built on
// the fixture use its simulator, profile and recording host. Where the document must see a setting
// when it is built, the profile is written before makeDocument(). Each switch is confirmed three
// ways: through the document's accessors, the values written back to the profile, and the command
// table's check marks.
class TransportTest : public AppFixture {
  protected:
    // Reads a setting back from the fixture's profile and gives -1 when it was never written, so a
    // missing write fails the comparison rather than matching a default.
    int64_t stored(std::string_view name) {
        return profile.GetInt(kSettingsSection, name).value_or(-1);
    }
};

} // namespace

// Each row writes only the values it gives, so an empty field tests the default. The expected port
// shows the rule: 0, 9 and -1 fall back to 1, while 2, 5 and 8 are kept, even in the row whose
// transport and protocol are invalid and revert to defaults.
TEST(TransportProfile, ValuesAreValidatedAndMadeConsistent) {
    struct Case {
        std::optional<int64_t> transport, protocol, port;
        uint16_t kind, expectedProtocol;
        uint8_t expectedPort;
    } cases[] = {
        {{}, {}, {}, TRANSPORT_WINSOCK, PROTOCOL_UDPIP, 1},
        {4, 4, 5, TRANSPORT_SERIAL, PROTOCOL_SERIAL, 5},  // serial protocol wins
        {32, 3, 2, TRANSPORT_SERIAL, PROTOCOL_SERIAL, 2}, // serial transport wins
        {4, 2, 0, TRANSPORT_WINSOCK, PROTOCOL_IPX, 1},
        {4, 3, 9, TRANSPORT_WINSOCK, PROTOCOL_UDPIP, 1},
        {7, 9, 8, TRANSPORT_WINSOCK, PROTOCOL_UDPIP, 8}, // invalid values: defaults
        {32, 4, -1, TRANSPORT_SERIAL, PROTOCOL_SERIAL, 1},
    };
    for (const auto& c : cases) {
        // A fresh profile and host for each row keep one row's writes and boxes out of the next;
        // no row may open the transport or show a box.
        MemoryProfile profile;
        RecordingHost host;
        if (c.transport) profile.WriteInt(kSettingsSection, kTransportValue, *c.transport);
        if (c.protocol) profile.WriteInt(kSettingsSection, kProtocolValue, *c.protocol);
        if (c.port) profile.WriteInt(kSettingsSection, kCommPortValue, *c.port);
        CNetDB db(host, profile);
        EXPECT_EQ(db.kind(), c.kind);
        EXPECT_EQ(db.protocol(), c.expectedProtocol);
        EXPECT_EQ(db.comPort(), c.expectedPort);
        EXPECT_FALSE(db.transportOpen());
        EXPECT_TRUE(host.boxes.empty());
    }
}

TEST_F(TransportTest, ChoosingTheProtocolInUseDoesNothing) {
    startJson(R"({"modules":[{"mac":"00:E0:62:00:40:01"}]})");
    ASSERT_TRUE(db().Initialize());
    CommandTable table;
    AddDocumentCommands(table);
    EXPECT_TRUE(table.IsChecked(cmd::kTcpIp, db()));
    EXPECT_FALSE(table.IsChecked(cmd::kIpx, db()));
    EXPECT_TRUE(table.IsEnabled(cmd::kScan, db()));
    // The device pointer and the simulator's request counter are taken before the command, so a
    // rescan would show up as a new object or as new requests.
    const CNetDevice* before = db().devices().at(0).get();
    const uint64_t requests = sim().counters().requestsReceived;
    EXPECT_TRUE(table.Run(cmd::kTcpIp, db()));
    EXPECT_EQ(db().devices().at(0).get(), before); // not rescanned
    EXPECT_EQ(sim().counters().requestsReceived, requests);
    EXPECT_EQ(profile.writes, 0);
    // The serial command's prompt carries its own port number.
    EXPECT_EQ(table.Find(cmd::kScan)->prompt, "Scan network for modules");
    EXPECT_EQ(table.Find(cmd::SerialCommand(7))->prompt, "Select NLI Serial on COM7");
}

// The simulated module answers only on the path registered as COM3, while COM1 names a device that
// does not exist; no port is written, so the document starts on the default port 1.
TEST_F(TransportTest, SerialScanAndSwitchingPorts) {
    nlisim::Options options;
    options.serial = true;
    options.serialModule = 0;
    startJson(
        R"({"modules":[{"mac":"00:E0:62:00:41:01","family":1,"platform":2,"name":"On COM3"}]})",
        options);
    profile.WriteInt(kSettingsSection, kTransportValue, TRANSPORT_SERIAL);
    profile.WriteInt(kSettingsSection, kProtocolValue, PROTOCOL_SERIAL);
    profile.WriteString(kSettingsSection, CommDeviceValue(1), scratch() + "/no-such-tty");
    profile.WriteString(kSettingsSection, CommDeviceValue(3), sim().serialPath());
    // makeDocument() comes after the writes, so the document reads the serial choice and both COM
    // device paths.
    makeDocument();
    ASSERT_EQ(db().comPort(), 1);
    // Initialize still succeeds when COM1 cannot be opened; the failure shows only as the beep and
    // the empty list.
    ASSERT_TRUE(db().Initialize());
    EXPECT_TRUE(db().devices().empty()); // nothing on COM1: a beep, an empty list
    EXPECT_EQ(host.beeps, std::vector<Sound>{Sound::Exclamation});

    CommandTable table;
    AddDocumentCommands(table);
    EXPECT_TRUE(table.IsChecked(cmd::SerialCommand(1), db()));
    // Switching to COM3 opens that port, scans, and stores the port, transport and protocol, as
    // the reads below confirm.
    EXPECT_TRUE(table.Run(cmd::SerialCommand(3), db()));
    EXPECT_EQ(db().comPort(), 3);
    EXPECT_TRUE(db().transportOpen());
    ASSERT_EQ(db().devices().size(), 1u);
    EXPECT_TRUE(db().devices()[0]->serial());
    EXPECT_EQ(db().devices()[0]->name(), "On COM3");
    EXPECT_EQ(stored(kCommPortValue), 3);
    EXPECT_EQ(stored(kTransportValue), TRANSPORT_SERIAL);
    EXPECT_EQ(stored(kProtocolValue), PROTOCOL_SERIAL);
    EXPECT_TRUE(table.IsChecked(cmd::SerialCommand(3), db()));
    EXPECT_FALSE(table.IsChecked(cmd::SerialCommand(1), db()));

    // IPX keeps the stored COM port; whether the kernel has IPX or not, the choice is stored.
    host.clear();
    EXPECT_TRUE(table.Run(cmd::kIpx, db()));
    EXPECT_EQ(stored(kCommPortValue), 3);
    EXPECT_EQ(stored(kProtocolValue), PROTOCOL_IPX);
    EXPECT_EQ(stored(kTransportValue), TRANSPORT_WINSOCK);
    EXPECT_TRUE(table.IsChecked(cmd::kIpx, db()));
    // Whether the IPX socket opens depends on the host kernel, so the error checks run only when
    // it did not; either of the two texts is accepted.
    if (!db().transportOpen()) {
        ASSERT_EQ(host.boxes.size(), 1u);
        const std::string& text = host.boxes[0].text;
        EXPECT_TRUE(text.rfind("Error initializing - transport not open. LastError = ", 0) == 0 ||
                    text.rfind("Error 10047 in Initialize\n\n", 0) == 0)
            << text;
        EXPECT_FALSE(table.IsEnabled(cmd::kScan, db())); // the scan waits for a working link
        EXPECT_TRUE(db().devices().empty());
    }
}

// A broadcast value that is not an address is reported once, in a box during Initialize, and
// Initialize still returns true.
TEST_F(TransportTest, ABadBroadcastDestinationInTheProfileIsNamed) {
    startJson(R"({"modules":[{"mac":"00:E0:62:00:42:01"}]})");
    profile.WriteString(kSettingsSection, kBroadcastValue, "plant.local:9");
    // Serial, so that nothing is broadcast to the default destination meanwhile.
    profile.WriteInt(kSettingsSection, kTransportValue, TRANSPORT_SERIAL);
    profile.WriteString(kSettingsSection, CommDeviceValue(1), scratch() + "/no-such-tty");
    makeDocument();
    ASSERT_TRUE(db().Initialize());
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text,
              "The broadcast destination \"plant.local:9\" in the settings is not an address "
              "(a.b.c.d or a.b.c.d:port, several separated by commas); the default destination "
              "is used.");
}

// CloseTransport empties the list and Update does nothing without a link; Rescan brings both
// modules back, and no box is shown at any point.
TEST_F(TransportTest, RescanAndCloseNotifyAndForget) {
    startJson(R"({"modules":[{"mac":"00:E0:62:00:43:01"},{"mac":"00:E0:62:00:43:02"}]})");
    ASSERT_TRUE(db().Initialize());
    EXPECT_TRUE(db().Initialize()); // already open: nothing happens
    ASSERT_EQ(db().devices().size(), 2u);
    db().CloseTransport();
    EXPECT_FALSE(db().transportOpen());
    EXPECT_TRUE(db().devices().empty());
    db().Update(); // no link: no scan
    EXPECT_TRUE(db().devices().empty());
    db().Rescan();
    EXPECT_EQ(db().devices().size(), 2u);
    EXPECT_TRUE(host.boxes.empty());
}
