// labels: integration
// Modules behind a router, as tessan3-cli meets them: the broadcast finds nothing, the search
// finds every module at its own address, and from then on every request to a module goes to
// that address, never to the broadcast destination.
#include "nlisim/sim.h"

#include "run_tool.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using CliRun = testsupport::ToolRun;

constexpr const char* kModules[] = {"00:E0:62:00:72:01", "00:E0:62:00:72:02", "00:E0:62:00:72:03"};

class SearchCliTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The broadcast destination: a socket that only watches what arrives.
        watch_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        ASSERT_EQ(bind(watch_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(getsockname(watch_, reinterpret_cast<sockaddr*>(&a), &length), 0);
        watchText_ = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
        char pattern[] = "/tmp/tessan-search-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    // The plant behind the router (only the test that talks to it: tests run side by side).
    void startPlant() {
        nlisim::Plant plant = nlisim::Plant::fromJson(nlisim::Json::parse(
            R"({"modules":[{"mac":"00:E0:62:00:72:01","family":1,"platform":2,"generation":1},
                           {"mac":"00:E0:62:00:72:02","family":1,"platform":2,"generation":1},
                           {"mac":"00:E0:62:00:72:03","family":1,"platform":2,"generation":1}]})"));
        plant.spread("127.0.72.1");
        nlisim::Options options;
        options.beforeRequest = [this](const nlisim::Module&, const nlisim::Request& r) {
            if (r.broadcast) ++broadcasts_;
        };
        sim_ = std::make_unique<nlisim::Simulator>(std::move(plant), options);
        sim_->start();
    }
    void TearDown() override {
        if (sim_) sim_->stop();
        close(watch_);
        std::filesystem::remove_all(dir_);
    }
    CliRun cli(std::vector<std::string> args) {
        std::vector<std::string> all = {TESSAN3_CLI, "--no-settings", "--broadcast",
                                        watchText_,  "--journal",     dir_ + "/journal.jsonl"};
        all.insert(all.end(), args.begin(), args.end());
        return testsupport::runTool(all, dir_);
    }
    // What reached the broadcast destination since the last look: the payloads.
    std::vector<std::vector<uint8_t>> broadcastPayloads() {
        std::vector<std::vector<uint8_t>> seen;
        uint8_t buffer[2048];
        for (ssize_t n; (n = recv(watch_, buffer, sizeof buffer, MSG_DONTWAIT)) >= 0;)
            seen.emplace_back(buffer + std::min<ssize_t>(n, 9), buffer + n);
        return seen;
    }

    std::unique_ptr<nlisim::Simulator> sim_;
    std::atomic<int> broadcasts_{0};
    int watch_ = -1;
    std::string watchText_, dir_;
};

TEST_F(SearchCliTest, FindsReadsAndWritesModulesBehindARouter) {
    startPlant();
    CliRun scan = cli({"scan"});
    EXPECT_EQ(scan.status, 0) << scan.err;
    EXPECT_EQ(scan.out.find("00 E0 62 00 72"), std::string::npos) << scan.out;

    scan = cli({"--search", "127.0.72.0/24", "scan"});
    ASSERT_EQ(scan.status, 0) << scan.err;
    for (std::string mac : kModules) {
        std::replace(mac.begin(), mac.end(), ':', ' '); // as the list writes it
        EXPECT_NE(scan.out.find(mac), std::string::npos) << mac << " missing from\n" << scan.out;
    }

    const CliRun info = cli({"--search", "127.0.72.1-3", "info", kModules[1]});
    EXPECT_EQ(info.status, 0) << info.err;
    const CliRun set =
        cli({"--search", "127.0.72.2", "set", kModules[1], "name=Far away", "--yes"});
    EXPECT_EQ(set.status, 0) << set.err << set.out;
    const CliRun get = cli({"--search", "127.0.72.2", "get", kModules[1]});
    EXPECT_NE(get.out.find("Far away"), std::string::npos) << get.out << get.err;

    // The backup and a clone of two modules at once: each job takes the module the parent found
    // and asks nobody again, so one discovery went out for the whole clone.
    ASSERT_EQ(cli({"--search", "127.0.72.0/24", "backup", kModules[1], "-o", dir_}).status, 0);
    broadcastPayloads();
    const CliRun clone = cli({"--search", "127.0.72.0/24", "clone", dir_ + "/00E062007202.json",
                              "--to", kModules[0], kModules[2], "--jobs", "2", "--yes"});
    EXPECT_EQ(clone.status, 0) << clone.err << clone.out;
    EXPECT_EQ(broadcastPayloads().size(), 1u);

    // Nothing but the plain discovery query ever went to the broadcast destination, and no
    // module was ever asked through a broadcast.
    for (const auto& payload : broadcastPayloads())
        EXPECT_EQ(payload, std::vector<uint8_t>{0x05});
    EXPECT_EQ(broadcasts_.load(), 0);
}

TEST_F(SearchCliTest, RefusesRangesItCannotSearch) {
    const struct {
        const char* range;
        const char* message;
    } cases[] = {
        {"10.0.0.0/8", "--search: \"10.0.0.0/8\" holds 16777214 addresses; a search covers at "
                       "most a /16 (65536 addresses)"},
        {"plant", "--search: \"plant\" is not an address range: write a.b.c.d, a.b.c.d-a.b.c.e "
                  "or a.b.c.d/nn"},
    };
    for (const auto& c : cases) {
        const CliRun run = cli({"--search", c.range, "scan"});
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

} // namespace
