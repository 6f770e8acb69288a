/*
 * Implements update-firmware and update-booter, which share one argument parser and update either
 * one named module or every module whose image is older than the store's newest, and the audit,
 * which reports outdated images and address conflicts per module. Arguments are checked first by
 * parsing into a throwaway UpdateArgs, then parsed again when the command runs, which sets the
 * host's progress mode before any update. Each update selects the module in the database and names
 * its file to the host before calling the app's update routine. With --jobs above 1, each module
 * runs in a child process and its result comes back into the same rows that feed the table or JSON
 * output.
 */
#include "update_commands.h"

#include "exit_status.h"
#include "json_output.h"
#include "module_list.h"
#include "text_table.h"
#include "update_jobs.h"

#include "app/firmware_update.h"
#include "app/module_types.h"
#include "app/net_device.h"

#include <nlohmann/json.hpp>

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
    bool json = false;
    std::vector<std::string> positional;
};

std::optional<std::string> jobsError(const std::string& command, const std::string& v,
                                     UpdateArgs& out) {
    // Accepts only one or two decimal digits whose value lies in 1..kMaxJobs, so "08" gives 8, but
    // "0", "65", "+3" and "100" are refused. The length check also keeps stoi far from overflow.
    if (v.empty() || v.size() > 2 || !std::all_of(v.begin(), v.end(), ::isdigit) ||
        std::stoi(v) < 1 || std::stoi(v) > kMaxJobs)
        return command + ": --jobs \"" + v + "\" is not a number from 1 to " +
               std::to_string(kMaxJobs);
    out.jobs = std::stoi(v);
    return std::nullopt;
}

std::optional<std::string> parseArgs(const std::string& command, const std::vector<std::string>& a,
                                     UpdateArgs& out) {
    // Options may come before or after the positional words. A lone "-" is kept as a positional,
    // and the value taken by --jobs or --format is skipped by advancing i.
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
        } else if (a[i] == "--format") {
            // A missing value or any word but table or json is an error. The last --format given
            // wins.
            if (i + 1 >= a.size() || (a[i + 1] != "table" && a[i + 1] != "json"))
                return command + ": --format takes table or json";
            out.json = a[++i] == "json";
        } else if (!a[i].empty() && a[i][0] == '-' && a[i] != "-") {
            return command + ": unknown option " + a[i];
        } else {
            out.positional.push_back(a[i]);
        }
    }
    // After the loop, --all-outdated must stand alone; otherwise one MODULE and an optional FILE
    // are required. Only a --jobs value other than 1 needs --all-outdated, so "--jobs 1" is
    // accepted anywhere.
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
    // A cancelled update is reported as a missing file. Any result other than these three shows
    // the outcome's own message.
    case app::UpdateResult::Cancelled:
        return "no such file: " + o.path;
    default:
        return o.message;
    }
}

app::UpdateOutcome runUpdate(Context& context, app::CNetDevice& d, bool bootLoader,
                             const std::string& file) {
    // The update routines act on the database's selected device and take their image from the
    // host's open-file chooser, so both are set before the call. An empty file makes the chooser
    // answer with the proposed file.
    context.db.SetSelectedDevice(&d);
    context.host.SetOpenFile(file);
    app::UpdateOutcome o =
        bootLoader ? app::UpdateBooter(context.db) : app::UpdateFirmware(context.db);
    // Ends any progress line the update left on standard error, so the next output starts on a
    // fresh line.
    context.host.FinishProgress();
    return o;
}

std::string versionText(const app::CNetDevice& d, bool bootLoader) {
    return firmware::VersionText(bootLoader ? d.bootLoaderVersion() : d.firmwareVersion());
}

// One line of the result: before is read ahead of the update, after once every update has ended,
// and ok and result come from the outcome or from the child job.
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

// The table for scripts: one object per module, "updated" when its image was written.
std::string jsonText(const std::vector<Row>& rows) {
    // Always an array, so a run with nothing outdated prints [] rather than nothing.
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto& r : rows)
        array.push_back({{"module", MacText(*r.device)},
                         {"moduleType", r.device->modelName()},
                         {"before", r.before},
                         {"after", r.after},
                         {"result", r.result},
                         {"updated", r.ok}});
    return JsonOutput(array);
}

