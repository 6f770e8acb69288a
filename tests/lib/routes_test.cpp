// labels: integration
// How discovery reaches modules on several networks: every broadcast destination of the list
// queried at once, each module listed once, and its requests sent back the way it was found.
#include "raw_peer.h"

#include <arpa/inet.h>

#include "nlisim/sim.h"

#include <atomic>
#include <memory>
#include <vector>

namespace {

using namespace libtest;

constexpr uint8_t kDeviceDefinition = 0x04; // function code of the device-definition read

// Two plants, each behind its own broadcast endpoint; they share one module (one Ethernet
// address on both networks).
class RoutesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(NLIOpen(NLI_INTERFACE_VERSION), 0);
        saved_ = NLISetQueryTimeout(200);
        for (int n = 0; n < 2; ++n) {
            nlisim::Options options;
            options.beforeRequest = [this, n](const nlisim::Module&, const nlisim::Request& r) {
                if (r.functionCode() == kDeviceDefinition) ++definitionReads_[n];
            };
            sims_[n] = std::make_unique<nlisim::Simulator>(plant(n), options);
            sims_[n]->start();
        }
        list_ = sims_[0]->broadcastEndpoint().text() + ", " + sims_[1]->broadcastEndpoint().text();
        transport_ = std::make_unique<UdpTransport>();
    }
    void TearDown() override {
        NLISetBroadcastAddress(nullptr);
        NLISetQueryTimeout(saved_);
        transport_.reset();
        for (auto& sim : sims_)
            sim->stop();
        NLIClose();
    }
    static nlisim::Plant plant(int n) {
        return nlisim::Plant::fromJson(nlisim::Json::parse(
            n == 0 ? R"({"modules":[{"mac":"00:E0:62:00:71:01"},{"mac":"00:E0:62:00:71:02"}]})"
                   : R"({"modules":[{"mac":"00:E0:62:00:71:02"},{"mac":"00:E0:62:00:71:03"}]})"));
    }
    std::vector<NLIDevice> query() {
        std::vector<NLIDevice> records(8);
        uint16_t count = 8;
        EXPECT_EQ(NLIQueryDevices(transport_->get(), records.data(), &count, NLI_INTERFACE_VERSION),
                  0);
        records.resize(count);
        return records;
    }
    static const NLIDevice* find(const std::vector<NLIDevice>& records, uint8_t last) {
        for (const NLIDevice& r : records)
            if (r.ethernetAddress[5] == last) return &r;
        return nullptr;
    }

    std::unique_ptr<nlisim::Simulator> sims_[2];
    std::unique_ptr<UdpTransport> transport_;
    std::atomic<int> definitionReads_[2] = {0, 0};
    std::string list_;
    uint32_t saved_ = 600;
};

TEST_F(RoutesTest, EveryDestinationIsAskedAndEachModuleListedOnce) {
    ASSERT_EQ(NLISetBroadcastAddress(list_.c_str()), 0);
    const std::vector<NLIDevice> records = query();
    ASSERT_EQ(records.size(), 3u);
    const NLIDevice* first = find(records, 0x01);
    const NLIDevice* shared = find(records, 0x02);
    const NLIDevice* second = find(records, 0x03);
    ASSERT_TRUE(first && shared && second);
    EXPECT_EQ(first->route, 0);
    EXPECT_EQ(second->route, 1);
    EXPECT_LE(shared->route, 1);
}

// A module found through the second destination is asked through it again, never through the
// first; a record whose route the list no longer has goes through the first.
TEST_F(RoutesTest, RequestsGoBackTheWayTheModuleWasFound) {
    ASSERT_EQ(NLISetBroadcastAddress(list_.c_str()), 0);
    std::vector<NLIDevice> records = query();
    const NLIDevice* found = find(records, 0x03);
    ASSERT_TRUE(found);
    Device device;
    *device.get() = *found;
    ASSERT_EQ(NLIOpenDevice(transport_->get(), device.get(), NLI_INTERFACE_VERSION, 200, 1, 1), 0);
    uint8_t def[42] = {};
    ASSERT_EQ(NLIReadDeviceDef(device.get(), def, sizeof def), 0);
    EXPECT_EQ(definitionReads_[0].load(), 0);
    EXPECT_EQ(definitionReads_[1].load(), 1);

    device->route = 5;
    EXPECT_EQ(NLIReadDeviceDef(device.get(), def, sizeof def), NLIE_TIMEOUT);
    EXPECT_EQ(definitionReads_[0].load(), 0); // the first plant has no such module
    ASSERT_EQ(NLISetBroadcastAddress(sims_[1]->broadcastEndpoint().text().c_str()), 0);
    EXPECT_EQ(NLIReadDeviceDef(device.get(), def, sizeof def), 0);
    EXPECT_EQ(definitionReads_[1].load(), 2);
}

// Over one destination every answer is listed as it came, a module answering twice included.
TEST_F(RoutesTest, OneDestinationListsEveryAnswer) {
    nlisim::Faults twice;
    twice.duplicate = true;
    sims_[0]->setFaults(0, twice);
    ASSERT_EQ(NLISetBroadcastAddress(sims_[0]->broadcastEndpoint().text().c_str()), 0);
    const std::vector<NLIDevice> records = query();
    EXPECT_EQ(records.size(), 3u);
    for (const NLIDevice& r : records)
        EXPECT_EQ(r.route, 0);
}

