// Scan figures, measured in one run on loopback: a full scan (discovery and the reading of every
// module) through the application core of 1, 50 and 500 simulated modules, against the floor
// of the protocol measured in the same run: the discovery's 20 ms wait and query time-out, plus
// each request of the scan at the measured loopback round trip of one request. The discovery
// ("disc") and the reading of the modules ("read", against its floor "read flr") are also shown
// apart.
// Processor time, as a share of the wall time: "core" is the scanning thread alone (the core
// and the library; it includes the kernel's loopback delivery of what it sends); "process" adds
// the in-process simulator's thread. Each size is scanned twice: against the in-process
// simulator (which also counts the requests), then against tessan3-sim as a separate process
// serving the same generated plant, where the process's own time is the core's alone.
// Usage: scan_bench [query time-out ms, default 100] [runs per size, default 3] [both|process]
// ("process" skips the in-process simulator, for profiling the core alone)
#include "app/net_db.h"
#include "app/profile.h"
#include "app/recording_host.h"

#include "nli.h"
#include "nlisim/sim.h"

#include "bench_time.h"
#include "sim_process.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

constexpr int kRoundTrips = 300; // requests timed for the round trip
// The discovery's first wait for answers, before the query time-out runs.
constexpr double kDiscoveryWaitMs = 20;

using bench::nowMs;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "scan_bench: %s\n", what.c_str());
    std::exit(1);
}

// Round trip of one setup-item read through the library, spread over the modules found.
double roundTripMs(app::CNetDB& db) {
    const auto& devices = db.devices();
    uint8_t id[4];
    const double start = nowMs(CLOCK_MONOTONIC);
    for (int k = 0; k < kRoundTrips; ++k) {
        uint16_t size = sizeof id;
        NLIReadSetupData(devices[static_cast<size_t>(k) % devices.size()]->libraryDevice(),
                         DT_NODE_NUMBER, id, &size);
    }
    return (nowMs(CLOCK_MONOTONIC) - start) / kRoundTrips;
}

// The same on the first module alone.
double roundTripFirstMs(app::CNetDB& db) {
    NLIDevice* d = db.devices().at(0)->libraryDevice();
    uint8_t id[4];
    const double start = nowMs(CLOCK_MONOTONIC);
    for (int k = 0; k < kRoundTrips; ++k) {
        uint16_t size = sizeof id;
        NLIReadSetupData(d, DT_NODE_NUMBER, id, &size);
    }
    return (nowMs(CLOCK_MONOTONIC) - start) / kRoundTrips;
}

struct Scan {
    double wall = 0, discovery = 0, coreCpu = 0, processCpu = 0, roundTrip = 0, first = 0;
};

// Notes when the discovery ends: the scan's first step of reading modules.
class TimingHost : public app::RecordingHost {
  public:
    void Progress(std::string_view what, size_t done, size_t total,
                  app::ProgressUnit unit) override {
        if (what == "Reading modules" && readingFrom == 0) readingFrom = nowMs(CLOCK_MONOTONIC);
        RecordingHost::Progress(what, done, total, unit);
    }
    double readingFrom = 0;
};

// One full scan through a fresh document against the simulator at `broadcast`.
Scan scan(const std::string& broadcast, size_t expected) {
    app::MemoryProfile profile;
    profile.WriteString(app::kSettingsSection, app::kBroadcastValue, broadcast);
    TimingHost host;
    app::CNetDB db(host, profile);
    const double wall0 = nowMs(CLOCK_MONOTONIC), core0 = nowMs(CLOCK_THREAD_CPUTIME_ID),
                 process0 = nowMs(CLOCK_PROCESS_CPUTIME_ID);
    if (!db.Initialize() || db.devices().size() != expected)
        fail("the scan of " + std::to_string(expected) + " modules found " +
             std::to_string(db.devices().size()));
    Scan s;
    s.wall = nowMs(CLOCK_MONOTONIC) - wall0;
    s.discovery = host.readingFrom - wall0;
    s.coreCpu = nowMs(CLOCK_THREAD_CPUTIME_ID) - core0;
    s.processCpu = nowMs(CLOCK_PROCESS_CPUTIME_ID) - process0;
    s.roundTrip = roundTripMs(db);
    s.first = roundTripFirstMs(db);
    return s;
}

// requests < 0: not counted (no in-process simulator), so no floor.
void print(const char* where, size_t n, const Scan& s, double requests, uint32_t queryMs) {
    const double cpu = 100.0 * s.coreCpu / s.wall, process = 100.0 * s.processCpu / s.wall;
    std::printf("%-9s %7zu %9.1f %8.1f %8.1f", where, n, s.wall, s.discovery, s.wall - s.discovery);
    if (requests < 0) {
        std::printf(" %9s %9s %7s %8s", "-", "-", "-", "-");
    } else {
        const double readFloor = requests * s.roundTrip;
        const double floor = kDiscoveryWaitMs + queryMs + readFloor;
        std::printf(" %9.1f %9.1f %7.3f %8.0f", readFloor, floor, s.wall / floor, requests);
    }
    std::printf(" %8.3f %8.3f %7.2f %8.2f\n", s.roundTrip, s.first, cpu, process);
}

} // namespace

int main(int argc, char** argv) {
    const uint32_t queryMs = argc > 1 ? static_cast<uint32_t>(std::atoi(argv[1])) : 100;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const bool inProcess = argc <= 3 || std::strcmp(argv[3], "process") != 0;
    const uint32_t savedQuery = NLISetQueryTimeout(queryMs);
    std::printf("%-9s %7s %9s %8s %8s %9s %9s %7s %8s %8s %8s %7s %8s\n", "simulator", "modules",
                "scan ms", "disc ms", "read ms", "read flr", "floor ms", "ratio", "requests",
                "rtt ms", "rtt 1st", "core %", "process %");
    for (size_t n : {1, 50, 500}) {
        for (int run = 0; run < runs; ++run) {
            double requests = -1;
            if (inProcess) {
                nlisim::Simulator sim(nlisim::Plant::generate(n));
                sim.start();
                const uint64_t before = sim.counters().requestsReceived;
                const Scan s = scan(sim.broadcastEndpoint().text(), n);
                // Every module sees the discovery broadcast once, the round trips are timed
                // after the scan; the rest are the scan's requests.
                requests = static_cast<double>(sim.counters().requestsReceived - before - n -
                                               2 * kRoundTrips);
                print("thread", n, s, requests, queryMs);
            }
            // The same generated plant answers the same requests.
            bench::SimProcess sim({"--generate", std::to_string(n)});
            print("process", n, scan(sim.broadcast(), n), requests, queryMs);
        }
    }
    NLISetQueryTimeout(savedQuery);
    return 0;
}
