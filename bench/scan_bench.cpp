// Scan figures, measured in one run on loopback: a full scan (discovery and the reading of every
// module) through the application core of 1, 50 and 500 simulated modules, against the floor
// of the protocol measured in the same run: the discovery's query time-out (its first 20 ms wait
// ends with the first answer, so it adds nothing when modules answer), plus each request of the
// scan at the measured loopback round trip of one request. Also the processor
// time of the scanning thread as a share of the wall time.
// Usage: scan_bench [query time-out ms, default 100]
#include "app/net_db.h"
#include "app/profile.h"
#include "app/recording_host.h"

#include "nli.h"
#include "nlisim/sim.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

constexpr int kRoundTrips = 300; // requests timed for the round trip

double nowMs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

// Round trip of one setup-item read through the library on the first module found.
double roundTripMs(app::CNetDB& db) {
    NLIDevice* d = db.devices().at(0)->device;
    uint8_t id[4];
    const double start = nowMs(CLOCK_MONOTONIC);
    for (int k = 0; k < kRoundTrips; ++k) {
        uint16_t size = sizeof id;
        NLIReadSetupData(d, DT_NODE_NUMBER, id, &size);
    }
    return (nowMs(CLOCK_MONOTONIC) - start) / kRoundTrips;
}

} // namespace

int main(int argc, char** argv) {
    const uint32_t queryMs = argc > 1 ? static_cast<uint32_t>(std::atoi(argv[1])) : 100;
    const uint32_t savedQuery = NLISetQueryTimeout(queryMs);
    std::printf("%8s %10s %10s %8s %10s %8s\n", "modules", "scan ms", "floor ms", "ratio",
                "requests", "cpu %");
    for (size_t n : {1, 50, 500}) {
        nlisim::Simulator sim(nlisim::Plant::generate(n));
        sim.start();
        app::MemoryProfile profile;
        profile.WriteString(app::kSettingsSection, app::kBroadcastValue,
                            sim.broadcastEndpoint().text());
        app::RecordingHost host;
        app::CNetDB db(host, profile);
        const uint64_t before = sim.counters().requestsReceived;
        const double wall0 = nowMs(CLOCK_MONOTONIC), cpu0 = nowMs(CLOCK_THREAD_CPUTIME_ID);
        if (!db.Initialize() || db.devices().size() != n) {
            std::fprintf(stderr, "scan_bench: the scan of %zu modules found %zu\n", n,
                         db.devices().size());
            return 1;
        }
        const double wall = nowMs(CLOCK_MONOTONIC) - wall0;
        const double cpu = nowMs(CLOCK_THREAD_CPUTIME_ID) - cpu0;
        // Every module sees the discovery broadcast once; the rest are the scan's requests.
        const double requests = static_cast<double>(sim.counters().requestsReceived - before - n);
        const double floor = queryMs + requests * roundTripMs(db);
        std::printf("%8zu %10.1f %10.1f %8.3f %10.0f %8.2f\n", n, wall, floor, wall / floor,
                    requests, 100.0 * cpu / wall);
    }
    NLISetQueryTimeout(savedQuery);
    return 0;
}
