// labels: integration
// Modules that lie: whatever a module answers, no call reports success (or "cut to your buffer")
// for bytes that no answer carried. Exact cases against a scripted loopback module; then the
// simulator's hostile mode against the read calls of several request groups, where every
// success must deliver exactly the module's data.
#include "raw_peer.h"
#include "sim_fixture.h"

#include "../../sim/src/mailbox.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace libtest;

namespace {

constexpr uint8_t kUntouched = 0xA5;
constexpr uint8_t kReadSharedRam = 0x28;
constexpr uint16_t kMailboxStatus = 0x8030;
constexpr uint16_t kMailboxWindow = 0x803C;

Bytes status(uint16_t word, const Bytes& data = {}) {
    Bytes b{static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)};
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// A remote master whose every mailbox step succeeds, except reads of the data window: `window`
// answers those (by the length asked for).
ScriptedModule::Script mailbox(std::function<Bytes(uint16_t length)> window) {
    return answerPayloads([window](const Bytes& p) -> std::vector<Bytes> {
        if (p.size() < 10 || p[0] != kReadSharedRam) return {status(0)}; // writes
        const uint16_t address = static_cast<uint16_t>(u16(&p[6]) | (p[1] ? 0x8000 : 0));
        const uint16_t length = u16(&p[8]);
        if (address == kMailboxStatus) return {status(0, {0, 2, 0, 0})}; // done
        if (address == kMailboxWindow) return {window(length)};
        return {status(0, Bytes(length, 0))};
    });
}

class ScriptedDevice : public ::testing::Test {
  protected:
    void open(ScriptedModule& module) {
        ASSERT_EQ(device.openDirect(transport.get(), module.address(), 50, 0), 0);
    }
    UdpTransport transport;
    Device device;
};

using HostileScript = ScriptedDevice;

TEST_F(HostileScript, MailboxWindowReadWithAWarningLikeStatusFailsTheTransfer) {
    for (uint16_t word : {uint16_t{0x2086}, uint16_t{0x206E}, uint16_t{0xA811}, uint16_t{0x0086}}) {
        ScriptedModule module(mailbox([word](uint16_t) { return status(word); }));
        open(module);
        uint8_t buffer[40];
        std::memset(buffer, kUntouched, sizeof buffer);
        const int32_t expected = word == 0x0086 ? 0x0086 : NLIE_INVALID_RESPONSE;
        EXPECT_EQ(NLIReadMTRData(device.get(), 0, 1, 2, buffer, sizeof buffer, 0), expected)
            << std::hex << word;
        EXPECT_EQ(XPLCReadMTRData(device.get(), 0, 1, 2, buffer, sizeof buffer, 0), expected);
        EXPECT_EQ(Bytes(buffer, buffer + sizeof buffer), Bytes(sizeof buffer, kUntouched));
        NLICloseDevice(device.get());
    }
}

TEST_F(HostileScript, TunnelledReadDeliversNothingTheMasterDidNotRead) {
    // The reply head says 13 bytes wait; reading them answers a warning-like status.
    ScriptedModule module(mailbox([](uint16_t length) {
        return length == 4 ? status(0, {0, 0, 13, 0}) : status(0x2086);
    }));
    open(module);
    device->tunnel = 1;
    uint8_t buffer[11];
    std::memset(buffer, kUntouched, sizeof buffer);
    EXPECT_EQ(NLIReadMemory(device.get(), 1, 0x100, sizeof buffer, buffer), NLIE_INVALID_RESPONSE);
    EXPECT_EQ(Bytes(buffer, buffer + sizeof buffer), Bytes(sizeof buffer, kUntouched));

    uint8_t request[NLI_HEADER_LENGTH + 1] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};
    uint8_t response[64];
    std::memset(response, kUntouched, sizeof response);
    uint16_t length = sizeof response;
    EXPECT_EQ(_SendPacket(device.get(), request, sizeof request, response, &length, 1, 0),
              NLIE_INVALID_RESPONSE);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(Bytes(response, response + sizeof response), Bytes(sizeof response, kUntouched));
    device->tunnel = 0;
}

