// Firmware update figures, measured in one run on loopback against simulated communication
// modules with boot loaders, with the modules' real pauses (the terminal has no way to shorten
// them, so the in-process download keeps them too):
//  (a) `tessan3-cli update-firmware MODULE FILE --yes` as a process, against the download alone
//      (firmware::DownloadBinFile in this process on a module already found): the command's own
//      overhead, as a ratio and in milliseconds;
//  (b) `update-firmware --all-outdated --jobs 4 --yes` over eight outdated modules, against eight
//      single updates in a row.
// Usage: update_bench [runs, default 2] [image KiB, default 16; at most 31]
#include "firmware/download.h"
#include "firmware/image_builder.h"
#include "nli.h"
#include "nlisim/sim.h"

#include "../sim/src/info.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr size_t kModules = 8;
constexpr int kJobs = 4;
constexpr uint32_t kImageAddress = 0xF0000000; // a block image of a segmented module

double nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

[[noreturn]] void fail(const std::string& what, long detail = 0) {
    std::fprintf(stderr, "update_bench: %s (%ld)\n", what.c_str(), detail);
    std::exit(1);
}

std::string mac(size_t i) {
    char text[24];
    std::snprintf(text, sizeof text, "00:E0:62:55:00:%02zX", i + 1);
    return text;
}

// Eight segmented communication modules, all with firmware 4.1.7 under boot loader 3.0.4.
nlisim::Plant plant() {
    nlisim::Json modules = nlisim::Json::array();
    for (size_t i = 0; i < kModules; ++i)
        modules.push_back(nlisim::Json{{"mac", mac(i)},
                                       {"family", 1},
                                       {"platform", 2},
                                       {"versions", {{"boot", "3.0.4"}, {"os", "4.1.7"}}},
                                       {"bootloader", nlisim::Json::object()}});
    return nlisim::Plant::fromJson(nlisim::Json{{"modules", modules}});
}

// The store's images/q2-lcm/q2lcm_4_2_0.bin: a firmware block of `size` bytes of code.
std::string writeStoreImage(const std::string& dir, size_t size) {
    firmware::ImageSpec s;
    s.imageKind = firmware::IMAGE_OS_BLOCK;
    s.targetPlatform = 2;
    s.targetFamily = 1;
    s.version = {4, 2, 0};
    s.requiredBootVersion = {3, 0, 0};
    std::mt19937 rng(5);
    std::vector<uint8_t> code(size);
    for (auto& b : code)
        b = static_cast<uint8_t>(rng() % 0xFF); // no 0xFF-only chunks to skip
    firmware::ImageData data;
    data.chunks = {firmware::ImageChunk{kImageAddress, code}};
    std::vector<uint8_t> file;
    std::string error;
    if (!firmware::BuildBinFile(s, data, file, error)) fail(error);
    std::filesystem::create_directories(dir + "/images/q2-lcm");
    const std::string path = dir + "/images/q2-lcm/q2lcm_4_2_0.bin";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<long>(file.size()));
    return path;
}

