/*
 * Turns the command line into an Options struct, lays those options over the settings profile, and
 * turns them back into arguments for child processes. ParseOptions walks argv once. Each word is
 * tried as a flag, then as a value option through a table that holds the name, the message for a
 * missing value and a taker, and only then as the command or one of its arguments. Global options
 * are therefore recognized anywhere, even after the command. ReadProfile needs the parsed Options:
 * it reads the settings file unless --no-settings was given, then writes over it only the options
 * that were given.
 */
#include "options.h"

#include "exit_status.h"

#include "app/journal.h"
#include "app/link_choices.h"
#include "app/profile_file.h"

#include "nli.h"

#include <cstdio>

namespace cli {

const char* const kOptionsUsage =
    R"(Settings: the window's settings file (~/.config/Veltrac Engineering/Tessan 3.conf, or the
file TESSAN3_SETTINGS names) gives the link, the broadcast destination, the COM port devices,
the images folder and the live-update server; the options override them for this run.

Options:
  --broadcast A.B.C.D[:PORT]  where discovery broadcasts go (default: the settings, else
                              NLI_BROADCAST_ADDRESS, else 255.255.255.255:28784); repeat it,
                              or separate by commas, for several networks
  --search RANGE              also ask each address of RANGE, so that modules behind routers
                              are found and reached at their own address: A.B.C.D,
                              A.B.C.D-A.B.C.E, A.B.C.D-E or A.B.C.D/NN (a /16 at most);
                              repeatable (default: the settings)
  --protocol udp|ipx|serial   the link (default: the settings, else udp)
  --com N                     serial port 1 to 8 (default: the settings, else 1); the settings
                              or NLI_COMn map it to a device
  --images DIR                the images root for the F and B flags
  --journal FILE              where every write to a module is journalled (default: the
                              settings, else $XDG_STATE_HOME/tessan3/journal.jsonl, else
                              ~/.local/state/tessan3/journal.jsonl)
  --no-settings               leave the window's settings aside for this run
  --yes, --no                 the answer to every question (default: ask on a terminal,
                              otherwise no)
  -h, --help                  this help; COMMAND --help shows the command's
  --version                   the program's version
)";

namespace {

// Maps each --protocol word to its code; ParseOptions looks it up by word and InheritedArguments
// by code, so the two stay in step.
struct ProtocolName {
    const char* name;
    uint16_t code;
};
constexpr ProtocolName kProtocols[] = {
    {"udp", PROTOCOL_UDPIP}, {"ipx", PROTOCOL_IPX}, {"serial", PROTOCOL_SERIAL}};

// Each takes an option's value into options, or says what is wrong with it.
using Error = std::optional<std::string>;

// A repeated option adds to the list it gives.
void addToList(std::optional<std::string>& list, const std::string& value) {
    list = list ? *list + "," + value : value;
}

// The value alone is checked first, so a malformed address gets the address message; the joined
// list is checked next, and a failure there is reported as too many destinations. The list is a
// copy, so options stay unchanged on either error.
Error takeBroadcast(const std::string& value, Options& options) {
    if (value.empty() || !app::IsBroadcastDestination(value))
        return "--broadcast: \"" + value + "\" is not an address (A.B.C.D or A.B.C.D:PORT)";
    std::optional<std::string> list = options.broadcast;
    addToList(list, value);
    if (!app::IsBroadcastDestination(*list))
        return "--broadcast: at most " + std::to_string(NLI_MAX_BROADCASTS) + " destinations";
    options.broadcast = list;
    return std::nullopt;
}

// The whole joined list goes to SearchRangesProblem, so any limit it enforces applies across
// repeated --search options, not per value.
Error takeSearch(const std::string& value, Options& options) {
    std::optional<std::string> list = options.search;
    addToList(list, value);
    if (value.empty()) return "--search needs an address range";
    if (auto problem = app::SearchRangesProblem(*list)) return "--search: " + *problem;
    options.search = list;
    return std::nullopt;
}

Error takeProtocol(const std::string& value, Options& options) {
    for (const ProtocolName& p : kProtocols)
        if (value == p.name) {
            options.protocol = p.code;
            return std::nullopt;
        }
    return "--protocol: \"" + value + "\" is not udp, ipx or serial";
}

// Exactly one digit from 1 to 8 is accepted; "0", "9" and "10" are all rejected.
Error takeCom(const std::string& value, Options& options) {
    if (value.size() != 1 || value[0] < '1' || value[0] > '8')
        return "--com needs a port number from 1 to 8";
    options.com = value[0] - '0';
    return std::nullopt;
}

// Any text is accepted and each repeat adds one entry.
Error takeFound(const std::string& value, Options& options) {
    options.found.push_back(value);
    return std::nullopt;
}

Error takeImages(const std::string& value, Options& options) {
    if (value.empty()) return "--images needs a folder";
    options.images = value;
    return std::nullopt;
}

Error takeJournal(const std::string& value, Options& options) {
    if (value.empty()) return "--journal needs a file";
    options.journal = value;
    return std::nullopt;
}

// missing is used when the option is the last word; take validates a value that is present.
struct ValueOption {
    const char* name;
    const char* missing; // the message when no value follows
    Error (*take)(const std::string& value, Options& options);
};
constexpr ValueOption kValueOptions[] = {
    {"--broadcast", "--broadcast needs A.B.C.D[:PORT]", takeBroadcast},
    {"--search", "--search needs an address range", takeSearch},
    {"--protocol", "--protocol needs udp, ipx or serial", takeProtocol},
    {"--com", "--com needs a port number from 1 to 8", takeCom},
    {"--images", "--images needs a folder", takeImages},
    {"--found", "--found needs a module", takeFound},
    {"--journal", "--journal needs a file", takeJournal},
};

const ValueOption* valueOption(const std::string& word) {
    for (const ValueOption& option : kValueOptions)
        if (word == option.name) return &option;
    return nullptr;
}

// An option without a value; false when the word is none.
bool takeFlag(const std::string& word, Options& options) {
    if (word == "-h" || word == "--help")
        options.help = true;
    else if (word == "--version")
        options.version = true;
    else if (word == "--yes" || word == "--no")
        options.answer = word == "--yes";
    else if (word == "--no-settings")
        options.noSettings = true;
    else
        return false;
    return true;
}

// The first word that is no option names the command; every word after it that is no global
// option is the command's own. False for an unknown option before the command.
bool takeCommandWord(const std::string& word, Options& options) {
    // Before the command, a word that is empty or starts with '-' is rejected as an unknown
    // option; after it, any word that is not a global option goes to the command, even one
    // starting with '-'.
    if (options.command.empty() && !word.empty() && word[0] != '-')
        options.command = word;
    else if (!options.command.empty())
        options.arguments.push_back(word);
    else
        return false;
    return true;
}

// Only the options that were given are written, so the other settings keep the file's values. A
// protocol also sets the transport: serial selects the serial transport, and udp and ipx both
// select the socket transport.
void applyOptions(const Options& o, app::MemoryProfile& profile) {
    using namespace app;
    if (o.protocol) {
        const bool serial = *o.protocol == PROTOCOL_SERIAL;
        profile.WriteInt(kSettingsSection, kTransportValue,
                         serial ? TRANSPORT_SERIAL : TRANSPORT_WINSOCK);
        profile.WriteInt(kSettingsSection, kProtocolValue, *o.protocol);
    }
    if (o.com) profile.WriteInt(kSettingsSection, kCommPortValue, *o.com);
    if (o.broadcast) profile.WriteString(kSettingsSection, kBroadcastValue, *o.broadcast);
    if (o.search) profile.WriteString(kSettingsSection, kSearchValue, *o.search);
    if (o.images) profile.WriteString(kSettingsSection, kImagesFolderValue, *o.images);
    if (o.journal) profile.WriteString(kSettingsSection, kJournalFileValue, *o.journal);
}

} // namespace

