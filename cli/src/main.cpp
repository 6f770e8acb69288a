// tessan3-cli: scan, list, export and inspect modules from a terminal, through the same core as
// the desktop window. See kUsage.
#include "live_update_command.h"
#include "module_list.h"
#include "terminal_host.h"
#include "update_commands.h"

#include "app/base_def.h"
#include "app/export_file.h"
#include "app/net_db.h"
#include "app/profile.h"
#include "app/report_error.h"

#include "nli.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1; // the module operation failed
constexpr int kExitUsage = 2;  // the command line is wrong

const char* const kUsage = R"(Usage: tessan3-cli [options] COMMAND [command options]

Commands:
  scan [--format table|csv|json]    list the modules found, sorted by module type
  export FILE                       write the module list as the export file (CSV, scan order)
  info MODULE                       versions, switch setting, revisions, Ethernet counters,
                                    identity and addresses of one module
  base-contents MODULE [-o FILE]    the I/O map of a base controller
  live-update [--server URL]        fetch the newest images from the download server into
                                    the image store
  update-firmware MODULE [FILE]     write a firmware image into a module (default: the
                                    image store's newest); --all-outdated [--jobs N]: every
                                    module whose F flag is set
  update-booter MODULE [FILE]       the same for the boot loader (the B flag)
  audit                             what is outdated or in conflict, one line per module

MODULE is an Ethernet address (00:E0:62:11:22:33, 00-E0-62-11-22-33 or 00E062112233), an IP
address or a module ID.

Options (they override the link and images settings for this run):
  --broadcast A.B.C.D[:PORT]  where discovery broadcasts go (default 255.255.255.255:28784, or
                              NLI_BROADCAST_ADDRESS)
  --protocol udp|ipx|serial   the link (default udp)
  --com N                     serial port 1 to 8 (default 1); NLI_COMn maps it to a device
  --images DIR                the images root for the F and B flags
  --yes, --no                 the answer to every question (default: ask on a terminal,
                              otherwise no)
  -h, --help                  this help; COMMAND --help shows the command's

Exit status: 0 done, 1 the module operation failed, 2 bad usage.
)";

const std::map<std::string, std::string> kCommandUsage = {
    {"scan", "Usage: tessan3-cli [options] scan [--format table|csv|json]\n\n"
             "Lists the modules found: Ethernet address, F (newer firmware stored), B (newer boot\n"
             "loader stored), C (conflict), module type, IP address, ID, name and description,\n"
             "sorted by module type. table is aligned for a terminal, csv has a header line,\n"
             "json is an array of objects with every field. Progress goes to standard error\n"
             "when that is a terminal.\n"},
    {"export", "Usage: tessan3-cli [options] export FILE\n\n"
               "Writes the module list in scan order, one line per module, CR LF, no header and\n"
               "no quoting: Ethernet address, module type, IP address, ID, name, description.\n"},
    {"info", "Usage: tessan3-cli [options] info MODULE\n\n"
             "Shows one module: identity, addresses, versions, switch setting, hardware\n"
             "revisions and the six Ethernet counters.\n"},
    {"base-contents",
     "Usage: tessan3-cli [options] base-contents MODULE [-o FILE]\n\n"
     "Writes the I/O map of a base controller (one paragraph per I/O module, CR LF line ends,\n"
     "Modbus 584/984 addresses for second-generation controllers) to standard output or FILE.\n"},
    {"live-update", cli::kLiveUpdateUsage},
    {"update-firmware", cli::kUpdateFirmwareUsage},
    {"update-booter", cli::kUpdateBooterUsage},
    {"audit", cli::kAuditUsage},
};

struct Options {
    std::optional<std::string> broadcast;
    std::optional<uint16_t> protocol;
    std::optional<int> com;
    std::optional<std::string> images;
    std::optional<bool> answer;
    bool help = false;
    std::string command;
    std::vector<std::string> arguments; // the command's own, in order
};

int usageError(const std::string& message) {
    std::fprintf(stderr, "tessan3-cli: %s\nTry 'tessan3-cli --help'.\n", message.c_str());
    return kExitUsage;
}

