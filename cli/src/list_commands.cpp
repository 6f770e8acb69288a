/*
 * Handlers for the scan, export, info and base-contents commands, each reading the split
 * CommandArguments and the scanned device list held in the Context. Scan sorts the modules by type
 * and renders them as a table, CSV or JSON chosen by --format; CheckScanArguments refuses any
 * other value, so ScanCommand's final table branch serves "table" and a missing flag. Info and
 * base-contents find one module by the first positional argument and print its data, while export
 * writes the whole list to a file. Output goes through writeOutput, and each handler returns
 * kExitDone or kExitFailed.
 */
#include "list_commands.h"

#include "exit_status.h"
#include "module_list.h"

#include "app/base_def.h"
#include "app/export_file.h"
#include "app/host.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace cli {

namespace {

// kFormats[0] is the default that both CheckScanArguments and ScanCommand use when --format is
// absent.
constexpr const char* kFormats[] = {"table", "csv", "json"};

// A flag given with an empty value returns that empty string, not the fallback.
std::string flag(const CommandArguments& arguments, const std::string& name,
                 const std::string& fallback = "") {
    const auto found = arguments.flags.find(name);
    return found == arguments.flags.end() ? fallback : found->second;
}

// Standard output for "" or "-", else the file.
bool writeOutput(const std::string& path, const std::string& bytes) {
    // The fflush result is part of the test, so bytes that fail to leave the buffer also count as
    // a failed write and give kExitFailed.
    if (path.empty() || path == "-") {
        return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() &&
               std::fflush(stdout) == 0;
    }
    return app::WriteFileBytes(path, bytes);
}

} // namespace

std::optional<std::string> CheckScanArguments(const std::string& command,
                                              const CommandArguments& arguments) {
    const std::string format = flag(arguments, "--format", kFormats[0]);
    for (const char* known : kFormats)
        if (format == known) return std::nullopt;
    // Example: "--format xml" for scan gives: scan: --format "xml" is not table, csv or json.
    return command + ": --format \"" + format + "\" is not table, csv or json";
}

int ScanCommand(Context& context, const CommandArguments& arguments) {
    const std::string format = flag(arguments, "--format", kFormats[0]);
    // Sorting by module type happens once here, so table, CSV and JSON list the modules in the
    // same order.
    const Devices sorted = SortedByModuleType(context.db.devices());
    const std::string text = format == "csv"    ? CsvText(sorted)
                             : format == "json" ? JsonText(sorted)
                                                : TableText(sorted);
    // Scan reads no output flag, so its text always goes to standard output.
    return writeOutput("", text) ? kExitDone : kExitFailed;
}

int ExportCommand(Context& context, const CommandArguments& arguments) {
    // positional[0] is indexed without a check, so the command's table entry must require at least
    // one positional argument.
    if (!app::WriteFileBytes(arguments.positional[0], app::ExportText(context.db.devices()))) {
        // The failure is reported through the host's message box rather than printed to standard
        // error.
        context.host.MessageBox("Error opening export file!", "Sorry...", app::Buttons::Ok,
                                app::Icon::Exclamation);
        return kExitFailed;
    }
    return kExitDone;
}

int InfoCommand(Context& context, const CommandArguments& arguments) {
    // When no module matches, the command ends with kExitFailed and prints nothing further here.
    const app::CNetDevice* d = FindNamedModule(context, arguments.positional[0]);
    if (!d) return kExitFailed;
    // The info text is still printed for a module that was not opened or whose family was never
    // read; the warning goes to standard error, so standard output carries only the info text.
    if (!d->opened() || d->family() == app::family::kUnread)
        std::fprintf(stderr,
                     "tessan3-cli: %s did not answer every request; what it did not "
                     "tell is shown with its defaults\n",
                     MacText(*d).c_str());
    return writeOutput("", InfoText(*d)) ? kExitDone : kExitFailed;
}

int BaseContentsCommand(Context& context, const CommandArguments& arguments) {
    app::CNetDevice* d = FindNamedModule(context, arguments.positional[0]);
    if (!d) return kExitFailed;
    // Only base controllers (family kNBX) have a base definition to read.
    if (d->family() != app::family::kNBX) {
        std::fprintf(stderr, "tessan3-cli: %s is a %s, not a base controller\n",
                     MacText(*d).c_str(), d->modelName().c_str());
        return kExitFailed;
    }
    // The buffer holds kMaxBaseContents entries, and ReadBaseContents returns how many of them it
    // filled.
    std::array<app::BaseContentsEntry, app::kMaxBaseContents> entries;
    const int count = d->ReadBaseContents(entries);
    // Only a negative count is a failure; zero passes on and prints the text for an empty span.
    if (count < 0) {
        std::fprintf(stderr, "tessan3-cli: the base definition of %s could not be read\n",
                     MacText(*d).c_str());
        return kExitFailed;
    }
    // Only the first count entries go into the span, so unfilled array entries never reach the
    // text.
    const std::string text = app::IoMapText(std::span(entries.data(), static_cast<size_t>(count)),
                                            d->platform(), d->secondGeneration());
    // -o wins over --output, and with neither the empty path means standard output. Example: "-o
    // map.txt --output x.txt" writes map.txt.
    const std::string out = flag(arguments, "-o", flag(arguments, "--output"));
    if (!writeOutput(out, text)) {
        std::fprintf(stderr, "tessan3-cli: cannot write %s: %s\n", out.c_str(),
                     std::strerror(errno));
        return kExitFailed;
    }
    return kExitDone;
}

} // namespace cli
