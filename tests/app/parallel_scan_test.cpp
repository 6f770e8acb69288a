// labels: concurrency
// A network scan reads many modules at once. What it reads, and the order of the list, must be
// what a scan reading one module after another reads, also when modules answer late or drop
// requests: every module's generator is seeded from the plant, so two simulators of one plant
// drop the same requests of each module as long as each module's requests keep their order.
#include "app/device_list.h"
#include "app/net_db.h"
#include "app/profile.h"
#include "app/recording_host.h"
#include "app/settings_pages.h"

#include "nli.h"
#include "nlisim/sim.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Everything the list and the information page show of each module, in the list's order, with
// the module's type codes.
std::vector<std::string> scanned(const nlisim::Plant& plant, size_t readsAtOnce,
                                 app::RecordingHost& host) {
    nlisim::Simulator sim(plant);
    sim.start();
    app::MemoryProfile profile;
    profile.WriteString(app::kSettingsSection, app::kBroadcastValue,
                        sim.broadcastEndpoint().text());
    app::CNetDB db(host, profile);
    db.SetReadsAtOnce(readsAtOnce);
    EXPECT_TRUE(db.Initialize());
    std::vector<std::string> rows;
    for (const auto& d : db.devices()) {
        std::string row = d->opened() ? "opened" : "unread";
        for (int column = 0; column < app::kListColumnCount; ++column)
            row += " | " + app::CellText(*d, column);
        for (const std::string& field : app::InfoFieldTexts(d.get()))
            row += " | " + field;
        for (uint8_t b : d->deviceDefinition())
            row += " " + std::to_string(b);
        rows.push_back(row);
    }
    return rows;
}

class ParallelScanTest : public ::testing::Test {
  protected:
    void SetUp() override { saved_ = NLISetQueryTimeout(150); }
    void TearDown() override { NLISetQueryTimeout(saved_); }
    uint32_t saved_ = 600;
};

TEST_F(ParallelScanTest, ReadsWhatAScanInTurnReads) {
    const struct {
        const char* name;
        double dropShare;
        uint32_t delayMs;
    } cases[] = {{"plain", 0.0, 0}, {"late", 0.0, 2}, {"late and dropping", 0.08, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nlisim::Plant plant = nlisim::Plant::generate(40, 7);
        for (nlisim::Module& m : plant.modules) {
            m.faults.delayMs = c.delayMs;
            m.faults.dropShare = c.dropShare;
        }
        app::RecordingHost inTurnHost, atOnceHost;
        const std::vector<std::string> inTurn = scanned(plant, 1, inTurnHost);
        const std::vector<std::string> atOnce = scanned(plant, 16, atOnceHost);
        EXPECT_GE(inTurn.size(), 30u);
        EXPECT_EQ(atOnce, inTurn);
        // Progress counts modules read, up to all of them.
        ASSERT_FALSE(atOnceHost.progress.empty());
        EXPECT_EQ(atOnceHost.progress.back().done, inTurn.size());
        EXPECT_EQ(atOnceHost.progress.back().total, inTurn.size());
    }
}

// Stopping leaves the modules no reader has begun in the list, unread; those begun are read.
TEST_F(ParallelScanTest, StoppingLeavesTheRestUnread) {
    nlisim::Plant plant = nlisim::Plant::generate(60, 3);
    for (nlisim::Module& m : plant.modules)
        m.faults.delayMs = 3;
    app::RecordingHost host;
    host.stopAfterProgressSteps = 3; // "Searching", then two counts
    const std::vector<std::string> rows = scanned(plant, 4, host);
    ASSERT_EQ(rows.size(), 60u);
    size_t opened = 0;
    for (const std::string& row : rows)
        opened += row.rfind("opened", 0) == 0;
    EXPECT_GT(opened, 0u);
    EXPECT_LT(opened, 60u);
}

} // namespace
