// labels: integration
// Hostile modules: each kind of lie, as a raw client sees it next to the correct answer, the
// plant-file keys, and runs that repeat exactly with the same seed.
#include "raw_client.h"

#include "nlisim/sim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace rawclient;
using nlisim::Faults;
using nlisim::HostileKind;
using nlisim::Json;
using nlisim::Plant;

namespace {

// One communication module with a CPU: a setup read answers status and an item; a CCM read
// answers an acknowledgement (20 19) and, later, a completion (22 19, status, data).
const char* kPlant = R"({"seed": 5, "modules": [
    {"mac": "00:E0:62:00:00:01", "family": 1,
     "setup": {"items": {"22": {"text": "Hostile line"}}},
     "plc": {"completionDelayMs": 20,
             "memory": [{"type": 49, "address": 0, "bytes": "11 22 33 44"}]}}]})";

// Item 22 as a little-endian code after the opcode, the same form the handler tests use. The
// truthful answer is status 0 followed by the item's text.
const Bytes kSetupRead{0x0B, 0x00, 22, 0};
// The truthful answers are two datagrams, an acknowledgement and then the completion, whose data
// is the plant's memory bytes 11 22 33 44.
const Bytes kCcmRead{0x19, 0x00, 0x01, 0x1E, 4, 0, 0, 49};
// Sent as a probe. Its answer marks the end of what an earlier request drew.
const Bytes kKeepAlive{0x14, 0x00};

// Every answer lies at a share of 1.0. A status of 0 leaves the Status kind free to choose its own
// wrong value, as the last case of EachKindOfLie shows.
Faults hostile(HostileKind kind, double share = 1.0, uint16_t status = 0) {
    Faults f;
    f.hostile = share;
    f.hostileKind = kind;
    f.hostileStatus = status;
    return f;
}

// Wraps one running simulator for the single-module plant, plus one socket. Requests share one
// sequence counter, so each request's answers can be told apart.
class Client {
  public:
    // The seed replaces the plant file's seed of 5, so runs with different seeds draw different
    // lies.
    explicit Client(uint64_t seed = 5) : sim_(plant(seed)) {
        sim_.start();
        // Read after start. Every request from this client goes to module 0's endpoint.
        to_ = sim_.moduleEndpoint(0);
    }
    nlisim::Simulator& sim() { return sim_; }

    // The next `count` answers to one request.
    std::vector<Answer> ask(const Bytes& payload, size_t count) {
        // Pre-increment, so the first request carries sequence 1.
        udp_.send(to_, build(++sequence_, payload));
        std::vector<Answer> got;
        // A receive that yields nothing ends the loop with a failure recorded. The caller then
        // gets fewer answers than asked and its size assertion fails, so the test does not wait
        // forever.
        while (got.size() < count)
            if (auto a = udp_.receive()) {
                got.push_back(std::move(*a));
            } else {
                ADD_FAILURE() << "answer " << got.size() + 1 << " of " << count << " missing";
                break;
            }
        return got;
    }

    // Every datagram the request draws, however many: the module tells the truth again once
    // the request is handled, and two keep-alives flush out anything it held back.
    std::vector<Answer> everything(const Bytes& payload, const Faults& faults) {
        // The faults apply only to this one request. They are cleared again once the simulator has
        // counted it.
        sim_.setFaults(0, faults);
        const uint64_t before = sim_.counters().requestsReceived;
        udp_.send(to_, build(++sequence_, payload));
        // Clearing the faults before the request is handled would let it be answered truthfully,
        // so wait for the counter first.
        waitForRequests(before + 1);
        sim_.setFaults(0, Faults{});
        std::vector<Answer> got;
        // The module is truthful again from here on. Each keep-alive's answer comes after anything
        // the lying module sent for the request.
        for (int probe = 0; probe < 2; ++probe) {
            udp_.send(to_, build(++sequence_, kKeepAlive));
            // until returns every answer up to and including the one with this sequence.
            for (Answer& a : udp_.until(sequence_))
                got.push_back(std::move(a));
            got.pop_back(); // the keep-alive's own answer
        }
        return got;
    }

