// tessan3-flash: downloads a firmware image file into one module found by discovery, as the
// application's update commands do, and reports the result.
#include "tessan_version.h"

#include "firmware/download.h"
#include "firmware/results.h"
#include "firmware/trace.h"

#include "nliwire/ethernet_address.h"

#include <nli.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kExitFailure = 1; // the module was not found or the download failed
constexpr int kExitUsage = 2;   // the command line is wrong

constexpr uint16_t kMaxModules = 500;      // room the application's scan gives a discovery
constexpr uint16_t kDeviceTimeoutMs = 100; // how the application opens a network module
constexpr uint16_t kDeviceRetries = 3;
// The bar strings in progress hold exactly 40 characters each, so a wider bar also needs longer
// strings.
constexpr int kBarWidth = 40;

const char* const kUsage =
    R"(Usage: tessan3-flash [--broadcast a.b.c.d[:port]] [--trace] ETHERNET-ADDRESS FILE

Downloads the firmware or boot-loader image FILE (.bin) into the module with the Ethernet
address ETHERNET-ADDRESS (00:E0:62:11:22:33, or "00 E0 62 11 22 33" as the module list shows
it), found by a discovery over UDP/IP.

  --broadcast ADDR   send the discovery and the requests to ADDR (a.b.c.d or a.b.c.d:port)
                     instead of 255.255.255.255:28784 (also NLI_BROADCAST_ADDRESS)
  --trace            print the download's diagnostic trace on standard output
  -h, --help         show this text
  --version          show the program's version

Progress goes to standard error; the result and its text to standard output.
Exit status: 0 the image was written and confirmed, 1 the module was not found or the
download failed, 2 wrong usage.
)";

// The progress line: a bar updated in place on a terminal, one line per phase otherwise.
class ProgressLine : public firmware::DownloadObserver {
  public:
    // Decided once, at construction, by whether standard error is a terminal.
    ProgressLine() : terminal_(isatty(STDERR_FILENO) == 1) {}
    ~ProgressLine() override { finish(); }

    void progress(firmware::DownloadPhase phase, uint32_t done, uint32_t total) override {
        // Writing and verifying alternate chunk by chunk: one bar, one line each.
        bool bytes = phase == firmware::DownloadPhase::Writing ||
                     phase == firmware::DownloadPhase::Verifying;
        if (!terminal_) {
            // Only the first six phases can print; an index beyond printed_ prints nothing.
            size_t k = static_cast<size_t>(phase);
            if (k < std::size(printed_) && !printed_[k]) {
                printed_[k] = true;
                std::fprintf(stderr, "%s...\n", firmware::DownloadPhaseName(phase));
            }
            return;
        }
        // The 64-bit multiply keeps done * 100 from overflowing: done 3000 of 12000 gives 25.
        // Other phases, or a zero total, give -1 and draw no bar.
        int percent = bytes && total > 0 ? static_cast<int>(100ull * done / total) : -1;
        const char* label = bytes ? "writing and verifying" : firmware::DownloadPhaseName(phase);
        // Nothing is redrawn while the label pointer and the percentage are unchanged.
        if (label == label_ && percent == percent_) return;
        if (percent >= 0) {
            // 25 percent fills 25 * 40 / 100 = 10 '#' and leaves 30 '.'.
            int filled = percent * kBarWidth / 100;
            std::fprintf(stderr, "\r[%.*s%.*s] %3d%% %-26s", filled,
                         "########################################", kBarWidth - filled,
                         "........................................", percent, label);
        } else {
            // The blank field is kBarWidth + 7 wide, the width of "[", 40 bar characters, "]", a
            // space and "100%", so the label stays in the same column.
            std::fprintf(stderr, "\r%-*s %-26s", kBarWidth + 7, "", label);
        }
        std::fflush(stderr);
        // Marks an unfinished line so finish ends it with a line break.
        open_ = true;
        label_ = label;
        percent_ = percent;
    }

    // Called by the destructor; it writes a line break only after a bar has been drawn.
    void finish() {
        if (open_) std::fputc('\n', stderr);
        open_ = false;
    }

  private:
    bool terminal_;
    bool open_ = false;
    bool printed_[6] = {};
    const char* label_ = nullptr;
    int percent_ = -1;
};

// Error text and usage go to standard error, unlike --help, which prints the usage on standard
// output.
int usage(const char* message) {
    if (message) std::fprintf(stderr, "tessan3-flash: %s\n", message);
    std::fputs(kUsage, stderr);
    return kExitUsage;
}