// The message and a pointer to the help go to standard error; the caller returns the usage exit
// status.
int UsageError(const std::string& message) {
    std::fprintf(stderr, "tessan3-cli: %s\nTry 'tessan3-cli --help'.\n", message.c_str());
    return kExitUsage;
}

// Starts at 1 to skip the program name. A value option always takes the next word, even one
// starting with '-', so "--images --help" names a folder called --help. Options may be partly
// filled when an error status is returned.
std::optional<int> ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (takeFlag(word, options)) continue;
        if (const ValueOption* option = valueOption(word)) {
            if (i + 1 >= argc) return UsageError(option->missing);
            if (const Error error = option->take(argv[++i], options)) return UsageError(*error);
        } else if (!takeCommandWord(word, options)) {
            return UsageError("unknown option " + word);
        }
    }
    return std::nullopt;
}

// An empty path skips reading, as --no-settings does. An unreadable file only brings a warning,
// and the given options are applied in either case.
void ReadProfile(const Options& options, app::MemoryProfile& profile) {
    const std::string path = options.noSettings ? std::string() : app::ProfileFilePath();
    std::string error;
    if (!path.empty() && !app::ReadProfileFile(path, profile, error))
        std::fprintf(stderr,
                     "tessan3-cli: the settings cannot be read (%s); running without them\n",
                     error.c_str());
    applyOptions(options, profile);
}

// Broadcast and search are passed as one joined list each, and the protocol word is found by its
// code. --yes or --no, --found, the command and its arguments are not carried.
std::vector<std::string> InheritedArguments(const Options& o) {
    std::vector<std::string> args;
    if (o.broadcast) args.insert(args.end(), {"--broadcast", *o.broadcast});
    if (o.search) args.insert(args.end(), {"--search", *o.search});
    for (const ProtocolName& p : kProtocols)
        if (o.protocol == p.code) args.insert(args.end(), {"--protocol", p.name});
    if (o.com) args.insert(args.end(), {"--com", std::to_string(*o.com)});
    if (o.images) args.insert(args.end(), {"--images", *o.images});
    if (o.journal) args.insert(args.end(), {"--journal", *o.journal});
    if (o.noSettings) args.emplace_back("--no-settings");
    return args;
}

} // namespace cli