// Runs tessan3-cli with its output discarded; its exit status.
int cli(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string exe = TESSAN3_CLI;
    argv.push_back(exe.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) fail("fork");
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Bench {
  public:
    explicit Bench(size_t imageSize) {
        char pattern[] = "/tmp/update-bench-XXXXXX";
        if (!mkdtemp(pattern)) fail("mkdtemp");
        dir_ = pattern;
        image_ = writeStoreImage(dir_, imageSize);
    }
    ~Bench() { std::filesystem::remove_all(dir_); }

    // The download alone, in this process, on module `index` of a fresh plant.
    double downloadAlone(size_t index) {
        nlisim::Simulator sim(plant());
        sim.start();
        if (NLISetBroadcastAddress(sim.broadcastEndpoint().text().c_str()) != 0)
            fail("NLISetBroadcastAddress");
        NLIOpen(NLI_INTERFACE_VERSION);
        NLITransport transport{};
        transport.kind = TRANSPORT_WINSOCK;
        transport.protocol = PROTOCOL_UDPIP;
        if (int32_t rc = NLIOpenTransport(&transport, NLI_INTERFACE_VERSION, nullptr); rc != 0)
            fail("NLIOpenTransport", rc);
        std::vector<NLIDevice> found(kModules + 1);
        uint16_t count = static_cast<uint16_t>(found.size());
        if (NLIQueryDevices(&transport, found.data(), &count, NLI_INTERFACE_VERSION) != 0 ||
            count != kModules)
            fail("discovery", count);
        NLIDevice* device = nullptr;
        for (uint16_t i = 0; i < count; ++i)
            if (std::equal(found[i].ethernetAddress, found[i].ethernetAddress + 6,
                           sim.withModule(index, [](nlisim::Module& m) { return m.mac; }).begin()))
                device = &found[i];
        if (!device) fail("module not found", static_cast<long>(index));
        if (int32_t rc = NLIOpenDevice(&transport, device, NLI_INTERFACE_VERSION, 100, 3, 1))
            fail("NLIOpenDevice", rc);
        const double t0 = nowMs();
        const int32_t rc = firmware::DownloadBinFile(device, image_);
        const double t = nowMs() - t0;
        if (rc != 0) fail("DownloadBinFile", rc);
        NLICloseDevice(device);
        NLICloseTransport(&transport);
        NLIClose();
        return t;
    }

    // tessan3-cli update-firmware MODULE FILE --yes on module `index` of a fresh plant.
    double oneCommand(size_t index) {
        nlisim::Simulator sim(plant());
        sim.start();
        const double t0 = nowMs();
        if (int s = cli(aimed(sim, {"update-firmware", mac(index), image_, "--yes"})); s != 0)
            fail("update-firmware MODULE FILE", s);
        return nowMs() - t0;
    }

    // Eight single updates in a row.
    double inARow() {
        nlisim::Simulator sim(plant());
        sim.start();
        const double t0 = nowMs();
        for (size_t i = 0; i < kModules; ++i)
            if (int s = cli(aimed(sim, {"update-firmware", mac(i), image_, "--yes"})); s != 0)
                fail("update-firmware MODULE FILE", s);
        return nowMs() - t0;
    }

    // --all-outdated --jobs 4 over the eight.
    double inJobs() {
        nlisim::Simulator sim(plant());
        sim.start();
        const double t0 = nowMs();
        const std::string jobs = std::to_string(kJobs);
        if (int s = cli(aimed(sim, {"update-firmware", "--all-outdated", "--jobs", jobs, "--yes"}));
            s != 0)
            fail("update-firmware --all-outdated --jobs", s);
        const double t = nowMs() - t0;
        for (size_t i = 0; i < kModules; ++i)
            if (osVersion(sim, i) != "4.2.0")
                fail("a module was not updated", static_cast<long>(i));
        return t;
    }

  private:
    std::vector<std::string> aimed(nlisim::Simulator& sim, std::vector<std::string> args) const {
        const std::vector<std::string> link = {"--no-settings", "--broadcast",
                                               sim.broadcastEndpoint().text(), "--images",
                                               dir_ + "/images"};
        args.insert(args.begin(), link.begin(), link.end());
        return args;
    }

    static std::string osVersion(nlisim::Simulator& sim, size_t index) {
        return sim.withModule(
            index, [](nlisim::Module& m) { return m.feature<nlisim::Versions>().os.text(); });
    }

    std::string dir_, image_;
};

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
    const size_t imageKiB = argc > 2 ? static_cast<size_t>(std::max(1, std::atoi(argv[2]))) : 16;
    Bench bench(imageKiB * 1024);
    std::printf("(a) one module, %zu KiB image: the command against the download alone\n",
                imageKiB);
    std::printf("%4s %12s %12s %12s %8s\n", "run", "download ms", "command ms", "overhead ms",
                "ratio");
    for (int r = 0; r < runs; ++r) {
        const double alone = bench.downloadAlone(0);
        const double command = bench.oneCommand(1);
        std::printf("%4d %12.0f %12.0f %12.0f %8.3f\n", r + 1, alone, command, command - alone,
                    command / alone);
    }
    std::printf("(b) %zu modules: --all-outdated --jobs %d against %zu single updates in a row\n",
                kModules, kJobs, kModules);
    std::printf("%4s %12s %12s %8s\n", "run", "in a row ms", "jobs ms", "ratio");
    for (int r = 0; r < runs; ++r) {
        const double row = bench.inARow();
        const double jobs = bench.inJobs();
        std::printf("%4d %12.0f %12.0f %8.3f\n", r + 1, row, jobs, jobs / row);
    }
    return 0;
}
