// labels: integration
// The tessan3-sim program: what it prints, that it serves what it printed, that SIGTERM and
// SIGINT stop it cleanly (saving the plant when asked), and how it refuses bad arguments.
//
// Tests of the suite run two at a time in one network namespace: the tests that put modules on
// addresses of their own use 127.0.87.x to 127.0.89.x (the default 127.0.2.x only inside a
// namespace of the test's own).
#include "private_network.h"
#include "raw_client.h"

#include "nlisim/sim.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <regex>
#include <set>

// environ is handed to posix_spawn so the simulator runs with the test's own environment,
// including TMPDIR.
extern char** environ;

using namespace rawclient;
using nlisim::Json;
using nlisim::Plant;

namespace {

// Process runs the simulator as a child whose standard output and standard error go to pipes read
// by the test. A test reads the listing with linesUntil, then calls finish to signal the child,
// drain stderr and collect the exit status. Any child still running when the object is destroyed,
// for example after a failed ASSERT returns early, is killed and reaped.
class Process {
  public:
    explicit Process(std::vector<std::string> args) {
        int out[2], err[2];
        // O_CLOEXEC keeps these pipe ends out of any other child spawned meanwhile, which could
        // otherwise hold a write end open and delay EOF. dup2 onto descriptors 1 and 2 gives the
        // child copies without the flag. On failure pid_ stays -1, so finish returns -1 and the
        // destructor kills nothing.
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe: " << std::strerror(errno);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        // argv[0] is the program path itself; the vector's char pointers point into args, which
        // outlives the posix_spawn call.
        args.insert(args.begin(), TESSAN3_SIM_PATH);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int rc = posix_spawn(&pid_, TESSAN3_SIM_PATH, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent must close its write ends, or a read would never see EOF when the child exits
        // and readAll would stop only on the poll timeout.
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
        // posix_spawn returns the error number directly instead of setting errno, hence
        // strerror(rc).
        if (rc != 0) {
            ADD_FAILURE() << "cannot start " << TESSAN3_SIM_PATH << ": " << std::strerror(rc);
            pid_ = -1;
        }
    }
    ~Process() {
        if (pid_ > 0) {
            // waitpid after SIGKILL reaps the child so it does not remain a zombie.
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
        if (err_ >= 0) close(err_);
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Standard output up to and including the first line starting with `prefix`.
    std::vector<std::string> linesUntil(const std::string& prefix) {
        std::vector<std::string> lines;
        std::string line;
        // One character per read, so nothing past the matching line is taken from the pipe; a
        // later call continues at the next line. The loop ends on EOF, on error, or when no byte
        // arrives within kWaitMs.
        while (readChar(out_, line)) {
            // A line builds up until its newline; text left without a newline at EOF is dropped.
            // line is never empty here, because readChar has just appended to it.
            if (line.back() != '\n') continue;
            line.pop_back();
            lines.push_back(line);
            line.clear();
            // rfind(prefix, 0) == 0 is a starts-with test: it only looks for a match at position
            // 0.
            if (lines.back().rfind(prefix, 0) == 0) return lines;
        }
        ADD_FAILURE() << "no line starting with \"" << prefix << "\" (got " << lines.size()
                      << " lines, stderr: " << readAll(err_) << ")";
        return lines;
    }

    // Sends `sig` (0: none) and waits for the exit; returns the exit status, -1 if it did not
    // exit normally.
    int finish(int sig = 0) {
        // Returns -1 if the child never started or was already collected by an earlier finish.
        if (pid_ <= 0) return -1;
        if (sig) kill(pid_, sig);
        // Draining stderr before waitpid means the child cannot block on a full pipe while the
        // test waits for it. A pause longer than kWaitMs between characters ends the read early.
        stderr_ = readAll(err_); // until the program closes it by exiting
        int status = 0;
        pid_t got = waitpid(pid_, &status, 0);
        // Clearing pid_ keeps the destructor from signalling a process id that has already been
        // reaped and may have been reused.
        pid_ = -1;
        // A child killed by a signal gives -1, so expecting 0 after SIGTERM or SIGINT shows the
        // program caught the signal and exited by itself.
        if (got <= 0 || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }
    const std::string& errors() const { return stderr_; }

  private:
    static bool readChar(int fd, std::string& into) {
        pollfd p{fd, POLLIN, 0};
        // poll reports EOF as readable, and read then returns 0, so EOF ends the loop like a
        // timeout does.
        if (poll(&p, 1, kWaitMs) != 1) return false;
        char c;
        if (read(fd, &c, 1) != 1) return false;
        into += c;
        return true;
    }
    static std::string readAll(int fd) {
        std::string text;
        while (readChar(fd, text)) {
        }
        return text;
    }

    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    std::string stderr_;
};

nlisim::Endpoint endpointIn(const std::string& line) {
    std::smatch m;
    std::regex re(R"((\d+\.\d+\.\d+\.\d+):(\d+))");
    if (!std::regex_search(line, m, re)) return {};
    return nlisim::Endpoint{m[1], static_cast<uint16_t>(std::stoi(m[2]))};
}

std::string tempPath(const std::string& name) {
    // The pid in the name keeps tests that run at the same time from sharing files.
    std::string dir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    return dir + "/nlisim-process-" + std::to_string(getpid()) + "-" + name;
}

TEST(Program, DefaultPlantPrintsAndServesItsEndpointsAndStopsOnSigterm) {
    Process sim({});
    auto lines = sim.linesUntil("export NLI_BROADCAST_ADDRESS=");
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "tessan3-sim: 7 modules");
    nlisim::Endpoint bc = endpointIn(lines[1]);
    EXPECT_EQ(lines[1], "broadcast " + bc.text());
    EXPECT_EQ(lines.back(), "export NLI_BROADCAST_ADDRESS=" + bc.text());
    std::set<uint16_t> printedPorts;
    // This pattern takes only single-digit indices and MACs ending 00:0N bound on 127.0.0.1. Seven
    // distinct ports in the set show that all seven modules have ports of their own.
    std::regex moduleLine(R"(module (\d) (00:E0:62:10:00:0\d) 127\.0\.0\.1:(\d+) .*)");
    for (auto& l : lines) {
        std::smatch m;
        if (std::regex_match(l, m, moduleLine))
            printedPorts.insert(static_cast<uint16_t>(std::stoi(m[3])));
    }
    EXPECT_EQ(printedPorts.size(), 7u);

    Udp udp;
    // One discovery sent to the broadcast endpoint should get one answer from each module.
    // Matching the answers' source ports against the printed ports shows that every printed
    // endpoint is really served.
    udp.send(bc, build(1, {0x05}));
    std::set<uint16_t> answeredFrom;
    for (int k = 0; k < 7; ++k) {
        auto a = udp.receive();
        ASSERT_TRUE(a) << "only " << k << " answers";
        answeredFrom.insert(a->fromPort);
    }
    EXPECT_EQ(answeredFrom, printedPorts);
    EXPECT_EQ(sim.finish(SIGTERM), 0) << sim.errors();
}

TEST(Program, SigintSavesThePlantWhenAsked) {
    std::string in = tempPath("in.json");
    std::string out = tempPath("out.json");
    // The plant is written to a file first, so both the program and the final comparison start
    // from the same plant.
    Plant::generate(4, 21).saveFile(in);
    {
        // --seed 77 replaces the file's seed, and --save writes the plant to out when the program
        // stops.
        Process sim({"--plant", in, "--seed", "77", "--save", out});
        auto lines = sim.linesUntil("export ");
        ASSERT_FALSE(lines.empty());
        nlisim::Endpoint bc = endpointIn(lines[1]);
        Udp udp; // the program answers before it is stopped
        udp.send(bc, build(3, {0x00}, Plant::fromFile(in).modules[3].mac));
        auto a = udp.receive();
        ASSERT_TRUE(a);
        EXPECT_EQ(a->sequence(), 3);
        EXPECT_EQ(sim.finish(SIGINT), 0) << sim.errors();
    }
    // The Process went out of scope at the closing brace, so the program has exited before out is
    // read.
    Plant saved = Plant::fromFile(out);
    Plant original = Plant::fromFile(in);
    EXPECT_EQ(saved.seed, 77u);
    // The seed should be the only difference, so once the original takes seed 77 the two JSON
    // forms must match.
    original.seed = 77;
    EXPECT_EQ(saved.toJson(), original.toJson());
    std::remove(in.c_str());
    std::remove(out.c_str());
}

TEST(Program, LargePlantListIsAbbreviated) {
    Process sim({"--generate", "30", "--seed", "3"});
    auto lines = sim.linesUntil("export ");
    std::vector<std::string> modules;
    bool ellipsis = false;
    for (auto& l : lines) {
        // The substring is cut at the space after the index, so "module 25 00:..." becomes "module
        // 25".
        if (l.rfind("module ", 0) == 0) modules.push_back(l.substr(0, l.find(' ', 7)));
        if (l == "... 15 more modules ...") ellipsis = true;
    }
    EXPECT_TRUE(ellipsis);
    std::vector<std::string> expected;
    // With 30 modules the listing keeps the first 10 and the last 5; the 15 in between become the
    // single ellipsis line.
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 25, 26, 27, 28, 29})
        expected.push_back("module " + std::to_string(i));
    EXPECT_EQ(modules, expected);
    EXPECT_EQ(sim.finish(SIGTERM), 0) << sim.errors();
}

TEST(Program, SerialModuleOnAPseudoTerminal) {
    Process sim({"--serial", "2"});
    auto lines = sim.linesUntil("export NLI_COM1=");
    ASSERT_FALSE(lines.empty());
    // The pseudo-terminal path is whatever follows "export NLI_COM1=" on the last line read.
    std::string path = lines.back().substr(std::string("export NLI_COM1=").size());
    bool listed = false;
    for (auto& l : lines)
        listed |= l == "serial " + path + " (module 2)";
    EXPECT_TRUE(listed);
    Serial port(path);
    ASSERT_TRUE(port.ok());
    port.write(build(9, {0x05}));
    auto a = port.readPacket();
    ASSERT_TRUE(a);
    ASSERT_GE(a->size(), 17u);
    // Byte 16 of the answer is the last byte of the MAC, the same offset macOf reads from.
    EXPECT_EQ((*a)[16], 0x03); // the demo plant's module 2 is 00:E0:62:10:00:03
    EXPECT_EQ(sim.finish(SIGTERM), 0) << sim.errors();
}

TEST(Program, RefusesBadArgumentsAndPlants) {
    std::string bad = tempPath("bad.json");
    // The plant is valid JSON, but crc holds a string instead of a boolean.
    std::ofstream(bad) << R"({"modules": [{"mac": "00:E0:62:00:00:01", "crc": "on"}]})";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string mentions;
    } cases[] = {
        {{"--frobnicate"}, 2, "unknown argument \"--frobnicate\""},
        {{"--port"}, 2, "--port needs a value"},
        {{"--port", "70000"}, 2, "--port needs a port"},
        {{"--generate", "x"}, 2, "--generate needs a count"},
        {{"--plant", bad, "--generate", "3"}, 2, "exclude each other"},
        {{"--plant", bad}, 1, bad + ": module 0 (00:E0:62:00:00:01): key \"crc\""},
        {{"--plant", tempPath("missing.json")}, 1, "cannot open"},
        {{"--serial", "99"}, 1, "serial module 99 does not exist"},
        {{"--bind", "not-an-address"}, 1, "not an IPv4 address"},
        {{"--spread", "10.0.0.1"}, 2, "--spread: \"10.0.0.1\" is not a loopback address"},
        {{"--spread", "127.0.2.1:0"}, 2, "--spread: expected a port 1..65535"},
        {{"--spread", "127.0.2"}, 2, "--spread: expected an address like \"127.0.2.5\""},
        {{"--generate", "2", "--spread", "127.255.255.254"},
         1,
         "spread: 2 modules from 127.255.255.254 run past 127.255.255.254"},
    };
    for (auto& c : cases) {
        std::string joined;
        for (auto& a : c.args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        Process sim(c.args);
        // finish() sends no signal: each of these runs must exit on its own.
        EXPECT_EQ(sim.finish(), c.status);
        EXPECT_NE(sim.errors().find(c.mentions), std::string::npos) << sim.errors();
    }
    std::remove(bad.c_str());
}

// A bad plant file makes the program exit 1 with one line naming the file, the module (index
// and address) and the key, from the top-level key down to the bad one.
TEST(Program, RefusesBadPlantFilesNamingFileModuleAndKey) {
    // Module 0 is always valid, so the first module that can fail is index 1, matching second.
    const std::string good = R"({"mac": "00:E0:62:00:00:01"})";
    const std::string second = "module 1 (00:E0:62:00:00:02)";
    struct Case {
        std::string plant; // the second module's keys, or a whole file when it starts with '{'
        std::string module;
        std::vector<std::string> mentions;
    } cases[] = {
        {R"({"moduls": []})", "plant", {"unknown top-level key \"moduls\""}},
        {R"("platfrom": 2)", second, {"unknown key \"platfrom\""}},
        {R"("setup": {"item": {"22": "00"}})", second, {"key \"setup\"", "unknown key \"item\""}},
        {R"("bootloader": {"layout": {"osAreaBas": 0}})",
         second,
         {"key \"bootloader\": key \"layout\"", "unknown key \"osAreaBas\""}},
        {R"("memory": {"sharedRam": [{"remoteMaster": {"busypolls": 1}}]})",
         second,
         {"key \"memory\": key \"sharedRam\" [0]: key \"remoteMaster\"",
          "unknown key \"busypolls\""}},
        {R"("faults": {"hostil": true})", second, {"key \"faults\"", "\"hostil\""}},
        {R"("family": "LCM")", second, {"key \"family\": expected an integer 0..255, got \"LCM\""}},
        {R"("crc": 1)", second, {"key \"crc\": expected true or false, got 1"}},
        {R"("faults": {"dropShare": 2})", second, {"key \"dropShare\": expected a number 0..1"}},
        {R"("plc": {"cpu": 256})",
         second,
         {"key \"plc\": key \"cpu\": expected an integer 0..255"}},
        {R"("plc": {"replyAdjust": "-0x200"})", second, {"key \"replyAdjust\"", "-256..256"}},
        {R"("panel": {"programSpace": "0G"})", second, {"key \"programSpace\"", "not hex bytes"}},
        {R"("serialPorts": [{}, {"countSkew": 70000}])",
         second,
         {"key \"serialPorts\" [1]: key \"countSkew\"", "-65535..65535"}},
        {R"("serialDefaultPort": 2)", second, {"key \"serialDefaultPort\"", "0..1"}},
        {R"("info": {"deviceDef": {"flashKiB": "0x10000"}})",
         second,
         {"key \"deviceDef\": key \"flashKiB\": expected an integer 0..65535, got \"0x10000\""}},
        {R"("bases": [{"slots": [null, {"module": "0xFD", "bitInputs": -1}]}])",
         second,
         {"key \"bases\" [0]: key \"slots\" [1]: key \"bitInputs\"", "got -1"}},
        {R"("memory": {"areas": [{"size": 4, "contents": {"3": "01 02"}}]})",
         second,
         {"key \"contents\": key \"3\": runs past the end"}},
        {R"("xplc": {"status": true})", second, {"key \"xplc\": key \"status\""}},
        {R"("versions": {"boot": "3"})", second, {"key \"boot\": expected \"major.minor.build\""}},
        {R"("setup": {"items": {"0x10000": "00"}})", second, {"\"0x10000\" is not an item code"}},
        {R"("address": "192.168.1.5")",
         second,
         {"key \"address\": \"192.168.1.5\" is not a loopback address"}},
        {R"({"modules": [{"mac": "00:E0:62:00:00:01", "address": "127.0.2.5"},
                         {"mac": "00:E0:62:00:00:02", "address": "127.0.2.5:28784"}]})",
         second,
         {"key \"address\": the same address and port as module 0 (127.0.2.5:28784)"}},
    };
    const std::string path = tempPath("refused.json");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plant);
        // A plant beginning with '{' is written as it stands; otherwise it is spliced into the
        // second module. Example: "\"crc\": 1" gives {"modules": [{"mac": "00:E0:62:00:00:01"},
        // {"mac": "00:E0:62:00:00:02", "crc": 1}]}.
        std::ofstream(path) << (c.plant[0] == '{'
                                    ? c.plant
                                    : R"({"modules": [)" + good +
                                          R"(, {"mac": "00:E0:62:00:00:02", )" + c.plant + "}]}");
        Process sim({"--plant", path});
        EXPECT_EQ(sim.finish(), 1);
        const std::string& why = sim.errors();
        // The message must begin with the program name, the file and the module, in that order.
        EXPECT_EQ(why.rfind("tessan3-sim: " + path + ": " + c.module + ": ", 0), 0u) << why;
        for (const std::string& m : c.mentions)
            EXPECT_NE(why.find(m), std::string::npos) << why;
        // Exactly one newline means the whole error fits on a single line.
        EXPECT_EQ(std::count(why.begin(), why.end(), '\n'), 1) << why;
    }
    std::remove(path.c_str());
}