TEST_F(RoutesTest, RefusesListsItCannotRead) {
    const std::string nine = "127.0.0.1:1,127.0.0.1:2,127.0.0.1:3,127.0.0.1:4,127.0.0.1:5,"
                             "127.0.0.1:6,127.0.0.1:7,127.0.0.1:8,127.0.0.1:9";
    for (const std::string& text : {nine, std::string("127.0.0.1,"), std::string("127.0.0.1;x"),
                                    std::string(",127.0.0.1"), std::string("127.0.0.1:0")})
        EXPECT_EQ(NLISetBroadcastAddress(text.c_str()), NLIE_INVALID_REQUEST) << text;
    EXPECT_EQ(NLISetBroadcastAddress(nine.substr(0, nine.rfind(',')).c_str()), 0);
    for (const char* text : {"10.0.0.0/15", "nowhere", "10.0.0.9-1"})
        EXPECT_EQ(NLISetSearchAddresses(text), NLIE_INVALID_REQUEST) << text;
    EXPECT_EQ(NLISetSearchAddresses(nullptr), 0);
}

} // namespace

namespace {

// Modules that sit at their own addresses, behind a broadcast nobody answers: found only by the
// search, and afterwards reached at their own address, never by broadcast.
// Each test has a block of addresses of its own: the suite runs tests side by side.
class SearchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(NLIOpen(NLI_INTERFACE_VERSION), 0);
        saved_ = NLISetQueryTimeout(200);
    }
    void start(const std::string& first) {
        nlisim::Plant plant = nlisim::Plant::generate(5, 4);
        ASSERT_NO_THROW(plant.spread(first));
        nlisim::Options options;
        options.beforeRequest = [this](const nlisim::Module&, const nlisim::Request& r) {
            if (r.broadcast) ++broadcasts_;
            ++requests_;
        };
        sim_ = std::make_unique<nlisim::Simulator>(std::move(plant), options);
        sim_->start();
        nobody_ = std::make_unique<nlisim::Simulator>(nlisim::Plant{});
        nobody_->start();
        ASSERT_EQ(NLISetBroadcastAddress(nobody_->broadcastEndpoint().text().c_str()), 0);
        transport_ = std::make_unique<UdpTransport>();
    }
    void TearDown() override {
        NLISetSearchAddresses(nullptr);
        NLISetBroadcastAddress(nullptr);
        NLISetQueryTimeout(saved_);
        transport_.reset();
        for (auto* sim : {sim_.get(), nobody_.get()})
            if (sim) sim->stop();
        NLIClose();
    }
    std::vector<NLIDevice> query() {
        std::vector<NLIDevice> records(16);
        uint16_t count = 16;
        EXPECT_EQ(NLIQueryDevices(transport_->get(), records.data(), &count, NLI_INTERFACE_VERSION),
                  0);
        records.resize(count);
        return records;
    }

    std::unique_ptr<nlisim::Simulator> sim_, nobody_;
    std::unique_ptr<UdpTransport> transport_;
    std::atomic<int> broadcasts_{0}, requests_{0};
    uint32_t saved_ = 600;
};

TEST_F(SearchTest, FindsModulesAtTheirAddressesAndTalksToThemThere) {
    start("127.0.70.1");
    EXPECT_TRUE(query().empty()); // the broadcast alone finds nothing

    // The range is wider than the plant: the silent addresses cost nothing but their datagram.
    ASSERT_EQ(NLISetSearchAddresses("127.0.70.0/27"), 0);
    std::vector<NLIDevice> records = query();
    ASSERT_EQ(records.size(), 5u);
    for (const NLIDevice& r : records) {
        EXPECT_EQ(r.route, NLI_ROUTE_DIRECT);
        sockaddr_in at{};
        std::memcpy(&at, r.address, sizeof at);
        const nlisim::Mac mac{r.ethernetAddress[0], r.ethernetAddress[1], r.ethernetAddress[2],
                              r.ethernetAddress[3], r.ethernetAddress[4], r.ethernetAddress[5]};
        const size_t index = sim_->moduleIndex(mac).value_or(99);
        ASSERT_LT(index, 5u);
        EXPECT_EQ(ntohl(at.sin_addr.s_addr), 0x7F004601u + index); // 127.0.70.1 + index
        EXPECT_EQ(ntohs(at.sin_port), MODULE_PORT);

        Device device;
        *device.get() = r;
        ASSERT_EQ(NLIOpenDevice(transport_->get(), device.get(), NLI_INTERFACE_VERSION, 200, 1, 1),
                  0);
        uint8_t def[42] = {};
        EXPECT_EQ(NLIReadDeviceDef(device.get(), def, sizeof def), 0);
    }
    EXPECT_GE(requests_.load(), 10); // five queries, five reads
    EXPECT_EQ(broadcasts_.load(), 0);
}

// A module that answers both the broadcast and the search is listed once, reached directly.
TEST_F(SearchTest, AModuleOnBothPathsIsListedOnceAndReachedDirectly) {
    start("127.0.71.1");
    ASSERT_EQ(NLISetBroadcastAddress(sim_->broadcastEndpoint().text().c_str()), 0);
    ASSERT_EQ(NLISetSearchAddresses("127.0.71.1, 127.0.71.3-4"), 0);
    std::vector<NLIDevice> records = query();
    ASSERT_EQ(records.size(), 5u);
    size_t direct = 0;
    for (const NLIDevice& r : records)
        direct += r.route == NLI_ROUTE_DIRECT;
    EXPECT_EQ(direct, 3u);
}

} // namespace
