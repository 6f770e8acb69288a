// labels: concurrency
// Calls on different device records run at the same time on different threads, next to a
// discovery and to changes of the process-wide settings; each thread gets exactly the answers a
// lone caller gets. The ThreadSanitizer build runs this file.
#include "sim_fixture.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

class ConcurrentDevicesTest : public testsupport::SimFixture {
  protected:
    static constexpr size_t kModules = 24;
    static constexpr size_t kThreads = 6;

    // The device definition, versions and name of a module, as one byte string.
    static Bytes readModule(NLIDevice* device) {
        uint8_t def[42] = {}, versions[64] = {}, name[256] = {};
        uint16_t size = sizeof name;
        Bytes all;
        for (int32_t rc : {NLIReadDeviceDef(device, def, sizeof def),
                           NLIReadVersionInfo(device, versions, sizeof versions),
                           NLIReadSetupData(device, DT_NODE_NAME, name, &size)})
            all.push_back(static_cast<uint8_t>(rc & 0xFF));
        all.insert(all.end(), def, def + sizeof def);
        all.insert(all.end(), versions, versions + sizeof versions);
        all.insert(all.end(), name, name + size);
        return all;
    }
};

TEST_F(ConcurrentDevicesTest, EachThreadGetsItsOwnModulesAnswers) {
    nlisim::Plant plant = nlisim::Plant::generate(kModules, 11);
    for (nlisim::Module& m : plant.modules)
        m.faults.delayMs = 1; // answers overlap in time
    start(std::move(plant));
    ASSERT_EQ(foundCount(), kModules);
    std::vector<NLIDevice*> devices;
    for (size_t i = 0; i < kModules; ++i) {
        devices.push_back(openDevice(i, 200, 3));
        ASSERT_NE(devices.back(), nullptr);
    }
    std::vector<Bytes> alone;
    for (NLIDevice* d : devices)
        alone.push_back(readModule(d));

    std::vector<Bytes> together(kModules);
    std::atomic<bool> reading{true};
    std::vector<std::thread> threads;
    for (size_t t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round)
                for (size_t i = t; i < kModules; i += kThreads)
                    together[i] = readModule(devices[i]);
        });
    // Meanwhile: a discovery of its own and the process-wide settings read and written.
    std::thread other([&] {
        while (reading.load()) {
            NLIDevice found[kModules + 4];
            uint16_t count = kModules + 4;
            NLISetQueryTimeout(NLIGetQueryTimeout());
            EXPECT_EQ(NLIQueryDevices(&transport(), found, &count, NLI_INTERFACE_VERSION), 0);
            EXPECT_EQ(count, kModules);
            SetCRCMode(1);
            NLISetBroadcastAddress(sim().broadcastEndpoint().text().c_str());
        }
    });
    for (std::thread& t : threads)
        t.join();
    reading = false;
    other.join();
    for (size_t i = 0; i < kModules; ++i)
        EXPECT_EQ(together[i], alone[i]) << "module " << i;
    NLISetBroadcastAddress(nullptr);
}

} // namespace
