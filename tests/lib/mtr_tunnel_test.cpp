// labels: integration
// The request tunnel: a device with tunnel 1 sends its requests through a simulated remote
// master, which hands them to the plant module it fronts and returns that module's answer.
#include "sim_fixture.h"

#include "../../sim/src/mailbox.h"
#include "../../sim/src/setup_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using nlisim::Bytes;
using nlisim::MailboxOperation;
using nlisim::Module;
using nlisim::RemoteMaster;

namespace {

// Three masters on base 0: slot 1 fronts the second module, slot 2 fronts nothing, and slot 3
// fronts it but is stuck. The fronted module has one 512-byte area filled with 49.
const char* kPlant = R"({
  "modules": [
    { "mac": "00:E0:62:00:50:01", "family": 0, "name": "Host",
      "memory": { "areas": [], "sharedRam": [
        { "base": 0, "slot": 1, "remoteMaster": { "fronts": "00:E0:62:00:50:02" } },
        { "base": 0, "slot": 2, "remoteMaster": {} },
        { "base": 0, "slot": 3, "remoteMaster": { "stuck": true, "fronts": "00:E0:62:00:50:02" } }
      ] } },
    { "mac": "00:E0:62:00:50:02", "family": 1, "platform": 2, "name": "Behind",
      "versions": { "boot": "2.1.9", "os": "4.5.6" },
      "memory": { "areas": [ { "type": 1, "size": 512, "fill": 49 } ] } }
  ]
})";

enum class Form { Addressed, Direct };

class Tunnel : public testsupport::SimFixture, public testing::WithParamInterface<Form> {
  protected:
    // Every request from this device goes through the master at base 0, slot 1, with tunnelParam
    // 5.
    void SetUp() override {
        startJson(kPlant);
        dev = GetParam() == Form::Addressed ? openDevice(0) : openDirect(0);
        ASSERT_NE(dev, nullptr);
        dev->tunnel = 1;
        dev->tunnelBase = 0;
        dev->tunnelSlot = 1;
        dev->tunnelParam = 5;
    }
    template <class F> auto withMaster(uint16_t slot, F&& fn) {
        return sim().withModule(0, [&](Module& m) { return fn(*RemoteMaster::at(m, 0, slot)); });
    }
    std::vector<MailboxOperation> operations(uint16_t slot = 1) {
        return withMaster(slot, [](RemoteMaster& r) { return r.operations; });
    }
    // Sends a raw request payload through the tunnel; returns the result, fills response.
    int32_t send(const Bytes& payload, uint8_t* response, uint16_t* length) {
        // A zeroed header of the device's own length comes first, as _SendPacket expects, followed
        // by the payload.
        std::vector<uint8_t> request(dev->headerLength, 0);
        request.insert(request.end(), payload.begin(), payload.end());
        return _SendPacket(dev, request.data(), static_cast<uint32_t>(request.size()), response,
                           length, 1, 0);
    }
    NLIDevice* dev = nullptr;
};

TEST_P(Tunnel, VersionRequestReachesTheFrontedModule) {
    uint8_t through[50];
    std::memset(through, 0, sizeof through);
    EXPECT_EQ(NLIReadVersionInfo(dev, through, sizeof through), 0);
    // The tunnel flag must still be 1 after the call returns.
    EXPECT_EQ(dev->tunnel, 1) << "the flag is back on";

    // The same request straight to the fronted module answers the same.
    NLIDevice* behind = openDirect(1);
    ASSERT_NE(behind, nullptr);
    uint8_t direct[50];
    std::memset(direct, 0, sizeof direct);
    EXPECT_EQ(NLIReadVersionInfo(behind, direct, sizeof direct), 0);
    // The answer that came through the tunnel must match the direct answer byte for byte.
    EXPECT_EQ(Bytes(through, through + 50), Bytes(direct, direct + 50));
    EXPECT_EQ(through[5], 4);
    EXPECT_EQ(through[6], 5);

    // The payload byte 0x01 went to area 4, then command 3 with tunnelParam 5 and length 1.
    auto ops = operations();
    ASSERT_GE(ops.size(), 3u);
    EXPECT_EQ(ops[0].start, 8);
    EXPECT_EQ(ops[0].area, 4);
    EXPECT_EQ(ops[0].offset, 0);
    EXPECT_EQ(ops[0].data, (Bytes{0x01}));
    EXPECT_EQ(ops[1].start, 6);
    EXPECT_EQ(ops[1].command, 3);
    // The command parameters begin with tunnelParam 5 and then the payload length 1, as the
    // comment above says.
    EXPECT_EQ(ops[1].parameters,
              (Bytes{0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x08}));
    // Then the status and length, then the answer from offset 4.
    EXPECT_EQ(ops[2].start, 7);
    EXPECT_EQ(ops[2].offset, 0);
    EXPECT_EQ(ops[2].length, 4);
    EXPECT_EQ(ops.back().offset, 4);
    // The master forwarded only the payload byte, without the library's header.
    EXPECT_EQ(withMaster(1, [](RemoteMaster& r) { return r.lastTunnelRequest; }), (Bytes{0x01}));
}