// Module lines of the program's listing, "module I MAC ENDPOINT ...": the endpoint by index.
std::map<size_t, std::string> moduleEndpoints(const std::vector<std::string>& lines) {
    std::map<size_t, std::string> endpoints;
    // \d+ also accepts indices of several digits. Keying the map by index makes comparisons
    // independent of the listing's order.
    std::regex moduleLine(R"(module (\d+) \S+ (\S+) .*)");
    for (const std::string& l : lines) {
        std::smatch m;
        if (std::regex_match(l, m, moduleLine)) endpoints[std::stoul(m[1])] = m[2];
    }
    return endpoints;
}

// Answers shorter than 17 bytes give an all-zero Mac instead of reading past the end.
Mac macOf(const Answer& a) {
    Mac m{};
    if (a.bytes.size() >= 17) std::copy(a.bytes.begin() + 11, a.bytes.begin() + 17, m.begin());
    return m;
}

TEST(Program, SpreadPlantServesEachModuleAtItsOwnAddress) {
    Process sim({"--generate", "3", "--spread", "127.0.87.254", "--seed", "4"});
    auto lines = sim.linesUntil("export NLI_BROADCAST_ADDRESS=");
    ASSERT_GE(lines.size(), 2u);
    const std::map<size_t, std::string> printed = moduleEndpoints(lines);
    EXPECT_EQ(printed,
              (std::map<size_t, std::string>{
                  {0, "127.0.87.254:28784"}, {1, "127.0.88.1:28784"}, {2, "127.0.88.2:28784"}}));
    const Plant plant = Plant::generate(3, 4); // what --generate 3 --seed 4 serves
    Udp udp;
    // A discovery at one module's address: that module answers, from there.
    udp.send(endpointIn(printed.at(1)), build(5, {0x05}));
    // Exactly two answers to two requests sent to module 1's address show that no other module
    // answered them.
    udp.send(endpointIn(printed.at(1)), build(6, {0x00}));
    auto got = udp.until(6);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(macOf(got[0]), plant.modules[1].mac);
    EXPECT_EQ(got[0].fromAddress + ":" + std::to_string(got[0].fromPort), printed.at(1));
    // The broadcast endpoint reaches all of them, each answering from its own address.
    udp.send(endpointIn(lines[1]), build(7, {0x05}));
    std::map<size_t, std::string> answered;
    // Answers are matched to modules by MAC, so the order in which they arrive does not matter.
    for (size_t k = 0; k < 3; ++k) {
        auto a = udp.receive();
        ASSERT_TRUE(a) << "only " << k << " answers";
        for (size_t i = 0; i < 3; ++i)
            if (macOf(*a) == plant.modules[i].mac)
                answered[i] = a->fromAddress + ":" + std::to_string(a->fromPort);
    }
    EXPECT_EQ(answered, printed);
    EXPECT_EQ(sim.finish(SIGTERM), 0) << sim.errors();
}

