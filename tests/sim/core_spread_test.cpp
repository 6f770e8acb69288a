// labels: integration
// Modules on their own loopback addresses, as modules behind routers are: each answers at its
// own address and port 28784, from that address; the broadcast endpoint still reaches them all.
//
// Tests of the suite run two at a time in one network namespace, so every test binds its own
// address block: 127.0.80.x to 127.0.86.x here (127.0.87.x to 127.0.89.x: the program's tests).
#include "raw_client.h"

#include "nlisim/sim.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <stdexcept>

using namespace rawclient;
using nlisim::Endpoint;
using nlisim::Json;
using nlisim::Mac;
using nlisim::Plant;
using nlisim::Simulator;

namespace {

constexpr uint16_t kModulePort = 28784; // the protocol's port, where real modules listen

// A generated plant whose module i has the address addresses[i] ("" for none), through the
// plant file's "address" key.
Plant plantAt(const std::vector<std::string>& addresses, uint64_t seed = 1) {
    Json doc = Plant::generate(addresses.size(), seed).toJson();
    for (size_t i = 0; i < addresses.size(); ++i)
        if (!addresses[i].empty()) doc["modules"][i]["address"] = addresses[i];
    return Plant::fromJson(doc);
}

Mac macOf(const Answer& a) {
    Mac m{};
    if (a.bytes.size() >= 17) std::copy(a.bytes.begin() + 11, a.bytes.begin() + 17, m.begin());
    return m;
}

Endpoint from(const Answer& a) {
    return Endpoint{a.fromAddress, a.fromPort};
}

class Spread : public ::testing::Test {
  protected:
    void serve(Plant plant) {
        sim = std::make_unique<Simulator>(std::move(plant));
        sim->start();
    }
    Mac mac(size_t i) {
        return sim->withModule(i, [](nlisim::Module& m) { return m.mac; });
    }
    // Sends `packet` to `to`, then a probe there (addressed to module `fence`), and returns
    // every answer in front of the probe's: the simulator answers one endpoint's requests in
    // order, so these are all the answers the packet drew.
    std::vector<Answer> answersTo(const Endpoint& to, const Bytes& packet, size_t fence,
                                  uint16_t fenceSequence) {
        udp.send(to, packet);
        udp.send(to, build(fenceSequence, {0x00}, mac(fence)));
        std::vector<Answer> got = udp.until(fenceSequence);
        if (!got.empty()) got.pop_back();
        return got;
    }

    std::unique_ptr<Simulator> sim;
    Udp udp;
};

TEST_F(Spread, DiscoveryAtAModulesOwnAddressIsAnsweredByThatModuleFromThere) {
    serve(plantAt({"127.0.80.1", "127.0.80.2", "127.0.80.3:28784", "127.0.80.4"}));
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE("module " + std::to_string(i));
        const Endpoint own{"127.0.80." + std::to_string(i + 1), kModulePort};
        EXPECT_EQ(sim->moduleEndpoint(i).text(), own.text());
        const uint16_t sequence = static_cast<uint16_t>(10 + 2 * i);
        auto got = answersTo(own, build(sequence, {0x05}), i, static_cast<uint16_t>(sequence + 1));
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].sequence(), sequence);
        EXPECT_EQ(macOf(got[0]), mac(i));
        EXPECT_EQ(from(got[0]).text(), own.text());
    }
}

TEST_F(Spread, TheBroadcastEndpointFindsEveryModuleEachAnsweringFromItsOwnAddress) {
    // Module 2 has no address of its own: it keeps an endpoint beside the broadcast endpoint.
    serve(plantAt({"127.0.81.1", "127.0.81.2", "", "127.0.81.9:28790"}));
    std::map<Mac, std::string> expected;
    for (size_t i = 0; i < 4; ++i)
        expected[mac(i)] = sim->moduleEndpoint(i).text();
    EXPECT_EQ(sim->moduleEndpoint(2).address, "127.0.0.1");
    EXPECT_NE(sim->moduleEndpoint(2).port, kModulePort);
    EXPECT_EQ(sim->moduleEndpoint(3).text(), "127.0.81.9:28790");

    auto got = answersTo(sim->broadcastEndpoint(), build(7, {0x05}), 0, 8);
    std::map<Mac, std::string> answered;
    for (const Answer& a : got) {
        EXPECT_EQ(a.sequence(), 7);
        answered[macOf(a)] = from(a).text();
    }
    EXPECT_EQ(got.size(), 4u);
    EXPECT_EQ(answered, expected);
}

