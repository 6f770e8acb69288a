// tessan3-sim: serves a plant of simulated modules on loopback until SIGINT or SIGTERM.
// Usage and plant-file format: sim/README.md.
#include "tessan_version.h"

#include "nlisim/sim.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

namespace {

// Shown on standard error after a problem by usage(), and alone on standard output by --help.
const char* kUsage =
    "usage: tessan3-sim [--plant FILE | --generate N] [--spread [FIRST]] [--seed S]\n"
    "                   [--bind ADDR] [--port P] [--serial INDEX] [--save FILE] [--pcap FILE]\n"
    "                   [--verbose]\n"
    "  --plant FILE     the plant to serve (JSON); default: a small demonstration plant\n"
    "  --generate N     a generated plant of N modules\n"
    "  --spread [FIRST] every module on its own loopback address, counting up from FIRST\n"
    "                   (default 127.0.2.1; addresses ending in .0 or .255 skipped), port\n"
    "                   28784 unless FIRST names one (127.0.2.1:PORT)\n"
    "  --seed S         seed of the generated plant and of the faults (overrides the file's)\n"
    "  --bind ADDR      address of the broadcast endpoint and of every module without an\n"
    "                   address of its own (default 127.0.0.1)\n"
    "  --port P         port of the broadcast endpoint (default 0: any free port)\n"
    "  --serial INDEX   also serve module INDEX on a pseudo-terminal\n"
    "  --save FILE      write the plant, with its changes, to FILE when stopped\n"
    "  --pcap FILE      write every datagram received and sent to FILE (pcap, IPv4/UDP)\n"
    "  --verbose        log every request to standard error\n"
    "  --version        show the program's version\n"
    "  -h, --help       this help\n";

// It never returns, so the value lambda in parseArguments may go on to use argv[++i] after calling
// it.
[[noreturn]] void usage(const std::string& problem) {
    std::fprintf(stderr, "tessan3-sim: %s\n%s", problem.c_str(), kUsage);
    std::exit(2);
}

// Rejects null, empty and leading '-' text before strtoull, which would otherwise take "-1" and
// wrap it to the largest value. Base 0 takes prefixes: "0x10" gives 16 and "010" gives 8. errno is
// cleared first so that only this call's ERANGE counts. A non-NUL *end rejects trailing text such
// as "12abc".
bool parseNumber(const char* text, unsigned long long max, unsigned long long& out) {
    if (!text || !*text || *text == '-') return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text, &end, 0);
    if (errno != 0 || *end != '\0' || v > max) return false;
    out = v;
    return true;
}

// Codes without a name here, such as 5, print as "?".
const char* familyName(uint8_t family) {
    switch (family) {
    case 0:
        return "NBX";
    case 1:
        return "LCM";
    case 2:
        return "XPLC";
    case 3:
        return "DVX";
    case 4:
        return "MTR";
    case 6:
        return "ZT";
    case 7:
        return "FBS";
    case 8:
        return "FBSC";
    default:
        return "?";
    }
}

// What the command line asks for.
struct Arguments {
    // Optional, so that an option left out can be told apart from one given; loadPlant relies on
    // this for seed.
    std::optional<std::string> plantFile, saveFile;
    std::optional<std::string> spreadFirst; // --spread: every module on its own address
    std::optional<unsigned long long> generate, seed;
    nlisim::Options options;
};

// Parses argv; bad arguments end the process with status 2, --help with 0.
Arguments parseArguments(int argc, char** argv) {
    Arguments a;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Consumes the next argument and advances i, so the loop does not see it as an option.
        // When arg is the last argument, usage ends the process.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) usage(arg + " needs a value");
            return argv[++i];
        };
        // Options given twice keep their last value.
        unsigned long long n = 0;
        if (arg == "--plant")
            a.plantFile = value();
        else if (arg == "--generate") {
            if (!parseNumber(value(), 100000, n)) usage("--generate needs a count 0..100000");
            a.generate = n;
        } else if (arg == "--spread") {
            // FIRST is optional: the next argument is it unless it is another option.
            a.spreadFirst = nlisim::kSpreadFirst;
            if (i + 1 < argc && argv[i + 1][0] != '-') a.spreadFirst = argv[++i];
            std::string why;
            // Checked here so that a bad address ends with status 2 and the help text, rather than
            // failing later in Plant::spread.
            if (!nlisim::parseModuleAddress(*a.spreadFirst, &why)) usage("--spread: " + why);
        } else if (arg == "--seed") {
            if (!parseNumber(value(), ~0ULL, n)) usage("--seed needs an unsigned number");
            a.seed = n;
        } else if (arg == "--bind")
            a.options.bindAddress = value();
        else if (arg == "--port") {
            if (!parseNumber(value(), 65535, n)) usage("--port needs a port 0..65535");
            // The cast cannot truncate, since parseNumber capped the value at 65535.
            a.options.broadcastPort = static_cast<uint16_t>(n);
        } else if (arg == "--serial") {
            // Only the 1000000 cap is checked here, not the plant's module count.
            if (!parseNumber(value(), 1000000, n)) usage("--serial needs a module index");
            a.options.serial = true;
            a.options.serialModule = static_cast<size_t>(n);
        } else if (arg == "--save")
            a.saveFile = value();
        else if (arg == "--pcap")
            a.options.pcapFile = value();
        else if (arg == "--verbose")
            a.options.verbose = true;
        else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (arg == "--version") {
            std::printf("tessan3-sim %s\n", TESSAN_VERSION);
            std::exit(0);
        } else
            usage("unknown argument \"" + arg + "\"");
    }
    // Checked after the loop, so the order of the two options does not matter.
    if (a.plantFile && a.generate) usage("--plant and --generate exclude each other");
    return a;
}