TEST_P(Tunnel, TwoResponseRequestGetsItsCompletion) {
    const char text[] = "Through the master";
    // sizeof text includes the closing NUL, so the stored bytes must contain it too.
    EXPECT_EQ(NLIWriteSetupData(dev, DT_DESCRIPTION, text, sizeof text), 0);
    Bytes held = sim().withModule(1, [](Module& m) {
        const Bytes* b = m.feature<nlisim::SetupStore>().get(DT_DESCRIPTION);
        return b ? *b : Bytes{};
    });
    EXPECT_EQ(held, Bytes(text, text + sizeof text));
}

TEST_P(Tunnel, AnswerLongerThanTheBufferIsCutToIt) {
    // A memory read of 100 bytes: the answer is a status word and 100 bytes. One byte short of
    // room: what fits is delivered, the size says how much, and the result says it was cut.
    Bytes read{0x25, 0x00, 0x01, 0x00, 100, 0x00, 0x00, 0x00, 0x00, 0x00};
    uint8_t response[200];
    std::memset(response, 0x7F, sizeof response);
    // 9 header bytes, 2 status bytes and 99 of the 100 data bytes.
    uint16_t length = 9 + 101;
    EXPECT_EQ(send(read, response, &length), NLIE_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 9 + 101);
    EXPECT_EQ(Bytes(response, response + 9), Bytes(9, 0)); // no stale header bytes
    EXPECT_EQ(response[9] | response[10] << 8, 0);
    // The delivered data is the area's fill value of 49.
    EXPECT_EQ(Bytes(response + 11, response + 110), Bytes(99, 49));
    // Bytes 110 to 199 are untouched: 90 bytes of 0x7F.
    EXPECT_EQ(Bytes(response + 110, response + sizeof response), Bytes(90, 0x7F));
    EXPECT_EQ(dev->tunnel, 1);

    length = 9 + 102; // exactly enough
    EXPECT_EQ(send(read, response, &length), 0);
    EXPECT_EQ(length, 9 + 102);
    EXPECT_EQ(response[9] | response[10] << 8, 0);
    EXPECT_EQ(Bytes(response + 11, response + 111), Bytes(100, 49));
    // With room for all 102 bytes, byte 111 is the first byte not written.
    EXPECT_EQ(response[111], 0x7F);

    uint8_t tiny[8];
    length = sizeof tiny;
    // Eight bytes cannot even hold the 9-byte header, so nothing is delivered and the length is
    // set to 0.
    EXPECT_EQ(send(Bytes{0x00}, tiny, &length), NLIE_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 0);
}

// The transfer itself succeeds with result 0; the module's refusal arrives as the status word in
// an 11-byte answer (9 header bytes plus 2 status bytes).
TEST_P(Tunnel, UnknownFunctionIsAnsweredByTheModule) {
    uint8_t response[50];
    uint16_t length = sizeof response;
    EXPECT_EQ(send(Bytes{0x77, 0x00}, response, &length), 0);
    ASSERT_EQ(length, 11);
    EXPECT_EQ(response[9] | response[10] << 8, nlisim::kStatusInvalidRequest);
}

// The master's own tunnel status becomes the call's result, and neither the buffer nor the length
// gets any data.
TEST_P(Tunnel, NonZeroTunnelStatusDeliversNothing) {
    dev->tunnelSlot = 2; // a master that fronts nothing
    uint8_t version[50];
    std::memset(version, 0x7F, sizeof version);
    EXPECT_EQ(NLIReadVersionInfo(dev, version, sizeof version), nlisim::mailbox::kTunnelNoModule);
    EXPECT_EQ(Bytes(version, version + 50), Bytes(50, 0x7F));
    uint8_t response[50];
    uint16_t length = sizeof response;
    EXPECT_EQ(send(Bytes{0x01}, response, &length), nlisim::mailbox::kTunnelNoModule);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(dev->tunnel, 1);
}

// The stuck master never gives a status, so the call times out, and the flag is still restored.
TEST_P(Tunnel, StuckMasterTimesOut) {
    dev->tunnelSlot = 3;
    dev->timeoutMs = 30;
    uint8_t version[50];
    EXPECT_EQ(NLIReadVersionInfo(dev, version, sizeof version), NLIE_TIMEOUT);
    EXPECT_EQ(dev->tunnel, 1);
}