TEST_F(Spread, AnAddressedRequestAtAModulesOwnAddressIsForThatModuleOnly) {
    serve(plantAt({"127.0.82.1", "127.0.82.2", "127.0.82.3"}));
    const Endpoint second = sim->moduleEndpoint(1);
    ASSERT_EQ(second.text(), "127.0.82.2:28784");
    struct Case {
        const char* name;
        size_t addressedTo;
        bool answered;
    } cases[] = {{"its own Ethernet address", 1, true},
                 {"another module's Ethernet address", 0, false},
                 {"the third module's Ethernet address", 2, false}};
    uint16_t sequence = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t ignoredBefore = sim->counters().notForUs;
        auto got = answersTo(second, build(sequence, {0x00}, mac(c.addressedTo)), 1,
                             static_cast<uint16_t>(sequence + 1));
        ASSERT_EQ(got.size(), c.answered ? 1u : 0u);
        if (c.answered) {
            EXPECT_EQ(got[0].sequence(), sequence);
            EXPECT_EQ(got[0].payload(), (Bytes{0x00, 0x00})); // status word 0
            EXPECT_EQ(from(got[0]).text(), second.text());
        }
        EXPECT_EQ(sim->counters().notForUs, ignoredBefore + (c.answered ? 0 : 1));
        sequence = static_cast<uint16_t>(sequence + 2);
    }
}

// An address that cannot be bound stops the start, naming the module and the address; so does
// an address outside loopback set by code, which no plant file could bring in.
TEST(SpreadStart, RefusesAnAddressInUseOrOutsideLoopbackNamingIt) {
    Simulator holder(plantAt({"127.0.83.2"}));
    holder.start();
    struct Case {
        std::string address; // module 1's; module 0 is at 127.0.83.1
        std::vector<std::string> mentions;
    } cases[] = {
        {"127.0.83.2:28784", {"module 1 (", "127.0.83.2:28784", std::strerror(EADDRINUSE)}},
        {"10.83.0.1:28784", {"module 1 (", "\"10.83.0.1\" is not a loopback address"}},
        {"0.0.0.0:28784", {"module 1 (", "\"0.0.0.0\" is not a loopback address"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        Plant plant = plantAt({"127.0.83.1", ""});
        const size_t colon = c.address.find(':');
        plant.modules[1].address =
            Endpoint{c.address.substr(0, colon),
                     static_cast<uint16_t>(std::stoi(c.address.substr(colon + 1)))};
        Simulator sim(std::move(plant));
        try {
            sim.start();
            ADD_FAILURE() << "started with module 1 at " << c.address;
        } catch (const std::runtime_error& e) {
            for (const std::string& m : c.mentions)
                EXPECT_NE(std::string(e.what()).find(m), std::string::npos) << e.what();
        }
        EXPECT_FALSE(sim.running());
    }
    // The refused starts left nothing bound: module 0's address is free again.
    Simulator again(plantAt({"127.0.83.1"}));
    EXPECT_NO_THROW(again.start());
}

// The range search's scale: five hundred modules, each on its own address.
TEST(SpreadLarge, FiveHundredModulesEachAtItsOwnAddress) {
    Plant plant = Plant::generate(500, 9);
    plant.spread("127.0.84.1");
    Simulator sim(std::move(plant));
    sim.start();
    std::map<Mac, std::string> expected;
    for (size_t i = 0; i < 500; ++i)
        expected[sim.withModule(i, [](nlisim::Module& m) { return m.mac; })] =
            sim.moduleEndpoint(i).text();
    EXPECT_EQ(sim.moduleEndpoint(253).text(), "127.0.84.254:28784");
    EXPECT_EQ(sim.moduleEndpoint(254).text(), "127.0.85.1:28784");
    EXPECT_EQ(sim.moduleEndpoint(499).text(), "127.0.85.246:28784");

    Udp udp;
    udp.send(sim.broadcastEndpoint(), build(3, {0x05}));
    std::map<Mac, std::string> answered;
    for (int k = 0; k < 500; ++k) {
        auto a = udp.receive();
        ASSERT_TRUE(a) << "only " << k << " answers";
        ASSERT_EQ(a->sequence(), 3);
        answered[macOf(*a)] = from(*a).text();
    }
    EXPECT_EQ(answered, expected);

    // One query to each of a few modules' own addresses: that module answers, from there.
    uint16_t sequence = 10;
    for (size_t i : {size_t{0}, size_t{254}, size_t{499}}) {
        SCOPED_TRACE("module " + std::to_string(i));
        const Endpoint own = sim.moduleEndpoint(i);
        udp.send(own, build(sequence, {0x05}));
        auto got = udp.until(sequence);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(from(got[0]).text(), own.text());
        EXPECT_EQ(macOf(got[0]), sim.withModule(i, [](nlisim::Module& m) { return m.mac; }));
        ++sequence;
    }
}

} // namespace