// Global options may come before or after the command.
std::optional<int> parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](const char* name) -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            (void)name;
            return std::string(argv[++i]);
        };
        if (a == "-h" || a == "--help") {
            o.help = true;
        } else if (a == "--yes" || a == "--no") {
            o.answer = a == "--yes";
        } else if (a == "--broadcast") {
            if (!(o.broadcast = value("--broadcast")))
                return usageError("--broadcast needs A.B.C.D[:PORT]");
            if (app::Failed(NLISetBroadcastAddress(o.broadcast->c_str())))
                return usageError("--broadcast: \"" + *o.broadcast +
                                  "\" is not an address (A.B.C.D or A.B.C.D:PORT)");
            NLISetBroadcastAddress(nullptr);
        } else if (a == "--protocol") {
            auto v = value("--protocol");
            if (!v) return usageError("--protocol needs udp, ipx or serial");
            if (*v == "udp")
                o.protocol = PROTOCOL_UDPIP;
            else if (*v == "ipx")
                o.protocol = PROTOCOL_IPX;
            else if (*v == "serial")
                o.protocol = PROTOCOL_SERIAL;
            else
                return usageError("--protocol: \"" + *v + "\" is not udp, ipx or serial");
        } else if (a == "--com") {
            auto v = value("--com");
            if (!v || v->size() != 1 || (*v)[0] < '1' || (*v)[0] > '8')
                return usageError("--com needs a port number from 1 to 8");
            o.com = (*v)[0] - '0';
        } else if (a == "--images") {
            if (!(o.images = value("--images")) || o.images->empty())
                return usageError("--images needs a folder");
        } else if (o.command.empty() && !a.empty() && a[0] != '-') {
            o.command = a;
        } else if (!o.command.empty()) {
            o.arguments.push_back(a);
        } else {
            return usageError("unknown option " + a);
        }
    }
    return std::nullopt;
}

void fillProfile(const Options& o, app::MemoryProfile& profile) {
    using namespace app;
    if (o.protocol) {
        const bool serial = *o.protocol == PROTOCOL_SERIAL;
        profile.WriteInt(kSettingsSection, kTransportValue,
                         serial ? TRANSPORT_SERIAL : TRANSPORT_WINSOCK);
        profile.WriteInt(kSettingsSection, kProtocolValue, *o.protocol);
    }
    if (o.com) profile.WriteInt(kSettingsSection, kCommPortValue, *o.com);
    if (o.broadcast) profile.WriteString(kSettingsSection, kBroadcastValue, *o.broadcast);
    if (o.images) profile.WriteString(kSettingsSection, kImagesFolderValue, *o.images);
}

// The command's own arguments: positional ones in order, and the flags it knows with a value.
struct CommandArguments {
    std::vector<std::string> positional;
    std::map<std::string, std::string> flags;
};

// A command that reads its own arguments (checked here, before the scan) gets them all as
// positional ones.
constexpr size_t kOwnArguments = SIZE_MAX;

std::optional<int> splitArguments(const Options& o, const std::vector<std::string>& flagNames,
                                  size_t positionalCount, CommandArguments& out) {
    if (positionalCount == kOwnArguments) {
        if (auto error = cli::UpdateArgumentsError(o.command, o.arguments))
            return usageError(*error);
        out.positional = o.arguments;
        return std::nullopt;
    }
    for (size_t i = 0; i < o.arguments.size(); ++i) {
        const std::string& a = o.arguments[i];
        if (std::find(flagNames.begin(), flagNames.end(), a) != flagNames.end()) {
            if (i + 1 >= o.arguments.size())
                return usageError(o.command + ": " + a + " needs a value");
            out.flags[a] = o.arguments[++i];
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            return usageError(o.command + ": unknown option " + a);
        } else {
            out.positional.push_back(a);
        }
    }
    if (out.positional.size() != positionalCount)
        return usageError(o.command + ": expected " +
                          (positionalCount == 0 ? std::string("no arguments")
                                                : std::to_string(positionalCount) + " argument"));
    return std::nullopt;
}

bool writeOutput(const std::string& path, const std::string& bytes) {
    if (path.empty() || path == "-") {
        return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() &&
               std::fflush(stdout) == 0;
    }
    return app::WriteFileBytes(path, bytes);
}

int scanCommand(app::CNetDB& db, const CommandArguments& args) {
    const std::string format = args.flags.count("--format") ? args.flags.at("--format") : "table";
    const cli::Devices sorted = cli::SortedByModuleType(db.devices());
    const std::string text = format == "table" ? cli::TableText(sorted)
                             : format == "csv" ? cli::CsvText(sorted)
                                               : cli::JsonText(sorted);
    return writeOutput("", text) ? kExitDone : kExitFailed;
}

int exportCommand(app::CNetDB& db, const CommandArguments& args) {
    if (!app::WriteFileBytes(args.positional[0], app::ExportText(db.devices()))) {
        db.host().MessageBox("Error opening export file!", "Sorry...", app::Buttons::Ok,
                             app::Icon::Exclamation);
        return kExitFailed;
    }
    return kExitDone;
}

const app::CNetDevice* findModule(app::CNetDB& db, const std::string& text) {
    std::string error;
    const app::CNetDevice* d = cli::FindModule(db.devices(), text, error);
    if (!d) std::fprintf(stderr, "tessan3-cli: %s\n", error.c_str());
    return d;
}