// Every module whose F (or B) flag is set, by module type, with the store's newest image.
std::vector<Row> outdatedModules(app::CNetDB& db, bool bootLoader) {
    std::vector<Row> rows;
    for (app::CNetDevice* d : SortedByModuleType(db.devices())) {
        firmware::VersionTriple newest;
        // The row is built first so that NewerStoredImage can write the image's path straight into
        // row.path.
        Row row{d, {}, versionText(*d, bootLoader), {}, {}};
        // A module whose current flag is set is skipped without consulting the store. So is one
        // for which the store has nothing newer.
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
        // A header such as "== <module> <type> (2 of 5)" marks which module the update's own
        // messages that follow belong to.
        std::fprintf(stderr, "== %s %s (%zu of %zu)\n", MacText(*r.device).c_str(),
                     r.device->modelName().c_str(), i + 1, rows.size());
        const app::UpdateOutcome o = runUpdate(context, *r.device, bootLoader, r.path);
        r.ok = o.ok();
        r.result = resultText(o);
    }
}

// The questions are answered once, here, for every module.
bool answerForAll(Context& context, bool bootLoader, size_t modules) {
    // --yes or --no in the options answers without a prompt. Otherwise one Yes/No box asks about
    // all modules, for example "Update the firmware of 3 modules?", and any answer but Yes counts
    // as no.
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
    // The question is asked here in the parent because each child's standard input is /dev/null.
    // The answer reaches every child as --yes or --no.
    const bool yes = answerForAll(context, bootLoader, rows.size());
    std::vector<UpdateJob> work;
    for (const auto& r : rows) {
        UpdateJob job;
        job.module = MacText(*r.device);
        job.args = InheritedArguments(context.options);
        // After the inherited options, the child gets the module as found here, so it does not
        // scan again. Then come the same command for this module and its store image, with
        // progress written as @progress lines.
        job.args.insert(job.args.end(),
                        {"--found", FoundModuleText(*r.device->libraryDevice()), command,
                         job.module, r.path, "--progress-lines", yes ? "--yes" : "--no"});
        work.push_back(std::move(job));
    }
    RunUpdateJobs(work, jobs);
    // work and rows share indexes, since one job was pushed per row, in order.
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
    // With nothing outdated the run counts as done, and JSON output still prints an empty array.
    if (rows.empty()) {
        std::fprintf(stderr, "tessan3-cli: no module has an older %s than the image store\n",
                     bootLoader ? "boot loader" : "firmware");
        if (args.json) std::fputs(jsonText(rows).c_str(), stdout);
        return kExitDone;
    }
    if (args.jobs > 1)
        runInParallel(context, bootLoader, command, args.jobs, rows);
    else
        runInTurn(context, bootLoader, rows);
    // after is read only once every update has ended. all turns false at the first failed module,
    // which makes the exit status kExitFailed.
    bool all = true;
    for (auto& r : rows) {
        r.after = versionText(*r.device, bootLoader);
        all = all && r.ok;
    }
    std::fputs((args.json ? jsonText(rows) : tableText(rows)).c_str(), stdout);
    std::fflush(stdout);
    return all ? kExitDone : kExitFailed;
}

int oneModule(Context& context, bool bootLoader, const UpdateArgs& args) {
    std::string error;
    // FindModule leaves its reason in error when it returns null.
    app::CNetDevice* d = FindModule(context.db.devices(), args.positional[0], error);
    if (!d) {
        std::fprintf(stderr, "tessan3-cli: %s\n", error.c_str());
        // In a child job the error also goes out as an @result line, so the parent's table shows
        // the reason and not just an exit status.
        if (args.progressLines) std::fprintf(stderr, "%s%s\n", kResultPrefix, error.c_str());
        return kExitFailed;
    }
    const std::string file = args.positional.size() > 1 ? args.positional[1] : "";
    Row row{d, file, versionText(*d, bootLoader), {}, {}};
    const app::UpdateOutcome o = runUpdate(context, *d, bootLoader, file);
    // As a child job, the outcome is reported to the parent as the @result line.
    if (args.progressLines) std::fprintf(stderr, "%s%s\n", kResultPrefix, resultText(o).c_str());
    // The table form prints nothing for a single module. JSON prints a one-element array.
    if (args.json) {
        row.after = versionText(*d, bootLoader), row.result = resultText(o), row.ok = o.ok();
        std::fputs(jsonText({row}).c_str(), stdout);
    }
    return o.ok() ? kExitDone : kExitFailed;
}

