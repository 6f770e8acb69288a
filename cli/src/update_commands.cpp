#include "update_commands.h"

#include "exit_status.h"
#include "module_list.h"
#include "text_table.h"
#include "update_jobs.h"

#include "app/firmware_update.h"
#include "app/module_types.h"
#include "app/net_device.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace cli {

namespace {

constexpr int kMaxJobs = 64;          // processes at once; more only adds load on the link
constexpr size_t kResultTableGap = 2; // blanks between the result table's columns

struct UpdateArgs {
    bool allOutdated = false;
    int jobs = 1;
    bool progressLines = false; // hidden: this process is one job of a parallel update
    bool trace = false;
    std::vector<std::string> positional;
};

std::optional<std::string> jobsError(const std::string& command, const std::string& v,
                                     UpdateArgs& out) {
    if (v.empty() || v.size() > 2 || !std::all_of(v.begin(), v.end(), ::isdigit) ||
        std::stoi(v) < 1 || std::stoi(v) > kMaxJobs)
        return command + ": --jobs \"" + v + "\" is not a number from 1 to " +
               std::to_string(kMaxJobs);
    out.jobs = std::stoi(v);
    return std::nullopt;
}

std::optional<std::string> parseArgs(const std::string& command, const std::vector<std::string>& a,
                                     UpdateArgs& out) {
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] == "--all-outdated") {
            out.allOutdated = true;
        } else if (a[i] == "--jobs") {
            if (i + 1 >= a.size()) return command + ": --jobs needs a number";
            if (auto error = jobsError(command, a[++i], out)) return error;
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

app::UpdateOutcome runUpdate(Context& context, app::CNetDevice& d, bool bootLoader,
                             const std::string& file) {
    context.db.SetSelectedDevice(&d);
    context.host.SetOpenFile(file);
    app::UpdateOutcome o =
        bootLoader ? app::UpdateBooter(context.db) : app::UpdateFirmware(context.db);
    context.host.FinishProgress();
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
    std::vector<TextRow> cells{{"Module", "Type", "Old", "New", "Result"}};
    for (const auto& r : rows)
        cells.push_back({MacText(*r.device), r.device->modelName(), r.before, r.after, r.result});
    return AlignedText(cells, kResultTableGap);
}

// Every module whose F (or B) flag is set, by module type, with the store's newest image.
std::vector<Row> outdatedModules(app::CNetDB& db, bool bootLoader) {
    std::vector<Row> rows;
    for (app::CNetDevice* d : SortedByModuleType(db.devices())) {
        firmware::VersionTriple newest;
        Row row{d, {}, versionText(*d, bootLoader), {}, {}};
        if ((bootLoader ? d->booterCurrent() : d->firmwareCurrent()) ||
            !app::NewerStoredImage(db, *d, bootLoader, row.path, newest))
            continue;
        rows.push_back(row);
    }
    return rows;
}

void runInTurn(Context& context, bool bootLoader, std::vector<Row>& rows) {
    for (size_t i = 0; i < rows.size(); ++i) {
        Row& r = rows[i];
        std::fprintf(stderr, "== %s %s (%zu of %zu)\n", MacText(*r.device).c_str(),
                     r.device->modelName().c_str(), i + 1, rows.size());
        const app::UpdateOutcome o = runUpdate(context, *r.device, bootLoader, r.path);
        r.ok = o.ok();
        r.result = resultText(o);
    }
}

// The questions are answered once, here, for every module.
bool answerForAll(Context& context, bool bootLoader, size_t modules) {
    if (context.options.answer) return *context.options.answer;
    const std::string question = "Update the " +
                                 std::string(bootLoader ? "boot loader" : "firmware") + " of " +
                                 std::to_string(modules) + " modules?";
    return context.host.MessageBox(question, app::kAppTitle, app::Buttons::YesNo,
                                   app::Icon::Question) == app::Answer::Yes;
}

// One process per module, each started with this run's options.
void runInParallel(Context& context, bool bootLoader, const std::string& command, int jobs,
                   std::vector<Row>& rows) {
    const bool yes = answerForAll(context, bootLoader, rows.size());
    std::vector<UpdateJob> work;
    for (const auto& r : rows) {
        UpdateJob job;
        job.module = MacText(*r.device);
        job.args = InheritedArguments(context.options);
        job.args.insert(job.args.end(),
                        {"--found", FoundModuleText(*r.device->libraryDevice()), command,
                         job.module, r.path, "--progress-lines", yes ? "--yes" : "--no"});
        work.push_back(std::move(job));
    }
    RunUpdateJobs(work, jobs);
    for (size_t i = 0; i < rows.size(); ++i) {
        rows[i].ok = work[i].ok;
        rows[i].result = work[i].result;
        // The module changed under another process: read it again for the new version.
        rows[i].device->Refresh();
    }
}

int allOutdated(Context& context, bool bootLoader, const std::string& command,
                const UpdateArgs& args) {
    std::vector<Row> rows = outdatedModules(context.db, bootLoader);
    if (rows.empty()) {
        std::fprintf(stderr, "tessan3-cli: no module has an older %s than the image store\n",
                     bootLoader ? "boot loader" : "firmware");
        return kExitDone;
    }
    if (args.jobs > 1)
        runInParallel(context, bootLoader, command, args.jobs, rows);
    else
        runInTurn(context, bootLoader, rows);
    bool all = true;
    for (auto& r : rows) {
        r.after = versionText(*r.device, bootLoader);
        all = all && r.ok;
    }
    std::fputs(tableText(rows).c_str(), stdout);
    std::fflush(stdout);
    return all ? kExitDone : kExitFailed;
}

int oneModule(Context& context, bool bootLoader, const UpdateArgs& args) {
    std::string error;
    app::CNetDevice* d = FindModule(context.db.devices(), args.positional[0], error);
    if (!d) {
        std::fprintf(stderr, "tessan3-cli: %s\n", error.c_str());
        if (args.progressLines) std::fprintf(stderr, "%s%s\n", kResultPrefix, error.c_str());
        return kExitFailed;
    }
    const std::string file = args.positional.size() > 1 ? args.positional[1] : "";
    const app::UpdateOutcome o = runUpdate(context, *d, bootLoader, file);
    if (args.progressLines) std::fprintf(stderr, "%s%s\n", kResultPrefix, resultText(o).c_str());
    return o.ok() ? kExitDone : kExitFailed;
}

int updateCommand(Context& context, const CommandArguments& arguments, bool bootLoader) {
    const std::string command = bootLoader ? "update-booter" : "update-firmware";
    UpdateArgs args;
    if (parseArgs(command, arguments.positional, args)) return kExitUsage; // checked before
    context.host.SetTransferProgress(args.progressLines ? TerminalHost::TransferProgress::Lines
                                                        : TerminalHost::TransferProgress::Shown);
    context.host.SetShowDiagnostics(args.trace);
    return args.allOutdated ? allOutdated(context, bootLoader, command, args)
                            : oneModule(context, bootLoader, args);
}

// "firmware 4.1.7, store has 4.2.0" and the like; empty when the module is up to date.
std::string auditText(app::CNetDB& db, const app::CNetDevice& d) {
    std::vector<std::string> issues;
    for (bool bootLoader : {false, true}) {
        std::string path;
        firmware::VersionTriple newest;
        if ((bootLoader ? d.booterCurrent() : d.firmwareCurrent()) ||
            !app::NewerStoredImage(db, d, bootLoader, path, newest))
            continue;
        issues.push_back(std::string(bootLoader ? "boot loader " : "firmware ") +
                         versionText(d, bootLoader) + " older than the store's " +
                         firmware::VersionText(newest));
    }
    if (d.conflict()) {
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

std::optional<std::string> CheckUpdateArguments(const std::string& command,
                                                const CommandArguments& arguments) {
    UpdateArgs args;
    return parseArgs(command, arguments.positional, args);
}

int UpdateFirmwareCommand(Context& context, const CommandArguments& arguments) {
    return updateCommand(context, arguments, false);
}

int UpdateBooterCommand(Context& context, const CommandArguments& arguments) {
    return updateCommand(context, arguments, true);
}

int AuditCommand(Context& context, const CommandArguments&) {
    bool anything = false;
    std::string text;
    for (const app::CNetDevice* d : SortedByModuleType(context.db.devices())) {
        const std::string issues = auditText(context.db, *d);
        anything = anything || !issues.empty();
        text +=
            MacText(*d) + "  " + d->modelName() + "  " + (issues.empty() ? "ok" : issues) + "\n";
    }
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    return anything ? kExitFailed : kExitDone;
}

} // namespace cli