// Everything opened, closed again whatever happens.
struct Session {
    bool library = false;
    NLITransport transport{};
    bool transportOpen = false;
    NLIDevice device{};
    bool deviceOpen = false;
    ~Session() {
        if (deviceOpen) NLICloseDevice(&device);
        if (transportOpen) NLICloseTransport(&transport);
        if (library) NLIClose();
    }
};

int failure(const char* what, int32_t rc) {
    std::fprintf(stderr, "tessan3-flash: %s: %d (0x%X) %s\n", what, static_cast<int>(rc),
                 static_cast<unsigned>(rc), ResultCodeName(rc));
    return kExitFailure;
}

} // namespace

int main(int argc, char** argv) {
    std::string broadcast;
    bool trace = false;
    std::vector<std::string> operands;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--version") {
            std::printf("tessan3-flash %s\n", TESSAN_VERSION);
            return 0;
        } else if (a == "--trace") {
            trace = true;
        } else if (a == "--broadcast" || a.rfind("--broadcast=", 0) == 0) {
            if (a == "--broadcast") {
                if (++i >= argc) return usage("--broadcast needs an address");
                broadcast = argv[i];
            } else {
                broadcast = a.substr(std::strlen("--broadcast="));
            }
        } else if (a == "--") {
            for (++i; i < argc; ++i)
                operands.push_back(argv[i]);
        } else if (a.size() > 1 && a[0] == '-') {
            return usage(("unknown option " + a).c_str());
        } else {
            operands.push_back(a);
        }
    }
    if (operands.size() != 2) return usage("expected ETHERNET-ADDRESS and FILE");
    const std::optional<nli::EthernetAddress> wanted = nli::ParseEthernetAddress(operands[0]);
    if (!wanted) return usage(("not an Ethernet address: " + operands[0]).c_str());
    const std::string& path = operands[1];

    Session s;
    int32_t rc = NLIOpen(NLI_INTERFACE_VERSION);
    if (firmware::Failed(rc)) return failure("the library cannot be opened", rc);
    s.library = true;
    // Set after the library is open and before the transport is opened; a rejected address is
    // reported as wrong usage.
    if (!broadcast.empty() && firmware::Failed(NLISetBroadcastAddress(broadcast.c_str())))
        return usage(("not a broadcast address: " + broadcast).c_str());
    s.transport.kind = TRANSPORT_WINSOCK;
    s.transport.protocol = PROTOCOL_UDPIP;
    rc = NLIOpenTransport(&s.transport, NLI_INTERFACE_VERSION, nullptr);
    if (firmware::Failed(rc)) return failure("the UDP/IP transport cannot be opened", rc);
    s.transportOpen = true;

    std::vector<NLIDevice> found(kMaxModules);
    uint16_t count = kMaxModules;
    rc = NLIQueryDevices(&s.transport, found.data(), &count, NLI_INTERFACE_VERSION);
    // A too-small buffer is tolerated and the modules that did fit are searched.
    if (firmware::Failed(rc) && rc != NLIE_BUFFER_TOO_SMALL) return failure("discovery failed", rc);
    const NLIDevice* match = nullptr;
    for (uint16_t k = 0; k < count && k < kMaxModules; ++k)
        if (std::memcmp(found[k].ethernetAddress, wanted->data(), wanted->size()) == 0)
            match = &found[k];
    if (!match) {
        std::fprintf(stderr, "tessan3-flash: no module %s answered the discovery (%u found)\n",
                     nli::EthernetAddressText(*wanted).c_str(), static_cast<unsigned>(count));
        return kExitFailure;
    }
    s.device = *match;
    rc = NLIOpenDevice(&s.transport, &s.device, NLI_INTERFACE_VERSION, kDeviceTimeoutMs,
                       kDeviceRetries, 1);
    s.deviceOpen = true; // closed again even after a failed open
    if (firmware::Failed(rc)) return failure("the module cannot be opened", rc);

    // Trace is enabled only after the module is open, so failures before the download are not
    // traced.
    if (trace) firmware::SetFirmwareTrace(true);
    int32_t result;
    {
        // The scope ends the progress line on standard error before the result is printed.
        ProgressLine progress;
        result = firmware::DownloadBinFile(&s.device, path, &progress);
    }
    // Trace lines begin rather than end with a line break, so this ends the last one.
    if (trace) std::fputc('\n', stdout);
    std::printf("%s: result %d (0x%X) %s\n", nli::EthernetAddressText(*wanted).c_str(),
                static_cast<int>(result), static_cast<unsigned>(result), ResultCodeName(result));
    return firmware::Failed(result) ? kExitFailure : 0;
}