// Both requests are refused before the mailbox is touched: one is shorter than the header, and the
// other has no length pointer.
TEST_P(Tunnel, MalformedRequestsAreRefused) {
    uint8_t response[50];
    uint16_t length = sizeof response;
    uint8_t request[NLI_ADDRESSED_HEADER_LENGTH] = {};
    EXPECT_EQ(_SendPacket(dev, request, dev->headerLength - 1u, response, &length, 1, 0),
              NLIE_INVALID_REQUEST);
    EXPECT_EQ(_SendPacket(dev, request, dev->headerLength, response, nullptr, 1, 0),
              NLIE_INVALID_REQUEST);
    EXPECT_TRUE(operations().empty()) << "nothing reached the mailbox";
}

// A well-behaved master fronting a module whose answers are longer than the rooms the reads
// receive them in: each read delivers what fits, says how much, and returns 0x8004; nothing
// past what it delivered is touched.
class TunnelCut : public testsupport::SimFixture {
  protected:
    // Byte k is (7k + salt) mod 251; a slice shifted by even one byte would not match.
    static Bytes pattern(size_t n, uint8_t salt) {
        Bytes b(n);
        for (size_t k = 0; k < n; ++k)
            b[k] = static_cast<uint8_t>((k * 7 + salt) % 251);
        return b;
    }
    // Upper-case hex pairs with no separators, as used by the plant's byte fields below.
    static std::string hex(const Bytes& b) {
        static const char digits[] = "0123456789ABCDEF";
        std::string t;
        for (uint8_t x : b)
            t += {digits[x >> 4], digits[x & 15]};
        return t;
    }
    // The fronted module holds a 1000-byte base definition and 1300 bytes of inputs, both larger
    // than the rooms the reads below receive them in.
    void SetUp() override {
        nlisim::Json behind = {{"mac", "00:E0:62:00:50:02"},
                               {"family", 1},
                               {"platform", 2},
                               {"baseDefinition", hex(kBaseDef)},
                               {"io", {{"inputs", hex(kInputs)}}}};
        nlisim::Json master = {{"mac", "00:E0:62:00:50:01"},
                               {"family", 0},
                               {"memory",
                                {{"areas", nlisim::Json::array()},
                                 {"sharedRam",
                                  {{{"base", 0},
                                    {"slot", 1},
                                    {"remoteMaster", {{"fronts", "00:E0:62:00:50:02"}}}}}}}}};
        start(nlisim::Plant::fromJson(nlisim::Json{{"modules", {master, behind}}}));
        dev = openDevice(0);
        ASSERT_NE(dev, nullptr);
        dev->tunnel = 1;
        dev->tunnelBase = 0;
        dev->tunnelSlot = 1;
    }
    // Member initialisers run when the fixture is constructed, before SetUp, so hex(kBaseDef)
    // already has data.
    const Bytes kBaseDef = pattern(1000, 1);
    const Bytes kInputs = pattern(1300, 5);
    NLIDevice* dev = nullptr;
};

TEST_F(TunnelCut, ReadsDeliverWhatFitsWithItsSize) {
    using Read = std::function<int32_t(NLIDevice*, uint8_t*, uint16_t*)>;
    struct Case {
        const char* name;
        Read read;
        const Bytes* data; // all the module holds
        uint16_t capacity; // the caller's buffer
        uint16_t expected; // what must arrive: the engine's room or the buffer, the smaller
    };
    // 9 of 9; 1000 − 9 = 991 of the 1000-byte definition; 1200 − 11 = 1189 of the 1300 inputs.
    // Each falls short of what the module holds, so each read reports NLIE_BUFFER_TOO_SMALL.
    const Case cases[] = {
        {"base definition, 9-byte buffer", NLIReadBaseDef, &kBaseDef, 9, 9},
        {"base definition, 1200-byte buffer", NLIReadBaseDef, &kBaseDef, 1200, 1000 - 9},
        {"I/O inputs", NLIReadIO, &kInputs, 1500, 1200 - 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sixteen 0x7F bytes past the capacity catch any write beyond the size reported.
        std::vector<uint8_t> buffer(c.capacity + 16u, 0x7F);
        uint16_t size = c.capacity;
        EXPECT_EQ(c.read(dev, buffer.data(), &size), NLIE_BUFFER_TOO_SMALL);
        ASSERT_EQ(size, c.expected);
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + size),
                  Bytes(c.data->begin(), c.data->begin() + size));
        EXPECT_EQ(Bytes(buffer.begin() + size, buffer.end()), Bytes(buffer.size() - size, 0x7F))
            << "bytes past the size were written";
    }
}

// Names the two instances Addressed and Direct in test output.
INSTANTIATE_TEST_SUITE_P(BothForms, Tunnel, testing::Values(Form::Addressed, Form::Direct),
                         [](const auto& p) {
                             return p.param == Form::Addressed ? "Addressed" : "Direct";
                         });

} // namespace
