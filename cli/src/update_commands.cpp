#include "update_commands.h"

#include "module_list.h"
#include "terminal_host.h"
#include "update_jobs.h"

#include "app/firmware_update.h"
#include "app/module_types.h"
#include "app/net_device.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace cli {

const char* const kUpdateFirmwareUsage =
    "Usage: tessan3-cli [options] update-firmware MODULE [FILE] [--trace]\n"
    "       tessan3-cli [options] update-firmware --all-outdated [--jobs N] [--trace]\n\n"
    "Writes a new firmware image into a module: FILE, or the image store's newest image for\n"
    "the module. The versions are shown and each question is answered by --yes or --no, or\n"
    "asked when standard input is a terminal. Progress is a bar on a terminal, otherwise one\n"
    "line per phase; --trace also shows the download's diagnostic lines.\n\n"
    "--all-outdated updates every module whose firmware is older than the store's newest\n"
    "image (the F flag), one after another, or up to N at once with --jobs N (each in a\n"
    "process of its own), and ends with a table: module, old version, new version, result.\n"
    "Exit status 0 when every update was done, 1 otherwise, 2 on bad usage.\n";

const char* const kUpdateBooterUsage =
    "Usage: tessan3-cli [options] update-booter MODULE [FILE] [--trace]\n"
    "       tessan3-cli [options] update-booter --all-outdated [--jobs N] [--trace]\n\n"
    "Writes a new boot loader into a module: FILE, or the image store's newest boot-loader\n"
    "image for the module; then waits up to 12 s for the module to come back. Questions,\n"
    "progress, --all-outdated (the B flag), --jobs and the exit status as for update-firmware.\n";

const char* const kAuditUsage =
    "Usage: tessan3-cli [options] audit\n\n"
    "One line per module: its firmware and boot loader against the image store's newest\n"
    "images, and the module ID or IP address it shares with another module. Exit status 1\n"
    "when anything is outdated or in conflict.\n";

namespace {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kMaxJobs = 64; // processes at once; more only adds load on the link

struct UpdateArgs {
    bool allOutdated = false;
    int jobs = 1;
    bool progressLines = false; // hidden: this process is one job of a parallel update
    bool trace = false;
    std::vector<std::string> positional;
};

std::optional<std::string> parseArgs(const std::string& command, const std::vector<std::string>& a,
                                     UpdateArgs& out) {
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] == "--all-outdated") {
            out.allOutdated = true;
        } else if (a[i] == "--jobs") {
            if (i + 1 >= a.size()) return command + ": --jobs needs a number";
            const std::string& v = a[++i];
            if (v.empty() || v.size() > 2 || !std::all_of(v.begin(), v.end(), ::isdigit) ||
                std::stoi(v) < 1 || std::stoi(v) > kMaxJobs)
                return command + ": --jobs \"" + v + "\" is not a number from 1 to " +
                       std::to_string(kMaxJobs);
            out.jobs = std::stoi(v);
        } else if (a[i] == "--progress-lines") {
            out.progressLines = true;
        } else if (a[i] == "--trace") {
            out.trace = true;
        } else if (!a[i].empty() && a[i][0] == '-' && a[i] != "-") {
            return command + ": unknown option " + a[i];
        } else {
            out.positional.push_back(a[i]);
        }
    }
    if (out.allOutdated && !out.positional.empty())
        return command + ": --all-outdated takes no MODULE or FILE";
    if (!out.allOutdated && (out.positional.empty() || out.positional.size() > 2))
        return command + ": expected MODULE [FILE] or --all-outdated";
    if (!out.allOutdated && out.jobs != 1) return command + ": --jobs goes with --all-outdated";
    return std::nullopt;
}

TerminalHost& terminal(app::CNetDB& db) {
    return dynamic_cast<TerminalHost&>(db.host());
}

std::string resultText(const app::UpdateOutcome& o) {
    switch (o.result) {
    case app::UpdateResult::Done:
        return "updated";
    case app::UpdateResult::Declined:
        return "declined";
    case app::UpdateResult::Cancelled:
        return "no such file: " + o.path;
    default:
        return o.message;
    }
}