TEST_F(HostileScript, AccessMemoryWithFewerEntriesThanReadsIsInvalid) {
    // Two read records; the answer carries the entry of the first only.
    ScriptedModule module(answerPayloads([](const Bytes&) -> std::vector<Bytes> {
        Bytes entry{0x00, 0x01, 0x00, 0x10, 0x00, 0x00, 0x00, 0x02, 0x00, 0x77, 0x88};
        Bytes answer = status(0, {0x01, 0x00});
        answer.insert(answer.end(), entry.begin(), entry.end());
        return {answer};
    }));
    open(module);
    uint8_t first[2] = {kUntouched, kUntouched}, second[3] = {kUntouched, kUntouched, kUntouched};
    NLIMemoryAccess records[2] = {{NLI_MEMORY_READ, 1, 0x10, sizeof first, first},
                                  {NLI_MEMORY_READ, 2, 0x20, sizeof second, second}};
    EXPECT_EQ(NLIAccessMemory(device.get(), records, 2), NLIE_INVALID_RESPONSE);
    EXPECT_EQ(Bytes(second, second + sizeof second), Bytes(sizeof second, kUntouched));
}

TEST_F(HostileScript, ListsWithoutTheirCountAreInvalid) {
    // A clean status and nothing after it: neither list may read as "no entries".
    ScriptedModule module(
        answerPayloads([](const Bytes&) -> std::vector<Bytes> { return {status(0)}; }));
    open(module);
    uint16_t items[8];
    uint16_t count = 8;
    EXPECT_EQ(NLIEnumSetupData(device.get(), items, &count), NLIE_INVALID_RESPONSE);
    EXPECT_EQ(count, 0);
    uint8_t areas[4 * NLI_MEMORY_DESCRIPTOR_SIZE];
    count = 4;
    EXPECT_EQ(NLIENumMemory(device.get(), &count, areas), NLIE_INVALID_RESPONSE);
    EXPECT_EQ(count, 0);
    uint8_t read[3] = {kUntouched, kUntouched, kUntouched};
    NLIMemoryAccess record{NLI_MEMORY_READ, 1, 0x10, sizeof read, read};
    EXPECT_EQ(NLIAccessMemory(device.get(), &record, 1), NLIE_INVALID_RESPONSE);
    EXPECT_EQ(Bytes(read, read + sizeof read), Bytes(sizeof read, kUntouched));
}

TEST_F(HostileScript, RefusalsThatReadAsSuccessDeliverNothing) {
    // 0x2000 is also the library's "done after re-sends": a module saying it in place of the
    // data must not make a read look successful.
    ScriptedModule module(answerPayloads([](const Bytes& p) -> std::vector<Bytes> {
        if (p[0] == 0x1A) return {Bytes{0x00, 0x00, 0x00, 0x20}}; // not an ack; status 0x2000
        if (p[0] == 0x23) return {status(0x2000)};                // no word after the status
        return {status(0), status(0x2000, {0x01, 0x02})}; // base definition: ack, completion
    }));
    open(module);
    uint8_t question[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
    uint16_t size = sizeof question;
    EXPECT_EQ(NLIKSEQRequest(device.get(), sizeof question, question, &size),
              NLIE_INVALID_RESPONSE);
    uint16_t waiting = 0x7777;
    EXPECT_EQ(NLIGetRXAvailable(device.get(), &waiting), NLIE_INVALID_RESPONSE);
    EXPECT_EQ(waiting, 0x7777);
    const uint8_t stream[2] = {1, 2};
    uint8_t reply[8];
    size = sizeof reply;
    EXPECT_EQ(NLIWriteBaseDef(device.get(), stream, sizeof stream, reply, &size),
              NLIE_INVALID_RESPONSE);
}

TEST(HostileDiscovery, AnOversizeDatagramDoesNotHideTheModules) {
    const Bytes mac{0x00, 0xE0, 0x62, 0x11, 0x22, 0x33};
    ScriptedModule module([&mac](uint16_t sequence, const Bytes&) {
        Bytes answer{0x55, 0xAA};
        answer.insert(answer.end(), mac.begin(), mac.end());
        answer.push_back(0);
        return std::vector<Bytes>{answerPacket(sequence, Bytes(1500, 0x5A)),
                                  answerPacket(sequence, answer)};
    });
    const std::string destination = "127.0.0.1:" + std::to_string(ntohs(module.address().sin_port));
    ASSERT_EQ(NLISetBroadcastAddress(destination.c_str()), 0);
    const uint32_t savedTimeout = NLISetQueryTimeout(100);
    {
        UdpTransport transport;
        NLIDevice found[4] = {};
        uint16_t count = 4;
        EXPECT_EQ(NLIQueryDevices(transport.get(), found, &count, NLI_INTERFACE_VERSION), 0);
        ASSERT_EQ(count, 1);
        EXPECT_EQ(Bytes(found[0].ethernetAddress, found[0].ethernetAddress + 6), mac);
    }
    NLISetQueryTimeout(savedTimeout);
    NLISetBroadcastAddress(nullptr);
}

// The simulator's hostile mode: half of the module's answers are lies of one kind. Whatever
// it sends, a read that reports success delivered the module's own data. (A lie that changes the
// two bytes after the status word is left out: for these reads they are data, and a module that
// sends wrong data is not something a library can see.)
const char* kHostilePlant = R"({
  "modules": [
    { "mac": "00:E0:62:00:90:01", "family": 0, "name": "Liar",
      "setup": { "items": { "22": "4C 69 61 72 20 6E 6F 64 65" } },
      "memory": { "areas": [ { "type": 7, "address": 256, "size": 48, "fill": 49 } ],
                  "sharedRam": [ { "base": 0, "slot": 1, "remoteMaster": {} } ] } }
  ]
})";

