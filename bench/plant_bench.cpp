// Big plants, measured in one run on loopback:
//   1. a full scan of 500 modules whose answers leave 2 ms late, against the same scan without
//      the delay (the modules are read 32 at once);
//   2. that scan without the delay against the floor: the query time-out plus the scan's
//      requests at the loopback round trip measured in the same run (one after another), and
//      the scanning process's processor time as a share of the wall time (the plant is served by
//      tessan3-sim, a process of its own);
//   3. a search of 254 addresses of which 40 answer (each module at its own loopback address),
//      against the query time-out;
//   4. a soak: 200 scans of a 100-module plant, 5% of the reading requests dropped: every scan
//      must give the same list, and the resident memory from the 10th scan to the last.
// Usage: plant_bench [query time-out ms, default 600 as the program has it] [soak scans, default
// 200]
#include "app/device_list.h"
#include "app/net_db.h"
#include "app/profile.h"
#include "app/recording_host.h"

#include "nli.h"
#include "nlisim/sim.h"

#include "bench_time.h"
#include "sim_process.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr size_t kBigPlant = 500;
constexpr uint32_t kLateMs = 2;
constexpr int kRoundTrips = 300;

using bench::nowMs;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "plant_bench: %s\n", what.c_str());
    std::exit(1);
}

std::string scratchFile(const std::string& name) {
    return "/tmp/plant_bench-" + std::to_string(getpid()) + "-" + name;
}

// The generated plant, every answer delayMs late, written for tessan3-sim.
std::string plantFile(size_t n, uint32_t delayMs) {
    nlisim::Plant plant = nlisim::Plant::generate(n);
    for (nlisim::Module& m : plant.modules)
        m.faults.delayMs = delayMs;
    const std::string path = scratchFile(std::to_string(n) + "-" + std::to_string(delayMs));
    plant.saveFile(path);
    return path;
}

struct Scan {
    double wall = 0, cpu = 0;
};

Scan scan(const std::string& broadcast, size_t expected) {
    app::MemoryProfile profile;
    profile.WriteString(app::kSettingsSection, app::kBroadcastValue, broadcast);
    app::RecordingHost host;
    app::CNetDB db(host, profile);
    const double wall0 = nowMs(CLOCK_MONOTONIC), cpu0 = nowMs(CLOCK_PROCESS_CPUTIME_ID);
    if (!db.Initialize() || db.devices().size() != expected)
        fail("a scan of " + std::to_string(expected) + " modules found " +
             std::to_string(db.devices().size()));
    return {nowMs(CLOCK_MONOTONIC) - wall0, nowMs(CLOCK_PROCESS_CPUTIME_ID) - cpu0};
}

// The scan's requests (counted by an in-process simulator) and one request's round trip.
void floorParts(size_t n, double& requests, double& roundTripMs) {
    nlisim::Simulator sim(nlisim::Plant::generate(n));
    sim.start();
    app::MemoryProfile profile;
    profile.WriteString(app::kSettingsSection, app::kBroadcastValue,
                        sim.broadcastEndpoint().text());
    app::RecordingHost host;
    app::CNetDB db(host, profile);
    const uint64_t before = sim.counters().requestsReceived;
    if (!db.Initialize()) fail("the counting scan failed");
    requests = static_cast<double>(sim.counters().requestsReceived - before - n); // not discovery
    NLIDevice* d = db.devices().at(0)->libraryDevice();
    uint8_t id[4];
    const double start = nowMs(CLOCK_MONOTONIC);
    for (int k = 0; k < kRoundTrips; ++k) {
        uint16_t size = sizeof id;
        NLIReadSetupData(d, DT_NODE_NUMBER, id, &size);
    }
    roundTripMs = (nowMs(CLOCK_MONOTONIC) - start) / kRoundTrips;
}

void scans(uint32_t queryMs) {
    double requests = 0, rtt = 0;
    floorParts(kBigPlant, requests, rtt);
    const std::string plain = plantFile(kBigPlant, 0), late = plantFile(kBigPlant, kLateMs);
    Scan p, l;
    {
        bench::SimProcess sim({"--plant", plain});
        p = scan(sim.broadcast(), kBigPlant);
    }
    {
        bench::SimProcess sim({"--plant", late});
        l = scan(sim.broadcast(), kBigPlant);
    }
    std::remove(plain.c_str());
    std::remove(late.c_str());
    const double floor = queryMs + requests * rtt;
    std::printf("scan of %zu modules: %.0f ms; answers %u ms late: %.0f ms; ratio %.2f (at most "
                "2.5)\n",
                kBigPlant, p.wall, kLateMs, l.wall, l.wall / p.wall);
    std::printf("  floor %.0f ms (query %u ms + %.0f requests x %.3f ms): %.2f x the floor (at "
                "most 1.2); processor %.1f%% of the wall time (at most 10%%)\n",
                floor, queryMs, requests, rtt, p.wall / floor, 100.0 * p.cpu / p.wall);
}