app::UpdateOutcome runUpdate(app::CNetDB& db, app::CNetDevice& d, bool bootLoader,
                             const std::string& file) {
    db.SetSelectedDevice(&d);
    terminal(db).SetOpenFile(file);
    app::UpdateOutcome o = bootLoader ? app::UpdateBooter(db) : app::UpdateFirmware(db);
    terminal(db).FinishProgress();
    return o;
}

std::string versionText(const app::CNetDevice& d, bool bootLoader) {
    return firmware::VersionText(bootLoader ? d.bootLoaderVersion() : d.firmwareVersion());
}

struct Row {
    app::CNetDevice* device;
    std::string path; // the store's image
    std::string before, after, result;
    bool ok = false;
};

std::string tableText(const std::vector<Row>& rows) {
    std::vector<std::vector<std::string>> cells{{"Module", "Type", "Old", "New", "Result"}};
    for (const auto& r : rows)
        cells.push_back({MacText(*r.device), r.device->modelName, r.before, r.after, r.result});
    std::vector<size_t> width(5, 0);
    for (const auto& line : cells)
        for (size_t c = 0; c < 5; ++c)
            width[c] = std::max(width[c], line[c].size());
    std::string text;
    for (const auto& line : cells) {
        for (size_t c = 0; c < 5; ++c)
            text += c + 1 < 5 ? line[c] + std::string(width[c] - line[c].size() + 2, ' ')
                              : line[c] + "\n";
    }
    return text;
}

// Every module whose F (or B) flag is set, by module type, with the store's newest image.
std::vector<Row> outdatedModules(app::CNetDB& db, bool bootLoader) {
    std::vector<Row> rows;
    for (const app::CNetDevice* c : SortedByModuleType(db.devices())) {
        auto* d = const_cast<app::CNetDevice*>(c);
        firmware::VersionTriple newest;
        Row row{d, {}, versionText(*d, bootLoader), {}, {}};
        if ((bootLoader ? d->booterCurrent : d->firmwareCurrent) ||
            !app::NewerStoredImage(db, *d, bootLoader, row.path, newest))
            continue;
        rows.push_back(row);
    }
    return rows;
}

void runInTurn(app::CNetDB& db, bool bootLoader, std::vector<Row>& rows) {
    for (size_t i = 0; i < rows.size(); ++i) {
        Row& r = rows[i];
        std::fprintf(stderr, "== %s %s (%zu of %zu)\n", MacText(*r.device).c_str(),
                     r.device->modelName.c_str(), i + 1, rows.size());
        const app::UpdateOutcome o = runUpdate(db, *r.device, bootLoader, r.path);
        r.ok = o.ok();
        r.result = resultText(o);
    }
}

// One process per module; the questions are answered once, here, for all of them.
bool runInParallel(app::CNetDB& db, bool bootLoader, const std::string& command, int jobs,
                   std::vector<Row>& rows, std::optional<bool> answer) {
    if (!answer) {
        const std::string question = "Update the " +
                                     std::string(bootLoader ? "boot loader" : "firmware") + " of " +
                                     std::to_string(rows.size()) + " modules?";
        answer = db.host().MessageBox(question, app::kAppTitle, app::Buttons::YesNo,
                                      app::Icon::Question) == app::Answer::Yes;
    }
    std::vector<UpdateJob> work;
    for (const auto& r : rows) {
        UpdateJob job;
        job.module = MacText(*r.device);
        job.args = InheritedOptions();
        for (const char* a : {command.c_str(), job.module.c_str(), r.path.c_str()})
            job.args.emplace_back(a);
        job.args.emplace_back("--progress-lines");
        job.args.emplace_back(*answer ? "--yes" : "--no");
        work.push_back(std::move(job));
    }
    RunUpdateJobs(work, jobs);
    for (size_t i = 0; i < rows.size(); ++i) {
        rows[i].ok = work[i].ok;
        rows[i].result = work[i].result;
        // The module changed under another process: read it again for the new version.
        rows[i].device->Refresh();
    }
    return true;
}