class HostileModule : public testsupport::SimFixture,
                      public testing::WithParamInterface<nlisim::HostileKind> {
  protected:
    void SetUp() override {
        startJson(kHostilePlant);
        dev = openDevice(0);
        ASSERT_NE(dev, nullptr);
        dev->timeoutMs = 30; // lies that are never answered cost this much
        sim().withModule(0, [](nlisim::Module& m) {
            nlisim::RemoteMaster::at(m, 0, 1)->areas[2] = Bytes(64, 0x3C);
            m.faults.hostile = 0.5;
            m.faults.hostileKind = GetParam();
        });
    }
    // Runs read `n` times and checks what each success delivered; returns the successes.
    template <class Read, class Check> int run(int n, Read read, Check check) {
        int successes = 0;
        for (int i = 0; i < n; ++i) {
            uint8_t buffer[64];
            std::memset(buffer, kUntouched, sizeof buffer);
            uint16_t delivered = 0;
            const int32_t rc = read(buffer, delivered);
            if (rc == 0 || rc == NLIE_RETRIES_OCCURRED) {
                ++successes;
                check(Bytes(buffer, buffer + delivered));
            }
        }
        return successes;
    }
    NLIDevice* dev = nullptr;
};

TEST_P(HostileModule, EverySuccessDeliversTheModulesData) {
    const int memory = run(
        15,
        [this](uint8_t* b, uint16_t& n) {
            n = 48;
            return NLIReadMemory(dev, 7, 256, 48, b);
        },
        [](const Bytes& got) { EXPECT_EQ(got, Bytes(48, 49)); });
    const int setup = run(
        15,
        [this](uint8_t* b, uint16_t& n) {
            n = 64;
            return NLIReadSetupData(dev, DT_NODE_NAME, b, &n);
        },
        // The item's length is the module's to say: a cut answer delivers fewer of its bytes.
        [](const Bytes& got) {
            const std::string text(got.begin(), got.end());
            EXPECT_EQ(std::string("Liar node").substr(0, text.size()), text);
        });
    run(
        6,
        [this](uint8_t* b, uint16_t& n) {
            n = 64;
            return NLIReadMTRData(dev, 0, 1, 2, b, 64, 0);
        },
        [](const Bytes& got) { EXPECT_EQ(got, Bytes(64, 0x3C)); });

    // Lies were told; some kinds the library sees through (a re-send gets a true answer), the
    // others fail the read, but none may pass for data.
    EXPECT_GT(sim().counters().liesTold, 5u);
    EXPECT_GT(memory + setup, 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, HostileModule,
                         testing::Values(nlisim::HostileKind::Cut, nlisim::HostileKind::LongLength,
                                         nlisim::HostileKind::Oversize,
                                         nlisim::HostileKind::Duplicate, nlisim::HostileKind::Swap,
                                         nlisim::HostileKind::WrongCode,
                                         nlisim::HostileKind::Status));

} // namespace