// The plant the arguments name; a plant that cannot be loaded ends the process with status 1.
nlisim::Plant loadPlant(const Arguments& a) {
    nlisim::Plant plant;
    try {
        if (a.plantFile)
            plant = nlisim::Plant::fromFile(*a.plantFile);
        else if (a.generate)
            plant = nlisim::Plant::generate(*a.generate, a.seed.value_or(1));
        else
            plant = nlisim::Plant::demo();
        // Spreading comes after loading, whichever source was used, and a refused spread ends with
        // status 1 like a load failure.
        if (a.spreadFirst) plant.spread(*a.spreadFirst);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tessan3-sim: %s\n", e.what());
        std::exit(1);
    }
    // Overrides the seed read from a plant file. For a generated plant the same value was already
    // passed to generate.
    if (a.seed) plant.seed = *a.seed;
    return plant;
}

// SIGINT and SIGTERM, taken by sigwait in waitForSignal; blocked before the simulator's thread
// starts so that it inherits the mask and never receives them. A script that starts us in the
// background hands us SIGINT ignored; we still want it, and a closed output pipe must not end
// us before the plant is saved.
sigset_t blockStopSignals() {
    // Restoring the default action matters because a blocked signal whose action is to ignore it
    // may be discarded rather than left pending for sigwait.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Blocking happens in main before the Simulator is built and started.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

// Prints one line per module, for example `module 3 <mac> <endpoint> MTR "name"`, with " (no IP
// address)" appended when ipNotSet is set.
void printModule(const nlisim::Simulator& sim, const nlisim::Module& m, size_t i) {
    std::printf("module %zu %s %s %s \"%s\"%s\n", i, nlisim::macToString(m.mac).c_str(),
                sim.moduleEndpoint(i).text().c_str(), familyName(m.family), m.name.c_str(),
                m.ipNotSet ? " (no IP address)" : "");
}

// The endpoints, then lines a shell can evaluate.
void printEndpoints(nlisim::Simulator& sim, const nlisim::Options& options) {
    size_t count = sim.moduleCount();
    std::printf("tessan3-sim: %zu module%s\n", count, count == 1 ? "" : "s");
    std::printf("broadcast %s\n", sim.broadcastEndpoint().text().c_str());
    // Above 20 modules the list is cut to its first 10 and last 5 lines.
    sim.withPlant([&](nlisim::Plant& p) {
        for (size_t i = 0; i < count; ++i) {
            // With 25 modules, indices 0 to 9 print, then "... 10 more modules ...". i becomes 19,
            // and the loop's ++i resumes at 20, so the last 5 modules print.
            if (count > 20 && i == 10) {
                std::printf("... %zu more modules ...\n", count - 15);
                i = count - 6;
                continue;
            }
            printModule(sim, p.modules[i], i);
        }
        return 0;
    });
    if (options.serial)
        std::printf("serial %s (module %zu)\n", sim.serialPath().c_str(), options.serialModule);
    std::printf("export NLI_BROADCAST_ADDRESS=%s\n", sim.broadcastEndpoint().text().c_str());
    if (options.serial) std::printf("export NLI_COM1=%s\n", sim.serialPath().c_str());
    std::fflush(stdout);
}

// sigwait returns an error number rather than setting errno. It is retried until it yields one of
// the set's signals, which can only be SIGINT or SIGTERM.
int waitForSignal(const sigset_t& signals) {
    int received = 0;
    while (sigwait(&signals, &received) != 0) {
    }
    return received;
}

// With --save: writes the plant with the session's changes; false when that failed.
bool savePlant(const nlisim::Simulator& sim, const std::optional<std::string>& saveFile) {
    // With no --save there is nothing to write, which counts as success.
    if (!saveFile) return true;
    try {
        sim.savePlant(*saveFile);
        std::fprintf(stderr, "tessan3-sim: plant saved to %s\n", saveFile->c_str());
        return true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tessan3-sim: %s\n", e.what());
        return false;
    }
}

} // namespace

// The order matters: arguments are parsed, the plant is loaded, stop signals are blocked before
// the simulator's thread exists, then the simulator starts, endpoints print, the program waits,
// stops and saves.
int main(int argc, char** argv) {
    const Arguments args = parseArguments(argc, argv);
    nlisim::Plant plant = loadPlant(args);
    const sigset_t signals = blockStopSignals();
    nlisim::Simulator sim(std::move(plant), args.options);
    try {
        sim.start();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tessan3-sim: %s\n", e.what());
        // A start failure ends with status 1 and saves nothing.
        return 1;
    }
    printEndpoints(sim, args.options);
    const int received = waitForSignal(signals);
    // Stopping before saving means the saved plant holds every change made during the session.
    sim.stop();
    std::fprintf(stderr, "tessan3-sim: stopped by %s\n", received == SIGINT ? "SIGINT" : "SIGTERM");
    // The exit status is 1 when the save fails, even after a clean stop.
    return savePlant(sim, args.saveFile) ? 0 : 1;
}