int allOutdated(app::CNetDB& db, bool bootLoader, const std::string& command,
                const UpdateArgs& args, std::optional<bool> answer) {
    std::vector<Row> rows = outdatedModules(db, bootLoader);
    if (rows.empty()) {
        std::fprintf(stderr, "tessan3-cli: no module has an older %s than the image store\n",
                     bootLoader ? "boot loader" : "firmware");
        return kExitDone;
    }
    if (args.jobs > 1)
        runInParallel(db, bootLoader, command, args.jobs, rows, answer);
    else
        runInTurn(db, bootLoader, rows);
    bool all = true;
    for (auto& r : rows) {
        r.after = versionText(*r.device, bootLoader);
        all = all && r.ok;
    }
    std::fputs(tableText(rows).c_str(), stdout);
    std::fflush(stdout);
    return all ? kExitDone : kExitFailed;
}

int updateCommand(app::CNetDB& db, const std::vector<std::string>& arguments, bool bootLoader) {
    const std::string command = bootLoader ? "update-booter" : "update-firmware";
    UpdateArgs args;
    if (parseArgs(command, arguments, args)) return kExitFailed; // checked before the scan
    TerminalHost& host = terminal(db);
    host.SetTransferProgress(args.progressLines ? TerminalHost::TransferProgress::Lines
                                                : TerminalHost::TransferProgress::Shown);
    host.SetShowDiagnostics(args.trace);
    if (args.allOutdated) return allOutdated(db, bootLoader, command, args, host.answer());

    std::string error;
    auto* d = const_cast<app::CNetDevice*>(FindModule(db.devices(), args.positional[0], error));
    if (!d) {
        std::fprintf(stderr, "tessan3-cli: %s\n", error.c_str());
        if (args.progressLines) std::fprintf(stderr, "%s%s\n", kResultPrefix, error.c_str());
        return kExitFailed;
    }
    const std::string file = args.positional.size() > 1 ? args.positional[1] : "";
    const app::UpdateOutcome o = runUpdate(db, *d, bootLoader, file);
    if (args.progressLines) std::fprintf(stderr, "%s%s\n", kResultPrefix, resultText(o).c_str());
    return o.ok() ? kExitDone : kExitFailed;
}

// "firmware 4.1.7, store has 4.2.0" and the like; empty when the module is up to date.
std::string auditText(app::CNetDB& db, const app::CNetDevice& d) {
    std::vector<std::string> issues;
    for (bool bootLoader : {false, true}) {
        std::string path;
        firmware::VersionTriple newest;
        if ((bootLoader ? d.booterCurrent : d.firmwareCurrent) ||
            !app::NewerStoredImage(db, d, bootLoader, path, newest))
            continue;
        issues.push_back(std::string(bootLoader ? "boot loader " : "firmware ") +
                         versionText(d, bootLoader) + " older than the store's " +
                         firmware::VersionText(newest));
    }
    if (d.conflict) {
        std::string with;
        for (const auto& other : db.devices())
            if (other.get() != &d && d.IsConflicting(*other))
                with += (with.empty() ? "" : ", ") + MacText(*other);
        issues.push_back("module ID or IP address shared with " + with);
    }
    std::string text;
    for (const auto& i : issues)
        text += (text.empty() ? "" : "; ") + i;
    return text;
}

} // namespace

std::optional<std::string> UpdateArgumentsError(const std::string& command,
                                                const std::vector<std::string>& arguments) {
    UpdateArgs args;
    return parseArgs(command, arguments, args);
}

int UpdateFirmwareCommand(app::CNetDB& db, const std::vector<std::string>& arguments) {
    return updateCommand(db, arguments, false);
}

int UpdateBooterCommand(app::CNetDB& db, const std::vector<std::string>& arguments) {
    return updateCommand(db, arguments, true);
}

int AuditCommand(app::CNetDB& db) {
    bool anything = false;
    std::string text;
    for (const app::CNetDevice* d : SortedByModuleType(db.devices())) {
        const std::string issues = auditText(db, *d);
        anything = anything || !issues.empty();
        text += MacText(*d) + "  " + d->modelName + "  " + (issues.empty() ? "ok" : issues) + "\n";
    }
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    return anything ? kExitFailed : kExitDone;
}

} // namespace cli
