// labels: integration wireshark
// The simulator's capture file (Options::pcapFile, tessan3-sim --pcap): every datagram received
// and sent is a pcap record with the IPv4/UDP headers it had on the wire, written before the
// answer leaves, so a file read while the simulator runs is already complete. The file is read
// here from the pcap format alone, and by tshark when it is installed.
#include "raw_client.h"
#include "run_tool.h"

#include "nlisim/sim.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

using namespace rawclient;
using nlisim::Bytes;
using nlisim::Endpoint;
using nlisim::Plant;
using nlisim::Simulator;

namespace {

constexpr uint32_t kPcapMagicMicroseconds = 0xA1B2C3D4;
constexpr uint32_t kLinkTypeRaw = 101; // the record starts with the IPv4 header

uint32_t u32le(const Bytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t u16be(const Bytes& b, size_t at) {
    return static_cast<uint16_t>((b[at] << 8) | b[at + 1]);
}

// One record as the pcap file holds it, with its IPv4 and UDP headers taken apart.
struct Record {
    std::string from, to;
    uint16_t fromPort = 0, toPort = 0;
    bool ipChecksumOk = false;
    bool lengthsAgree = false; // record, IPv4 total length and UDP length describe one datagram
    Bytes payload;
};

std::string dotted(const Bytes& b, size_t at) {
    return std::to_string(b[at]) + "." + std::to_string(b[at + 1]) + "." +
           std::to_string(b[at + 2]) + "." + std::to_string(b[at + 3]);
}

bool ipv4ChecksumOk(const Bytes& b, size_t at) {
    uint32_t sum = 0;
    for (size_t i = 0; i < 20; i += 2)
        sum += u16be(b, at + i);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return sum == 0xFFFF;
}

// The records of a classic little-endian pcap file of link type RAW; a format fault fails the
// test.
std::vector<Record> readCapture(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    Bytes b((std::istreambuf_iterator<char>(in)), {});
    std::vector<Record> records;
    if (b.size() < 24) {
        ADD_FAILURE() << path << ": " << b.size() << " bytes, no pcap header";
        return records;
    }
    EXPECT_EQ(u32le(b, 0), kPcapMagicMicroseconds);
    EXPECT_EQ(u32le(b, 20), kLinkTypeRaw);
    size_t at = 24;
    while (at + 16 <= b.size()) {
        const uint32_t included = u32le(b, at + 8), original = u32le(b, at + 12);
        EXPECT_LT(u32le(b, at + 4), 1000000u) << "microseconds of record " << records.size();
        EXPECT_EQ(included, original);
        at += 16;
        if (included < 28 || at + included > b.size()) {
            ADD_FAILURE() << "record " << records.size() << " of " << included << " bytes";
            return records;
        }
        Record r;
        EXPECT_EQ(b[at], 0x45) << "IPv4 without options";
        EXPECT_EQ(b[at + 9], 17) << "UDP";
        r.ipChecksumOk = ipv4ChecksumOk(b, at);
        r.lengthsAgree = u16be(b, at + 2) == included && u16be(b, at + 24) == included - 20;
        r.from = dotted(b, at + 12);
        r.to = dotted(b, at + 16);
        r.fromPort = u16be(b, at + 20);
        r.toPort = u16be(b, at + 22);
        r.payload.assign(b.begin() + static_cast<long>(at + 28),
                         b.begin() + static_cast<long>(at + included));
        records.push_back(std::move(r));
        at += included;
    }
    EXPECT_EQ(at, b.size()) << "bytes after the last record";
    return records;
}

class SimPcap : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = ::testing::TempDir() + "/nlisim-pcap-" + std::to_string(getpid()) + ".pcap";
        std::remove(path_.c_str());
    }
    void TearDown() override { std::remove(path_.c_str()); }
    std::string path_;
};