  private:
    static Plant plant(uint64_t seed) {
        Plant p = Plant::fromJson(Json::parse(kPlant));
        p.seed = seed;
        return p;
    }
    // Polls once a millisecond for at most kWaitMs milliseconds. A timeout is not reported here;
    // the later comparisons catch it.
    void waitForRequests(uint64_t n) {
        // Counters are read under the plant lock, so a request counted is a request handled.
        for (int ms = 0; ms < kWaitMs && sim_.counters().requestsReceived < n; ++ms)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    nlisim::Simulator sim_;
    nlisim::Endpoint to_;
    Udp udp_;
    uint16_t sequence_ = 0;
};

// Prefixes each datagram with its size as two little-endian bytes, so two runs compare equal only
// when the datagram boundaries match too. For example, a 15-byte answer becomes 0F 00 followed by
// its 15 bytes.
Bytes bytesOf(const std::vector<Answer>& answers) {
    Bytes all;
    for (const Answer& a : answers) {
        all.push_back(static_cast<uint8_t>(a.bytes.size()));
        all.push_back(static_cast<uint8_t>(a.bytes.size() >> 8));
        all.insert(all.end(), a.bytes.begin(), a.bytes.end());
    }
    return all;
}

TEST(Hostile, EachKindOfLieAsDocumented) {
    Client c;
    // The truthful answer, fetched before any faults are set. Each case compares against it.
    const Bytes truth = c.ask(kSetupRead, 1).at(0).payload();
    ASSERT_GE(truth.size(), 4u);
    ASSERT_EQ(nlisim::getU16(truth.data()), 0); // status 0, then the item
    struct Case {
        HostileKind kind;
        uint16_t status;
        // Receives the truthful payload and the one lying answer.
        void (*check)(const Bytes& truth, const Answer& lie);
    } cases[] = {
        {HostileKind::Cut, 0,
         [](const Bytes& t, const Answer& a) {
             Bytes p = a.payload();
             // The lie is a true prefix of the answer, and its length field and CRC agree with the
             // shortened payload, so only the missing tail gives it away.
             EXPECT_LT(p.size(), t.size());
             EXPECT_TRUE(std::equal(p.begin(), p.end(), t.begin()));
             EXPECT_EQ(a.dataLength(), p.size());
             EXPECT_TRUE(a.crcMatches());
         }},
        {HostileKind::LongLength, 0,
         [](const Bytes& t, const Answer& a) {
             EXPECT_EQ(a.payload(), t);
             // The payload is intact; only the declared data length is larger than the data.
             EXPECT_GT(a.dataLength(), t.size());
             EXPECT_TRUE(a.crcMatches());
         }},
        {HostileKind::BigCount, 0,
         [](const Bytes& t, const Answer& a) {
             Bytes p = a.payload();
             ASSERT_EQ(p.size(), t.size());
             EXPECT_EQ(nlisim::getU16(p.data()), 0);
             // Bytes 2-3 are rewritten to a value larger than the number of bytes after them. With
             // the 15-byte truth (status plus "Hostile line" and its zero), that means a value
             // above 11.
             EXPECT_GT(nlisim::getU16(&p[2]), p.size() - 4);
             EXPECT_TRUE(std::equal(p.begin() + 4, p.end(), t.begin() + 4));
             EXPECT_TRUE(a.crcMatches());
         }},
        {HostileKind::Oversize, 0,
         [](const Bytes& t, const Answer& a) {
             // The datagram carries 1600 to 4095 data bytes after the 9-byte header. The true
             // payload comes first, and the length and CRC cover all of it.
             EXPECT_GE(a.bytes.size(), 1609u);
             EXPECT_LE(a.bytes.size(), 4104u);
             EXPECT_EQ(a.dataLength(), a.bytes.size() - 9);
             EXPECT_TRUE(std::equal(t.begin(), t.end(), a.bytes.begin() + 9));
             EXPECT_TRUE(a.crcMatches());
         }},
        {HostileKind::WrongCode, 0,
         [](const Bytes& t, const Answer& a) {
             Bytes p = a.payload();
             ASSERT_EQ(p.size(), t.size());
             // Only the first payload byte changes.
             EXPECT_NE(p[0], t[0]);
             EXPECT_TRUE(std::equal(p.begin() + 1, p.end(), t.begin() + 1));
             EXPECT_TRUE(a.crcMatches());
         }},
        {HostileKind::Status, 0x2086,
         [](const Bytes& t, const Answer& a) {
             Bytes p = a.payload();
             ASSERT_EQ(p.size(), t.size());
             // The configured status replaces the status word, and the item data stays true.
             EXPECT_EQ(nlisim::getU16(p.data()), 0x2086);
             EXPECT_TRUE(std::equal(p.begin() + 2, p.end(), t.begin() + 2));
             EXPECT_TRUE(a.crcMatches());
         }},
        {HostileKind::Status, 0,
         [](const Bytes& t, const Answer& a) {
             // With hostileStatus 0 the module still picks some status other than the true 0.
             EXPECT_NE(nlisim::getU16(a.payload().data()), nlisim::getU16(t.data()));
         }},
    };
    for (const Case& k : cases) {
        // Cast to int, because the enum class has no stream output.
        SCOPED_TRACE(static_cast<int>(k.kind));
        for (int round = 0; round < 5; ++round) { // several draws of the generator
            c.sim().setFaults(0, hostile(k.kind, 1.0, k.status));
            std::vector<Answer> got = c.ask(kSetupRead, 1);
            ASSERT_EQ(got.size(), 1u);
            k.check(truth, got[0]);
        }
    }
    // Seven cases times five rounds, each round at a share of 1.0, gives 35 lies.
    EXPECT_EQ(c.sim().counters().liesTold, 35u);
}

TEST(Hostile, DuplicatedAndSwappedAcknowledgements) {
    Client c;
    std::vector<Answer> truth = c.ask(kCcmRead, 2);
    ASSERT_EQ(truth.size(), 2u);
    const Bytes ack = truth[0].payload(), done = truth[1].payload();
    EXPECT_EQ(ack, (Bytes{0x20, 0x19}));
    EXPECT_EQ(done, (Bytes{0x22, 0x19, 0, 0, 0x11, 0x22, 0x33, 0x44}));

    // Each of the two answers is sent twice, in the order ack, ack, done, done.
    c.sim().setFaults(0, hostile(HostileKind::Duplicate));
    std::vector<Answer> twice = c.ask(kCcmRead, 4);
    ASSERT_EQ(twice.size(), 4u);
    EXPECT_EQ(twice[0].payload(), ack);
    EXPECT_EQ(twice[1].payload(), ack);
    EXPECT_EQ(twice[2].payload(), done);
    EXPECT_EQ(twice[3].payload(), done);

    // The acknowledgement changes places with the completion.
    c.sim().setFaults(0, hostile(HostileKind::Swap));
    // This replaces the Duplicate faults, so each answer is sent once, in reversed order.
    std::vector<Answer> swapped = c.ask(kCcmRead, 2);
    ASSERT_EQ(swapped.size(), 2u);
    EXPECT_EQ(swapped[0].payload(), done);
    EXPECT_EQ(swapped[1].payload(), ack);
    // Both answers still carry the request's sequence.
    EXPECT_EQ(swapped[0].sequence(), swapped[1].sequence());
}

TEST(Hostile, AShareOfAnswersLieAndRunsRepeatWithTheSeed) {
    auto run = [](uint64_t seed) {
        // A fresh simulator per run, so the generator starts from the seed alone.
        Client c(seed);
        Bytes all;
        for (int i = 0; i < 40; ++i) {
            // At a share of 0.5, some of the 40 setup reads lie and the rest answer truthfully.
            // everything clears the faults after each read, so only the read itself can lie.
            Bytes got = bytesOf(c.everything(kSetupRead, hostile(HostileKind::Any, 0.5)));
            all.insert(all.end(), got.begin(), got.end());
        }
        const uint64_t lies = c.sim().counters().liesTold;
        EXPECT_GT(lies, 5u);  // a share of 0.5 over 40 answers
        EXPECT_LT(lies, 35u); // ... and not all of them
        return all;
    };
    // The same seed must give byte-identical datagrams, including their sizes; a different seed
    // must not.
    const Bytes first = run(5);
    EXPECT_EQ(run(5), first);
    EXPECT_NE(run(6), first);
}

TEST(Hostile, PlantFileKeysLoadAndSave) {
    Plant p = Plant::fromJson(Json::parse(R"({"modules": [
        {"mac": "00:E0:62:00:00:01", "faults": {"hostile": true, "hostileKind": "status",
                                               "hostileStatus": "0xA811"}},
        {"mac": "00:E0:62:00:00:02", "faults": {"hostile": 0.25}}]})"));
    // A share of true loads as 1.0.
    EXPECT_EQ(p.modules[0].faults.hostile, 1.0);
    EXPECT_EQ(p.modules[0].faults.hostileKind, HostileKind::Status);
    // Given as a hex string. It is saved back as the number 43025, which is 0xA811.
    EXPECT_EQ(p.modules[0].faults.hostileStatus, 0xA811);
    EXPECT_EQ(p.modules[1].faults.hostile, 0.25);
    // With no hostileKind key the kind is Any.
    EXPECT_EQ(p.modules[1].faults.hostileKind, HostileKind::Any);
    Json saved = p.toJson();
    EXPECT_EQ(saved["modules"][0]["faults"],
              Json::parse(R"({"hostile": true, "hostileKind": "status", "hostileStatus": 43025})"));
    // Loading a saved plant and saving it again gives the same JSON.
    EXPECT_EQ(Plant::fromJson(saved).toJson(), saved);
    // A share of 2, a share given as a string, an unknown kind and a status above 16 bits are each
    // refused when the plant loads.
    for (const char* bad : {R"({"hostile": 2})", R"({"hostile": "yes"})",
                            R"({"hostileKind": "lies"})", R"({"hostileStatus": 65536})"}) {
        EXPECT_THROW(Plant::fromJson(Json::parse(
                         std::string(R"({"modules": [{"mac": "00:E0:62:00:00:01", "faults": )") +
                         bad + "}]}")),
                     std::runtime_error)
            << bad;
    }
}

} // namespace
