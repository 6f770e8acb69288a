/*
 * Holds the table of every tessan3-cli command: its name, help texts, the flags that take a value,
 * the switches, the number of positional words, the handler, an optional argument check, and
 * whether modules are scanned first. FindCommand looks a command up by name. ReadCommandArguments
 * then splits the words after it by that command's entry and runs the check, returning an exit
 * status on bad usage. GeneralUsage builds the general help from the same table, so the listing
 * and the dispatch cannot disagree. Say and FindNamedModule, which every command uses for messages
 * and MODULE lookup, are defined here too.
 */
#include "command_table.h"

#include "assign_command.h"
#include "backup_commands.h"
#include "exit_status.h"
#include "list_commands.h"
#include "live_update_command.h"
#include "module_commands.h"
#include "module_list.h"
#include "text_table.h"
#include "update_commands.h"

#include <algorithm>
#include <cstdio>

namespace cli {

namespace {

// Table order is the order of the help listing, and FindCommand returns the first entry with a
// matching name. positional is an exact count unless morePositional is set, which makes it a
// minimum: set needs at least 2 words and backup any number. Words listed in flags take the next
// word as their value, while switches take none. Entries with ownArguments get every word as
// positional and leave flag parsing to their check. live-update and journal set scans to false,
// and set's usage comes from SetUsage() while this array is initialized.
const CommandSpec kCommands[] = {
    {.name = "scan",
     .synopsis = "scan [--format table|csv|json]",
     .summary = "list the modules found, sorted by module type",
     .usage =
         "Usage: tessan3-cli [options] scan [--format table|csv|json]\n\n"
         "Lists the modules found: Ethernet address, F (newer firmware stored), B (newer boot\n"
         "loader stored), C (conflict), module type, IP address, ID, name and description,\n"
         "sorted by module type. table is aligned for a terminal, csv has a header line,\n"
         "json is an array of objects with every field. Progress goes to standard error\n"
         "when that is a terminal.\n",
     .flags = {"--format"},
     .run = ScanCommand,
     .check = CheckScanArguments},
    {.name = "export",
     .synopsis = "export FILE",
     .summary = "write the module list as the export file (CSV, scan order)",
     .usage = "Usage: tessan3-cli [options] export FILE\n\n"
              "Writes the module list in scan order, one line per module, CR LF, no header and\n"
              "no quoting: Ethernet address, module type, IP address, ID, name, description.\n",
     .positional = 1,
     .run = ExportCommand},
    {.name = "info",
     .synopsis = "info MODULE",
     .summary = "versions, switch setting, revisions, Ethernet counters,\n"
                "identity and addresses of one module",
     .usage = "Usage: tessan3-cli [options] info MODULE\n\n"
              "Shows one module: identity, addresses, versions, switch setting, hardware\n"
              "revisions and the six Ethernet counters.\n",
     .positional = 1,
     .run = InfoCommand},
    {.name = "base-contents",
     .synopsis = "base-contents MODULE [-o FILE]",
     .summary = "the I/O map of a base controller",
     .usage =
         "Usage: tessan3-cli [options] base-contents MODULE [-o FILE]\n\n"
         "Writes the I/O map of a base controller (one paragraph per I/O module, CR LF line ends,\n"
         "Modbus 584/984 addresses for second-generation controllers) to standard output or "
         "FILE.\n",
     .flags = {"-o", "--output"},
     .positional = 1,
     .run = BaseContentsCommand},
    {.name = "live-update",
     .synopsis = "live-update [--server URL]",
     .summary = "fetch the newest images from the download server into\nthe image store",
     .usage =
         "Usage: tessan3-cli [--images DIR] live-update [--server URL]\n\n"
         "Downloads every firmware and boot-loader file that the download server's index lists "
         "and\n"
         "the image store does not have yet. URL is the server's base (default the vendor's,\n"
         "https://www.veltraceng.com; the profile value LiveUpdateServer names another); the "
         "index\n"
         "is URL/download/images/VeltracFirmware.txt. Proxies come from http_proxy, https_proxy "
         "and\n"
         "no_proxy. Logged lines go to standard output; on a terminal the other status lines and\n"
         "each file's progress show on standard error as they happen. Ctrl-C stops after the\n"
         "current file. Exit status 1 when the index could not be read or anything failed.\n",
     .flags = {"--server"},
     .run = LiveUpdateCommand,
     .scans = false},
    {.name = "update-firmware",
     .synopsis = "update-firmware MODULE [FILE]",
     .summary = "write a firmware image into a module (default: the\n"
                "image store's newest); --all-outdated [--jobs N]: every\n"
                "module whose F flag is set",
     .usage =
         "Usage: tessan3-cli [options] update-firmware MODULE [FILE] [--trace]\n"
         "       tessan3-cli [options] update-firmware --all-outdated [--jobs N] [--trace]\n"
         "       ... [--format table|json]\n\n"
         "Writes a new firmware image into a module: FILE, or the image store's newest image for\n"
         "the module. The versions are shown and each question is answered by --yes or --no, or\n"
         "asked when standard input is a terminal. Progress is a bar on a terminal, otherwise one\n"
         "line per phase; --trace also shows the download's diagnostic lines.\n\n"
         "--all-outdated updates every module whose firmware is older than the store's newest\n"
         "image (the F flag), one after another, or up to N at once with --jobs N (each in a\n"
         "process of its own), and ends with a table: module, old version, new version, result.\n"
         "json prints that table, for one module too, as an array of objects: module,\n"
         "moduleType, before, after, result and updated (the image was written); [] when no\n"
         "module is outdated. Exit status 0 when every update was done, 1 otherwise, 2 on bad\n"
         "usage.\n",
     .run = UpdateFirmwareCommand,
     .check = CheckUpdateArguments,
     .ownArguments = true},
    {.name = "update-booter",
     .synopsis = "update-booter MODULE [FILE]",
     .summary = "the same for the boot loader (the B flag)",
     .usage =
         "Usage: tessan3-cli [options] update-booter MODULE [FILE] [--trace]\n"
         "       tessan3-cli [options] update-booter --all-outdated [--jobs N] [--trace]\n\n"
         "Writes a new boot loader into a module: FILE, or the image store's newest boot-loader\n"
         "image for the module; then waits up to 12 s for the module to come back. Questions,\n"
         "progress, --all-outdated (the B flag), --jobs, --format and the exit status as for\n"
         "update-firmware.\n",
     .run = UpdateBooterCommand,
     .check = CheckUpdateArguments,
     .ownArguments = true},
    {.name = "audit",
     .synopsis = "audit [--format text|json]",
     .summary = "what is outdated or in conflict, one line per module",
     .usage =
         "Usage: tessan3-cli [options] audit [--format text|json]\n\n"
         "One line per module: its firmware and boot loader against the image store's newest\n"
         "images, and the module ID or IP address it shares with another module. json is an\n"
         "array of objects: module, moduleType, firmware, firmwareOutdated, firmwareNewest (the\n"
         "store's, or the module's own when the store has none newer), the same for bootLoader,\n"
         "and conflictsWith (Ethernet addresses). Exit status 1 when anything is outdated or in\n"
         "conflict.\n",
     .flags = {"--format"},
     .run = AuditCommand,
     .check = CheckTextOrJson},
    {.name = "get",
     .synopsis = "get MODULE [--format text|json]",
     .summary = "every setting of a module, read fresh",
     .usage = "Usage: tessan3-cli [options] get MODULE [--format text|json]\n\n"
              "Reads every settings record the window can edit and shows its settings, one per\n"
              "line: id, name, description, ip, mask, gateway, dhcp, and with a dotted prefix the\n"
              "serial port (serial.*), protocol settings (protocol.*), e-mail (email.*) and the\n"
              "peer map (peer.N), as the module has them. Texts are shown in UTF-8.\n",
     .flags = {"--format"},
     .positional = 1,
     .run = GetCommand,
     .check = CheckTextOrJson},
    {.name = "set",
     .synopsis = "set MODULE KEY=VALUE... [--dry-run]",
     .summary = "change settings of a module with the window's checks",
     .usage = SetUsage(),
     .flags = {"--format"},
     .switches = {"--dry-run"},
     .positional = 2,
     .morePositional = true,
     .run = SetCommand,
     .check = CheckTextOrJson},
    {.name = "test-cpu",
     .synopsis = "test-cpu MODULE",
     .summary = "test a communication module's access to its PLC",
     .usage = "Usage: tessan3-cli [options] test-cpu MODULE\n\n"
              "Asks a communication module for the PLC CPU beside it and says what it found, or\n"
              "what to check. Exit status 1 when no CPU was found.\n",
     .positional = 1,
     .run = TestCpuCommand},
    {.name = "restore-factory",
     .synopsis = "restore-factory MODULE",
     .summary = "erase a module's settings back to the factory's",
     .usage = "Usage: tessan3-cli [options] restore-factory MODULE\n\n"
              "Erases every user setting of the module and gives it its factory identity, after\n"
              "the window's warning, which --yes or --no answers. Journalled.\n",
     .positional = 1,
     .run = RestoreFactoryCommand},
    {.name = "reset-stats",
     .synopsis = "reset-stats MODULE",
     .summary = "set a module's Ethernet counters back to zero",
     .usage = "Usage: tessan3-cli [options] reset-stats MODULE\n\n"
              "Resets the six Ethernet counters that info shows. Journalled.\n",
     .positional = 1,
     .run = ResetStatsCommand},
    {.name = "base-config",
     .synopsis = "base-config MODULE [set BASE.SLOT=ROW...]",
     .summary = "the analog modules of a 4-series base controller's bases",
     .usage = "Usage: tessan3-cli [options] base-config MODULE\n"
              "       tessan3-cli [options] base-config MODULE set BASE.SLOT=ROW...\n\n"
              "Shows which analog module each slot of a 4-series base controller's four bases\n"
              "holds (intelligent and empty slots as such), or sets analog slots: BASE 0-3, SLOT\n"
              "0-7, ROW the module's number as the list shows it (0 places nothing). The\n"
              "configuration is written after the question, which --yes or --no answers.\n",
     .positional = 1,
     .morePositional = true,
     .run = BaseConfigCommand},
    {.name = "peer-map",
     .synopsis = "peer-map MODULE list|add|delete|clear ...",
     .summary = "the peer-to-peer map of a communication module",
     .usage = "Usage: tessan3-cli [options] peer-map MODULE list\n"
              "       tessan3-cli [options] peer-map MODULE add N lcm MAC IP\n"
              "       tessan3-cli [options] peer-map MODULE add N modbus IP [PORT [UNIT]]\n"
              "       tessan3-cli [options] peer-map MODULE delete N\n"
              "       tessan3-cli [options] peer-map MODULE clear\n\n"
              "Lists or edits the peers an RX/WX instruction reaches by device number N (0 to\n"
              "90): an LCM by its Ethernet and IP address, or a Modbus TCP server (second\n"
              "generation; port 502 and no unit ID unless given). Adding a device number that is\n"
              "in use replaces its entry. The map is written after the question, which --yes or\n"
              "--no answers.\n",
     .positional = 2,
     .morePositional = true,
     .run = PeerMapCommand},
    {.name = "backup",
     .synopsis = "backup MODULE...|--all [-o DIR]",
     .summary = "save every settings record of modules, one JSON file each",
     .usage =
         "Usage: tessan3-cli [options] backup MODULE... [-o DIR] [--keep-same] [--dry-run]\n"
         "                                   [--format text|json]\n"
         "       tessan3-cli [options] backup --all [-o DIR] [--keep-same] [--dry-run]\n"
         "                                   [--format text|json]\n\n"
         "Reads every settings record of each module and writes it to DIR (default: the current\n"
         "folder) as 00E062112233.json, named by the module's Ethernet address: the module's\n"
         "identity and versions, its settings decoded, and every record's bytes as read, which\n"
         "is what a restore writes. A file is written whole or not at all. --keep-same leaves a\n"
         "backup in DIR as it is when it holds the same identity, versions and records (its\n"
         "time stays when that state was saved); --dry-run writes nothing and tells which files\n"
         "would be written. json is an array of objects: module, path, changed (DIR held no\n"
         "backup of that state), written, and error for a module not backed up. Exit status 1\n"
         "when a module could not be read or its file not written.\n",
     .flags = {"-o", "--format"},
     .switches = {"--all", "--keep-same", "--dry-run"},
     .morePositional = true,
     .run = BackupCommand,
     .check = CheckBackupArguments},
    {.name = "diff",
     .synopsis = "diff FILE [--to MODULE]",
     .summary = "what differs between a backup and the module now",
     .usage = "Usage: tessan3-cli [options] diff FILE [--to MODULE]\n\n"
              "Compares a backup with the module it was made of (or MODULE), setting by setting.\n"
              "Exit status 0 when they are equal, 1 when they differ, 2 when they cannot be\n"
              "compared (a file that is no backup, a module not found or of another kind).\n",
     .flags = {"--to"},
     .positional = 1,
     .run = DiffCommand},
    {.name = "restore",
     .synopsis = "restore FILE [--to MODULE] [--dry-run]",
     .summary = "make a module hold what a backup holds, its identity too",
     .usage =
         "Usage: tessan3-cli [options] restore FILE [--to MODULE] [--dry-run]\n"
         "                                    [--format text|json]\n\n"
         "Writes a backup onto the module it was made of, or onto MODULE (a replacement module\n"
         "gets the old one's ID, name and address). Only the records that differ are written,\n"
         "the address last so the module stays reachable; each is read back and compared. A\n"
         "backup of another kind of module is refused before anything is written. The\n"
         "differences are shown and the question is answered by --yes or --no. --dry-run shows\n"
         "them and writes nothing. A failed write stops the restore and the report says which\n"
         "records were written and which were not. json is one object: module, dryRun, changed\n"
         "(the module differed), written, changes ([{key, before, after}], before as the module\n"
         "held it) and records (one line per record written).\n",
     .flags = {"--to", "--format"},
     .switches = {"--dry-run"},
     .positional = 1,
     .run = RestoreCommand,
     .check = CheckTextOrJson},
    {.name = "clone",
     .synopsis = "clone FILE --to MODULE... [--dry-run] [--jobs N]",
     .summary = "write a backup's settings onto other modules, keeping\ntheir ID, name and "
                "address",
     .usage = "Usage: tessan3-cli [options] clone FILE --to MODULE... [--dry-run] [--jobs N]\n\n"
              "Writes what a backup holds onto each MODULE as restore does, but leaves each\n"
              "module's own module ID, name and IP address as they are. --jobs N clones up to N\n"
              "modules at once, each in a process of its own, after one question for all.\n",
     .flags = {"--to", "--jobs"},
     .switches = {"--dry-run"},
     .positional = 1,
     .morePositional = true,
     .run = CloneCommand,
     .check = CheckCloneArguments},
    {.name = "assign",
     .synopsis = "assign FILE.csv [--dry-run]",
     .summary = "addresses, IDs and names from a list, checked whole first",
     .usage =
         "Usage: tessan3-cli [options] assign FILE.csv [--dry-run]\n\n"
         "Sets modules from a CSV file with a header line: column mac (the module's Ethernet\n"
         "address) and any of ip, mask, gateway, id, name, description; an empty cell leaves the\n"
         "setting as it is. Commas or semicolons separate the cells; \"quotes\" hold either.\n"
         "The whole file is checked first: a bad value, a module not found, two rows giving one\n"
         "IP address or module ID, or an address or ID another module keeps, refuse the file\n"
         "with every problem named by its line, and nothing is written. Then the plan is shown\n"
         "and the question is answered by --yes or --no; --dry-run shows it and writes nothing.\n",
     .switches = {"--dry-run"},
     .positional = 1,
     .run = AssignCommand},
    {.name = "journal",
     .synopsis = "journal [--module MODULE] [--since TIME] [--format table|json]",
     .summary = "every write to a module: when, who, what, the result",
     .usage =
         "Usage: tessan3-cli [options] journal [--module MODULE] [--since TIME]\n"
         "                                     [--format table|json]\n\n"
         "Shows the journal: one line for every write to a module by this program or the\n"
         "window, with the time (UTC), the user, the program, the module, what was written and\n"
         "the result. --module takes an Ethernet address; --since a time as the journal writes\n"
         "it, or its start (2026-12-13, 2026-12-13T10:00). json gives the journal's own lines,\n"
         "with the bytes before and after each write.\n",
     .flags = {"--module", "--since", "--format"},
     .run = JournalCommand,
     .check = CheckJournalArguments,
     .scans = false},
};

// The general help is assembled from this line, the command list, the MODULE forms, the global
// options text and the exit statuses, in that order (see GeneralUsage).
constexpr const char* kSynopsis = "Usage: tessan3-cli [options] COMMAND [command options]\n";
constexpr const char* kModuleForms =
    "MODULE is an Ethernet address (00:E0:62:11:22:33, 00-E0-62-11-22-33 or 00E062112233), an IP\n"
    "address or a module ID.\n";
// The same three values are what handlers return and what UsageError stands for.
constexpr const char* kExitStatus =
    "Exit status: 0 done, 1 the module operation failed, 2 bad usage.\n";
// The width of this gap is fixed regardless of how long the longest synopsis is.
constexpr size_t kCommandListGap = 4; // between a command's synopsis and its summary

// Each synopsis is indented two spaces and aligned against its summary, in table order.
std::string commandList() {
    std::vector<TextRow> rows;
    for (const CommandSpec& c : kCommands)
        rows.push_back({std::string("  ") + c.synopsis, c.summary});
    return AlignedText(rows, kCommandListGap);
}

// The flags a command knows take the word after them; other words are positional.
std::optional<int> splitArguments(const CommandSpec& entry, const Options& o,
                                  CommandArguments& out) {
    for (size_t i = 0; i < o.arguments.size(); ++i) {
        const std::string& a = o.arguments[i];
        if (std::find(entry.flags.begin(), entry.flags.end(), a) != entry.flags.end()) {
            // A known flag as the last word has no value to take, so it is refused rather than
            // stored empty, where it would be taken for a switch.
            if (i + 1 >= o.arguments.size())
                return UsageError(o.command + ": " + a + " needs a value");
            out.flags[a] = o.arguments[++i];
        } else if (std::find(entry.switches.begin(), entry.switches.end(), a) !=
                   entry.switches.end()) {
            // The empty value is what has() and flag() rely on to tell a switch apart.
            out.flags[a] = "";
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            return UsageError(o.command + ": unknown option " + a);
        } else {
            // A lone "-" and every other word land here, in the order given.
            out.positional.push_back(a);
        }
    }
    // Examples: info with 1 word passes; info with 2 fails with "expected 1 argument"; set with
    // only a module fails with "expected at least 2 argument"; a command with positional 0 and no
    // morePositional given any word fails with "expected no arguments".
    if (out.positional.size() == entry.positional ||
        (entry.morePositional && out.positional.size() > entry.positional))
        return std::nullopt;
    return UsageError(o.command + ": expected " +
                      (entry.positional == 0
                           ? std::string("no arguments")
                           : std::string(entry.morePositional ? "at least " : "") +
                                 std::to_string(entry.positional) + " argument"));
}

} // namespace

// Every command message goes to standard error with the program's prefix, so standard output holds
// only results.
void Say(const std::string& text) {
    std::fprintf(stderr, "tessan3-cli: %s\n", text.c_str());
}

// FindModule fills error; it is said only when no module is found, and the caller then just
// returns a failure status.
app::CNetDevice* FindNamedModule(Context& context, const std::string& text) {
    std::string error;
    app::CNetDevice* d = FindModule(context.db.devices(), text, error);
    if (!d) Say(error);
    return d;
}

// A linear search over the table; null for an unknown name.
const CommandSpec* FindCommand(const std::string& name) {
    for (const CommandSpec& c : kCommands)
        if (name == c.name) return &c;
    return nullptr;
}

std::string GeneralUsage() {
    return std::string(kSynopsis) + "\nCommands:\n" + commandList() + "\n" + kModuleForms + "\n" +
           kOptionsUsage + "\n" + kExitStatus;
}

// Returns an exit status to stop with, or nullopt to go on. ownArguments entries skip splitting
// entirely but are still checked. The check runs after splitting and before any module lookup, so
// handlers can rely on what it enforces.
std::optional<int> ReadCommandArguments(const CommandSpec& entry, const Options& options,
                                        CommandArguments& arguments) {
    if (entry.ownArguments)
        arguments.positional = options.arguments;
    else if (auto rc = splitArguments(entry, options, arguments))
        return rc;
    if (entry.check)
        if (auto error = entry.check(options.command, arguments)) return UsageError(*error);
    return std::nullopt;
}

} // namespace cli