// A discovery answered by every module, an addressed read answered by one, and a datagram no
// module takes: the file holds each of them, as sent and received, before the simulator stops.
TEST_F(SimPcap, RecordsEveryDatagramWithItsAddressesWhileRunning) {
    nlisim::Options options;
    options.pcapFile = path_;
    Simulator sim(Plant::demo(), options);
    sim.start();
    const size_t modules = sim.moduleCount();
    const Endpoint broadcast = sim.broadcastEndpoint(), module0 = sim.moduleEndpoint(0);
    Udp udp;
    const Bytes junk{0x01, 0x02, 0x03};
    udp.send(broadcast, junk);
    const Bytes query = build(7, {0x05});
    udp.send(broadcast, query);
    std::vector<Answer> answers;
    for (size_t i = 0; i < modules; ++i)
        if (auto a = udp.receive()) answers.push_back(*a);
    const Bytes read = build(8, {0x0B, 0x00, 0x16, 0x00});
    udp.send(module0, read);
    auto readAnswer = udp.receive();
    ASSERT_TRUE(readAnswer);
    answers.push_back(*readAnswer);
    ASSERT_EQ(answers.size(), modules + 1);

    const nlisim::Counters counters = sim.counters();
    const std::vector<Record> records = readCapture(path_);
    ASSERT_EQ(records.size(), counters.packetsReceived + counters.answersSent);
    ASSERT_EQ(records.size(), 3 + answers.size());
    for (const Record& r : records) {
        EXPECT_TRUE(r.ipChecksumOk);
        EXPECT_TRUE(r.lengthsAgree);
        EXPECT_EQ(r.from, "127.0.0.1");
        EXPECT_EQ(r.to, "127.0.0.1");
    }
    EXPECT_EQ(records[0].payload, junk);
    EXPECT_EQ(records[0].toPort, broadcast.port);
    EXPECT_EQ(records[1].payload, query);
    EXPECT_EQ(records[1].toPort, broadcast.port);
    const uint16_t client = records[0].fromPort;
    EXPECT_EQ(records[1].fromPort, client);
    // The answers in the order the client received them, each from its module's endpoint.
    for (size_t i = 0; i < modules; ++i) {
        const Record& r = records[2 + i];
        EXPECT_EQ(r.payload, answers[i].bytes) << "answer " << i;
        EXPECT_EQ(r.fromPort, answers[i].fromPort);
        EXPECT_EQ(r.toPort, client);
    }
    EXPECT_EQ(records[2 + modules].payload, read);
    EXPECT_EQ(records[2 + modules].toPort, module0.port);
    EXPECT_EQ(records.back().payload, readAnswer->bytes);
    EXPECT_EQ(records.back().fromPort, module0.port);
    sim.stop();
    EXPECT_EQ(readCapture(path_).size(), records.size());
}

TEST_F(SimPcap, AFileThatCannotBeCreatedStopsTheStart) {
    nlisim::Options options;
    options.pcapFile =
        ::testing::TempDir() + "/no-such-directory-" + std::to_string(getpid()) + "/capture.pcap";
    Simulator sim(Plant::demo(), options);
    try {
        sim.start();
        FAIL() << "started without its capture file";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(options.pcapFile), std::string::npos) << e.what();
    }
    EXPECT_FALSE(sim.running());
}

// tshark, as the person who opens the file uses it, reads every record as UDP between the
// addresses written.
TEST_F(SimPcap, TsharkReadsTheFile) {
    if (access("/usr/bin/tshark", X_OK) != 0) GTEST_SKIP() << "tshark is not installed";
    nlisim::Options options;
    options.pcapFile = path_;
    Simulator sim(Plant::demo(), options);
    sim.start();
    Udp udp;
    udp.send(sim.broadcastEndpoint(), build(3, {0x05}));
    for (size_t i = 0; i < sim.moduleCount(); ++i)
        ASSERT_TRUE(udp.receive());
    sim.stop();
    const nlisim::Counters counters = sim.counters();
    const std::string scratch = ::testing::TempDir();
    const testsupport::ToolRun run =
        testsupport::runTool({"/usr/bin/env", "HOME=" + scratch, "/usr/bin/tshark", "-r", path_,
                              "-T", "fields", "-e", "ip.src", "-e", "udp.length"},
                             scratch);
    ASSERT_EQ(run.status, 0) << run.err;
    size_t lines = 0;
    for (char c : run.out)
        lines += c == '\n';
    EXPECT_EQ(lines, counters.packetsReceived + counters.answersSent) << run.out;
    EXPECT_EQ(run.out.find("127.0.0.1\t"), 0u) << run.out;
}

} // namespace