int updateCommand(Context& context, const CommandArguments& arguments, bool bootLoader) {
    const std::string command = bootLoader ? "update-booter" : "update-firmware";
    UpdateArgs args;
    // The arguments were already checked by CheckUpdateArguments, so a parse error here only
    // guards. Progress is shown per phase, or as @progress lines when this process is a job.
    if (parseArgs(command, arguments.positional, args)) return kExitUsage; // checked before
    context.host.SetTransferProgress(args.progressLines ? TerminalHost::TransferProgress::Lines
                                                        : TerminalHost::TransferProgress::Shown);
    context.host.SetShowDiagnostics(args.trace);
    return args.allOutdated ? allOutdated(context, bootLoader, command, args)
                            : oneModule(context, bootLoader, args);
}

// What the audit finds of one module: each image older than the store's newest, and the
// modules it shares its module ID or IP address with.
struct AuditRow {
    const app::CNetDevice* device;
    std::optional<firmware::VersionTriple> newer[2]; // firmware, boot loader
    std::vector<std::string> conflicts;
};

AuditRow auditRow(app::CNetDB& db, const app::CNetDevice& d) {
    AuditRow row{&d, {}, {}};
    // The bool doubles as the index into newer: 0 for firmware, 1 for the boot loader.
    for (bool bootLoader : {false, true}) {
        std::string path;
        firmware::VersionTriple newest;
        if (!(bootLoader ? d.booterCurrent() : d.firmwareCurrent()) &&
            app::NewerStoredImage(db, d, bootLoader, path, newest))
            row.newer[bootLoader] = newest;
    }
    // Only a module with its conflict flag set is compared with the others. Each other module that
    // IsConflicting with it adds its MacText.
    if (d.conflict())
        for (const auto& other : db.devices())
            if (other.get() != &d && d.IsConflicting(*other))
                row.conflicts.push_back(MacText(*other));
    return row;
}

bool anythingFound(const AuditRow& row) {
    return row.newer[0] || row.newer[1] || !row.conflicts.empty();
}

// "firmware 4.1.7 older than the store's 4.2.0" and the like; "ok" when there is nothing.
std::string auditText(const AuditRow& row) {
    std::vector<std::string> issues;
    // Each issue is joined with "; ", and conflicting modules with ", "; a module with no issue
    // reads "ok".
    for (bool bootLoader : {false, true})
        if (row.newer[bootLoader])
            issues.push_back(std::string(bootLoader ? "boot loader " : "firmware ") +
                             versionText(*row.device, bootLoader) + " older than the store's " +
                             firmware::VersionText(*row.newer[bootLoader]));
    if (!row.conflicts.empty()) {
        std::string with;
        for (const auto& mac : row.conflicts)
            with += (with.empty() ? "" : ", ") + mac;
        issues.push_back("module ID or IP address shared with " + with);
    }
    std::string text;
    for (const auto& i : issues)
        text += (text.empty() ? "" : "; ") + i;
    return text.empty() ? "ok" : text;
}

nlohmann::ordered_json auditJson(const AuditRow& row) {
    const app::CNetDevice& d = *row.device;
    nlohmann::ordered_json object{{"module", MacText(d)}, {"moduleType", d.modelName()}};
    for (bool bootLoader : {false, true}) {
        const std::string image = bootLoader ? "bootLoader" : "firmware";
        object[image] = versionText(d, bootLoader);
        object[image + "Outdated"] = row.newer[bootLoader].has_value();
        // Newest falls back to the module's own version when nothing newer is stored, so the field
        // is always a version.
        object[image + "Newest"] = row.newer[bootLoader]
                                       ? firmware::VersionText(*row.newer[bootLoader])
                                       : versionText(d, bootLoader);
    }
    // An empty array when the module shares nothing.
    object["conflictsWith"] = row.conflicts;
    return object;
}

} // namespace

// Parses into a throwaway UpdateArgs; only the error matters here.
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

int AuditCommand(Context& context, const CommandArguments& arguments) {
    const auto format = arguments.flags.find("--format");
    const bool json = format != arguments.flags.end() && format->second == "json";
    bool anything = false;
    std::string text;
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const app::CNetDevice* d : SortedByModuleType(context.db.devices())) {
        const AuditRow row = auditRow(context.db, *d);
        anything = anything || anythingFound(row);
        // The text lines are always built, with two blanks between fields, and are replaced by the
        // JSON array under --format json.
        text += MacText(*d) + "  " + d->modelName() + "  " + auditText(row) + "\n";
        array.push_back(auditJson(row));
    }
    if (json) text = JsonOutput(array);
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    // Exit 1 when any module is outdated or in conflict, 0 when every module is ok.
    return anything ? kExitFailed : kExitDone;
}

} // namespace cli