void search(uint32_t queryMs) {
    nlisim::Plant plant = nlisim::Plant::generate(40, 5);
    plant.spread("127.0.3.1");
    nlisim::Simulator modules(std::move(plant));
    modules.start();
    nlisim::Simulator nobody(nlisim::Plant{}); // the broadcast reaches no module
    nobody.start();
    NLIOpen(NLI_INTERFACE_VERSION);
    NLITransport transport{};
    transport.kind = TRANSPORT_WINSOCK;
    transport.protocol = PROTOCOL_UDPIP;
    NLISetBroadcastAddress(nobody.broadcastEndpoint().text().c_str());
    if (NLIOpenTransport(&transport, NLI_INTERFACE_VERSION, nullptr) != 0) fail("transport");
    if (NLISetSearchAddresses("127.0.3.0/24") != 0) fail("search range");
    std::vector<NLIDevice> records(300);
    uint16_t count = 300;
    const double start = nowMs(CLOCK_MONOTONIC);
    const int32_t rc = NLIQueryDevices(&transport, records.data(), &count, NLI_INTERFACE_VERSION);
    const double wall = nowMs(CLOCK_MONOTONIC) - start;
    NLISetSearchAddresses(nullptr);
    NLISetBroadcastAddress(nullptr);
    NLICloseTransport(&transport);
    NLIClose();
    if (rc != 0 || count != 40) fail("the search found " + std::to_string(count));
    std::printf("search of 254 addresses, 40 answering: %.0f ms = the query time-out %u ms + "
                "%.0f ms (at most 300)\n",
                wall, queryMs, wall - queryMs);
}

long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

void soak(int scanCount) {
    constexpr size_t kModules = 100;
    nlisim::Simulator sim(nlisim::Plant::generate(kModules, 9));
    sim.start();
    app::MemoryProfile profile;
    profile.WriteString(app::kSettingsSection, app::kBroadcastValue,
                        sim.broadcastEndpoint().text());
    app::RecordingHost host;
    // Requests are dropped from the end of the discovery on (a dropped discovery query leaves
    // its module out of that scan: the query is sent once) to the end of the scan.
    auto dropping = [&sim](double share) {
        nlisim::Faults f;
        f.dropShare = share;
        for (size_t i = 0; i < kModules; ++i)
            sim.setFaults(i, f);
    };
    host.onProgress = [&](const app::RecordingHost::ProgressStep& step) {
        if (step.what == "Reading modules" && step.done == 0) dropping(0.05);
    };
    app::CNetDB db(host, profile);
    std::vector<std::string> first;
    long rss10 = 0;
    int differing = 0;
    if (!db.Initialize()) fail("the soak's link");
    for (int k = 1; k <= scanCount; ++k) {
        if (k > 1) db.Update();
        dropping(0.0);
        host.progress.clear();
        std::vector<std::string> list;
        for (const auto& d : db.devices()) {
            std::string row;
            for (int column = 0; column < app::kListColumnCount; ++column)
                row += app::CellText(*d, column) + "|";
            list.push_back(row);
        }
        if (k == 1) first = list;
        differing += list != first;
        if (k == 10) rss10 = residentKiB();
    }
    const long rssLast = residentKiB();
    std::printf("soak: %d scans of %zu modules, 5%% of reading requests dropped: %d differed from "
                "the first; resident memory %ld KiB at scan 10, %ld KiB at the last (%+ld KiB; "
                "less than 1024)\n",
                scanCount, kModules, differing, rss10, rssLast, rssLast - rss10);
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each figure as soon as it is measured
    const uint32_t queryMs = argc > 1 ? static_cast<uint32_t>(std::atoi(argv[1])) : 600;
    const int soakScans = argc > 2 ? std::atoi(argv[2]) : 200;
    const uint32_t saved = NLISetQueryTimeout(queryMs);
    scans(queryMs);
    search(queryMs);
    soak(soakScans);
    NLISetQueryTimeout(saved);
    return 0;
}