int infoCommand(app::CNetDB& db, const CommandArguments& args) {
    const app::CNetDevice* d = findModule(db, args.positional[0]);
    if (!d) return kExitFailed;
    if (!d->opened || d->family() == app::family::kUnread)
        std::fprintf(stderr,
                     "tessan3-cli: %s did not answer every request; what it did not "
                     "tell is shown with its defaults\n",
                     cli::MacText(*d).c_str());
    return writeOutput("", cli::InfoText(*d)) ? kExitDone : kExitFailed;
}

int baseContentsCommand(app::CNetDB& db, const CommandArguments& args) {
    app::CNetDevice* d = const_cast<app::CNetDevice*>(findModule(db, args.positional[0]));
    if (!d) return kExitFailed;
    if (d->family() != app::family::kNBX) {
        std::fprintf(stderr, "tessan3-cli: %s is a %s, not a base controller\n",
                     cli::MacText(*d).c_str(), d->modelName.c_str());
        return kExitFailed;
    }
    std::array<app::BaseContentsEntry, app::kMaxBaseContents> entries;
    const int count = d->ReadBaseContents(entries);
    if (count < 0) {
        std::fprintf(stderr, "tessan3-cli: the base definition of %s could not be read\n",
                     cli::MacText(*d).c_str());
        return kExitFailed;
    }
    const std::string text = app::IoMapText(std::span(entries.data(), static_cast<size_t>(count)),
                                            d->platform(), d->secondGeneration());
    const std::string out = args.flags.count("-o") ? args.flags.at("-o") : "";
    if (!writeOutput(out, text)) {
        std::fprintf(stderr, "tessan3-cli: cannot write %s: %s\n", out.c_str(),
                     std::strerror(errno));
        return kExitFailed;
    }
    return kExitDone;
}

int liveUpdateCommand(app::CNetDB& db, const CommandArguments& args) {
    const auto server = args.flags.find("--server");
    return cli::LiveUpdateCommand(db.host(), db.profile(),
                                  server == args.flags.end() ? std::nullopt
                                                             : std::optional(server->second));
}

int updateFirmwareCommand(app::CNetDB& db, const CommandArguments& args) {
    return cli::UpdateFirmwareCommand(db, args.positional);
}

int updateBooterCommand(app::CNetDB& db, const CommandArguments& args) {
    return cli::UpdateBooterCommand(db, args.positional);
}

int auditCommand(app::CNetDB& db, const CommandArguments&) {
    return cli::AuditCommand(db);
}

struct CommandSpec {
    std::vector<std::string> flags;
    size_t positional;
    int (*run)(app::CNetDB&, const CommandArguments&);
    bool scans = true; // false: the command needs no modules, so no link is opened
};

const std::map<std::string, CommandSpec> kCommands = {
    {"scan", {{"--format"}, 0, scanCommand}},
    {"export", {{}, 1, exportCommand}},
    {"info", {{}, 1, infoCommand}},
    {"base-contents", {{"-o", "--output"}, 1, baseContentsCommand}},
    {"live-update", {{"--server"}, 0, liveUpdateCommand, false}},
    {"update-firmware", {{}, kOwnArguments, updateFirmwareCommand}},
    {"update-booter", {{}, kOwnArguments, updateBooterCommand}},
    {"audit", {{}, 0, auditCommand}},
};

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (auto rc = parse(argc, argv, options)) return *rc;
    if (options.command.empty()) {
        if (options.help) {
            std::fputs(kUsage, stdout);
            return kExitDone;
        }
        return usageError("no command given");
    }
    auto entry = kCommands.find(options.command);
    if (entry == kCommands.end()) return usageError("unknown command \"" + options.command + "\"");
    if (options.help) {
        std::fputs(kCommandUsage.at(options.command).c_str(), stdout);
        return kExitDone;
    }
    CommandArguments args;
    if (auto rc = splitArguments(options, entry->second.flags, entry->second.positional, args))
        return *rc;
    if (args.flags.count("--output")) args.flags["-o"] = args.flags["--output"];
    if (auto f = args.flags.find("--format");
        f != args.flags.end() && f->second != "table" && f->second != "csv" && f->second != "json")
        return usageError("scan: --format \"" + f->second + "\" is not table, csv or json");

    app::MemoryProfile profile;
    fillProfile(options, profile);
    cli::TerminalHost host(options.answer);
    app::CNetDB db(host, profile);
    if (entry->second.scans && !db.Initialize()) return kExitFailed;
    host.FinishProgress();
    return entry->second.run(db, args);
}
