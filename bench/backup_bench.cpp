// Backup and clone figures, measured in one run on loopback through the application core: every
// settings record of 100 second-generation communication modules read (a backup of the plant),
// then one module's settings cloned onto the other 99 (each write read back and journalled).
// Each is set against its floor measured in the same run: the requests it makes at the measured
// round trip of one setup-item read. The module's pause after identity writes does not apply: a
// clone leaves the identity alone.
// Usage: backup_bench [modules, default 100]
#include "app/module_backup.h"
#include "app/module_records.h"
#include "app/net_db.h"
#include "app/profile.h"
#include "app/recording_host.h"
#include "app/report_error.h"
#include "app/text_format.h"

#include "nli.h"
#include "nlisim/sim.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

namespace {

double nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "backup_bench: %s\n", what.c_str());
    std::exit(1);
}

std::string plantJson(size_t n) {
    std::string modules;
    for (size_t i = 0; i < n; ++i) {
        if (i) modules += ",";
        modules += app::Format(R"({"mac":"00:E0:62:00:%02X:%02X","family":1,"platform":2,)"
                               R"("generation":1,"name":"Line %zu"})",
                               static_cast<unsigned>(0x70 + i / 256),
                               static_cast<unsigned>(i % 256), i + 1);
    }
    return R"({"modules":[)" + modules + "]}";
}

double roundTripMs(app::CNetDB& db) {
    constexpr int kTrips = 300;
    uint8_t id[4];
    const double start = nowMs();
    for (int k = 0; k < kTrips; ++k) {
        uint16_t size = sizeof id;
        NLIReadSetupData(
            db.devices()[static_cast<size_t>(k) % db.devices().size()]->libraryDevice(),
            DT_NODE_NUMBER, id, &size);
    }
    return (nowMs() - start) / kTrips;
}

} // namespace

int main(int argc, char** argv) {
    const size_t n = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
    if (n < 2) fail("at least two modules");
    nlisim::Simulator sim(nlisim::Plant::fromJson(nlisim::Json::parse(plantJson(n))));
    sim.start();
    const std::string state = std::filesystem::temp_directory_path() /
                              ("tessan3-backup-bench-" + std::to_string(getpid()));
    app::MemoryProfile profile;
    profile.WriteString(app::kSettingsSection, app::kBroadcastValue,
                        sim.broadcastEndpoint().text());
    profile.WriteString(app::kSettingsSection, app::kJournalFileValue, state + "/journal.jsonl");
    app::RecordingHost host;
    app::CNetDB db(host, profile);
    if (!db.Initialize() || db.devices().size() != n) fail("the scan did not find every module");
    const double rtt = roundTripMs(db);

    // Backup: every record of every module, and its file.
    std::vector<app::RecordSet> plant;
    size_t reads = 0;
    const double backup0 = nowMs();
    for (const auto& d : db.devices()) {
        app::RecordsRead read = app::ReadRecords(*d);
        if (app::Failed(read.result)) fail("a module could not be read");
        reads += app::RecordsOf(app::KindOf(*d)).size();
        const app::ModuleBackup backup = app::BackupOf(*d, read.records, "backup_bench");
        if (app::WriteFileAtomically(state + "-" + app::BackupFileName(backup.mac),
                                     app::BackupText(backup)))
            fail("a backup file could not be written");
        plant.push_back(std::move(read.records));
    }
    const double backupMs = nowMs() - backup0;

    // Clone: the first module's protocol settings and description, changed, onto all others.
    app::RecordSet source = plant[0];
    source[app::Record::Protocol][6] = 20;
    source[app::Record::Description] = std::vector<uint8_t>{'C', 'l', 'o', 'n', 'e', 'd', 0};
    size_t writes = 0;
    const double clone0 = nowMs();
    for (size_t i = 1; i < n; ++i) {
        app::CNetDevice& d = *db.devices()[i];
        const auto plan =
            app::RestorePlan(app::KindOf(d), app::ClonedRecords(source, plant[i]), plant[i]);
        for (const app::RecordWritten& w : app::WriteRecords(d, plan))
            if (w.result != 0) fail("a clone write failed");
        writes += plan.size();
    }
    const double cloneMs = nowMs() - clone0;
    std::filesystem::remove_all(state);
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
        if (entry.path().filename().string().rfind(
                "tessan3-backup-bench-" + std::to_string(getpid()) + "-", 0) == 0)
            std::filesystem::remove(entry.path());

    // A write is a request with an acknowledgement and a completion, then a read-back.
    const double completionMs = 5;
    const double backupFloor = static_cast<double>(reads) * rtt;
    const double cloneFloor = static_cast<double>(writes) * (2 * rtt + completionMs);
    std::printf("modules %zu, round trip %.3f ms\n", n, rtt);
    std::printf("backup  %8.1f ms  %5zu reads   floor %8.1f ms  ratio %.2f  (%.1f ms per module)\n",
                backupMs, reads, backupFloor, backupMs / backupFloor,
                backupMs / static_cast<double>(n));
    std::printf("clone   %8.1f ms  %5zu writes  floor %8.1f ms  ratio %.2f  (%.1f ms per module)\n",
                cloneMs, writes, cloneFloor, cloneMs / cloneFloor,
                cloneMs / static_cast<double>(n - 1));
    sim.stop();
    return 0;
}