// Without FIRST the plant starts at 127.0.2.1, and the option after --spread stays an option.
// In a network namespace of the test's own, so that no other test can hold that address.
TEST(Program, SpreadStartsAt127_0_2_1ByDefault) {
    // The namespace keeps 127.0.2.x free of other tests' sockets; without it the test is skipped.
    testsupport::PrivateNetwork net;
    if (!net.ok()) GTEST_SKIP() << net.skipReason();
    Process sim({"--spread", "--generate", "2"});
    auto lines = sim.linesUntil("export NLI_BROADCAST_ADDRESS=");
    const std::map<size_t, std::string> printed = moduleEndpoints(lines);
    EXPECT_EQ(printed,
              (std::map<size_t, std::string>{{0, "127.0.2.1:28784"}, {1, "127.0.2.2:28784"}}));
    Udp udp;
    udp.send(nlisim::Endpoint{"127.0.2.2", 28784}, build(8, {0x05}));
    auto a = udp.receive();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->fromAddress, "127.0.2.2");
    // The program ran without --seed, so the test relies on Plant::generate's default seed being
    // the one the program uses.
    EXPECT_EQ(macOf(*a), Plant::generate(2).modules[1].mac);
    EXPECT_EQ(sim.finish(SIGTERM), 0) << sim.errors();
}

TEST(Program, AnAddressInUseStopsItNamingTheAddress) {
    // Module 1's address is taken before the program starts.
    int taken = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(28784);
    inet_pton(AF_INET, "127.0.89.2", &a.sin_addr);
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << std::strerror(errno);
    Process sim({"--generate", "3", "--spread", "127.0.89.1"});
    // The bind fails before any listing is printed, so the test reads no lines and just waits for
    // the exit.
    EXPECT_EQ(sim.finish(), 1);
    EXPECT_EQ(sim.errors(), "tessan3-sim: cannot bind module 1 (" +
                                nlisim::macToString(Plant::generate(3).modules[1].mac) +
                                ") to 127.0.89.2:28784: " + std::strerror(EADDRINUSE) + "\n");
    // The socket is closed only after the program has exited, so the address stays taken for the
    // whole run.
    close(taken);
}

} // namespace
