/*
 * Implements the get, set, backup, diff, restore, clone and journal commands. Settings come fresh
 * from the module as a record set through readModule, or from a backup file through readBackup.
 * Two record sets are compared with CompareRecords and the differences are printed as an aligned
 * table or as JSON. Restore and clone share writePlan, which shows the differences, asks through
 * context.host.MessageBox, writes, and reports each record. The Check*Arguments functions run on
 * the parsed arguments before any module is looked up, so the commands can index positional[0] and
 * parse --jobs or --module without checking again. Exit codes are kExitDone, kExitFailed and
 * kExitUsage.
 */
#include "backup_commands.h"
#include "tessan_version.h"

#include "exit_status.h"
#include "json_output.h"
#include "module_list.h"
#include "text_table.h"
#include "update_jobs.h"

#include "app/backup_steps.h"
#include "app/host.h"
#include "app/journal.h"
#include "app/module_backup.h"
#include "app/net_device.h"
#include "app/report_error.h"
#include "app/setting_keys.h"
#include "app/settings_fields.h"
#include "app/text_format.h"

#include "nliwire/ethernet_address.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>

namespace cli {

namespace {

// Adjacent string literals join at compile time, so TESSAN_VERSION must expand to a string
// literal. The joined text is passed to SaveBackup as the program argument for every backup this
// command writes.
constexpr const char* kProgram = "tessan3-cli " TESSAN_VERSION;

// Tests presence only. Switches are stored with an empty value and flags with their word, so both
// count as given.
bool has(const CommandArguments& arguments, const char* flag) {
    return arguments.flags.count(flag) > 0;
}

// An absent flag and a switch both give "". For example, with no --format the result is "", which
// CheckTextOrJson accepts and jsonFormat treats as text.
std::string flag(const CommandArguments& arguments, const char* name) {
    const auto found = arguments.flags.find(name);
    return found == arguments.flags.end() ? std::string() : found->second;
}

// The module's records read fresh; nothing (after a message) when a read fails.
std::optional<app::RecordSet> readModule(app::CNetDevice& d) {
    app::RecordsRead read = app::ReadRecords(d);
    if (app::Failed(read.result)) {
        Say(MacText(d) + ": " + app::ReadFailureText(read));
        return std::nullopt;
    }
    return std::move(read.records);
}

// Fails in two ways, each after one message: the file cannot be read (its error is said as given),
// or its text is not a backup (the parse message is prefixed with the path). DiffCommand maps
// either to kExitUsage, while restore and clone map it to kExitFailed.
std::optional<app::ModuleBackup> readBackup(const std::string& path) {
    std::string text;
    if (auto error = app::ReadTextFile(path, text)) {
        Say(*error);
        return std::nullopt;
    }
    app::Checked<app::ModuleBackup> backup = app::ParseBackup(text);
    if (!backup.ok()) {
        Say(path + ": " + backup.message);
        return std::nullopt;
    }
    return std::move(*backup.value);
}

// The first row is the heading row, then one row per difference. An empty value prints as "-" so
// no cell is blank; for example, a description the backup has and the module lacks shows "-" under
// fromHeading.
std::string differencesText(const std::vector<app::FieldDifference>& differences,
                            const char* fromHeading, const char* toHeading) {
    std::vector<TextRow> rows{{"Setting", fromHeading, toHeading}};
    for (const app::FieldDifference& d : differences)
        rows.push_back({d.key, d.from.empty() ? "-" : d.from, d.to.empty() ? "-" : d.to});
    return AlignedText(rows, 2);
}

// Any value other than "json" means text, including an absent flag. The argument checks have
// already refused values that are neither.
bool jsonFormat(const CommandArguments& arguments) {
    return flag(arguments, "--format") == "json";
}

// A change as scripts read it: {"key": "name", "before": "Line 3", "after": "Pump 7"}.
nlohmann::ordered_json changesJson(const std::vector<app::FieldDifference>& differences) {
    nlohmann::ordered_json changes = nlohmann::ordered_json::array();
    for (const app::FieldDifference& d : differences)
        changes.push_back({{"key", d.key}, {"before", d.from}, {"after", d.to}});
    return changes;
}

void printJson(const nlohmann::ordered_json& value) {
    std::fputs(JsonOutput(value).c_str(), stdout);
}

// Declined is kept apart from Failed so a "no" answer can be told from a failed write.
// RestoreCommand and CloneCommand still map both to kExitFailed, so only Done exits 0.
enum class Outcome { Done, Failed, Declined };

// What writePlan did: the differences it showed, and each record's line when it wrote.
struct PlanReport {
    Outcome outcome = Outcome::Done;
    std::vector<app::FieldDifference> changes;
    std::vector<std::string> lines; // "written: name", ...
    // Becomes true once the question was answered Yes and WriteRecords ran, even when some writes
    // then failed. Whether they all succeeded is in outcome.
    bool written = false;
};

// Shows the differences, asks, writes, reports each record; quiet leaves the showing to the
// caller. dryRun writes nothing.
PlanReport writePlan(Context& context, app::CNetDevice& d, const app::RecordSet& wanted,
                     const app::RecordSet& current, bool dryRun, bool quiet = false) {
    PlanReport plan;
    const app::ModuleKind kind = app::KindOf(d);
    // The writes come from the module kind and both record sets. An empty list returns outcome
    // Done with no changes, so restoring a backup the module already matches exits 0 without
    // asking anything.
    const std::vector<app::RecordWrite> writes = app::RestorePlan(kind, wanted, current);
    const std::string mac = MacText(d);
    if (writes.empty()) {
        if (!quiet)
            std::printf("%s: nothing to write, the module holds what the backup holds\n",
                        mac.c_str());
        return plan;
    }
    // Differences are computed only when something will be written. Current comes first, so "from"
    // is what the module holds now and "to" is what will be written.
    plan.changes = app::CompareRecords(kind, current, wanted);
    if (!quiet)
        std::printf("%s:\n%s", mac.c_str(),
                    differencesText(plan.changes, "Now", "Written").c_str());
    // A dry run returns Done before the question, so --dry-run never prompts and exits 0 once the
    // differences are shown.
    if (dryRun) {
        if (!quiet) std::printf("%s: nothing written (--dry-run)\n", mac.c_str());
        return plan;
    }
    // The question gives the number of record writes. Any answer other than Yes is treated as
    // Declined.
    const app::Answer answer = context.host.MessageBox(app::WriteQuestion(writes.size(), mac), "",
                                                       app::Buttons::YesNo, app::Icon::Question);
    if (answer != app::Answer::Yes) {
        if (!quiet) std::printf("%s: nothing written\n", mac.c_str());
        plan.outcome = Outcome::Declined;
        return plan;
    }
    // ReportWrites pairs the planned writes with WriteRecords' result to make one line per record;
    // report.ok decides between Done and Failed below.
    const app::WritesReport report = app::ReportWrites(writes, app::WriteRecords(d, writes));
    plan.lines = report.lines;
    plan.written = true;
    if (!quiet)
        for (const std::string& line : report.lines)
            std::printf("%s: %s\n", mac.c_str(), line.c_str());
    // Called after every write attempt, whether it succeeded or failed.
    d.Refresh();
    plan.outcome = report.ok ? Outcome::Done : Outcome::Failed;
    return plan;
}

// The module a backup is for: --to, else the one with the backup's Ethernet address.
app::CNetDevice* targetOf(Context& context, const CommandArguments& arguments,
                          const app::ModuleBackup& backup) {
    return FindNamedModule(context, has(arguments, "--to") ? flag(arguments, "--to") : backup.mac);
}

// Says the mismatch with "nothing was written" appended and returns false. Restore and clone call
// this before reading or writing, while diff says its own mismatch text without the suffix.
bool sameKind(const app::ModuleBackup& backup, const app::CNetDevice& d) {
    const auto mismatch = app::KindMismatch(backup, d);
    if (mismatch) Say(*mismatch + ": nothing was written");
    return !mismatch;
}

// Each module in a tessan3-cli process of its own, --jobs at once, after one question for all.
int cloneInParallel(Context& context, const CommandArguments& arguments,
                    const std::vector<app::CNetDevice*>& targets) {
    // splitArguments guarantees at least one positional argument for clone, so the file is always
    // present.
    const std::string& file = arguments.positional[0];
    if (context.host.MessageBox(
            app::Format("Clone %s onto %zu modules?", file.c_str(), targets.size()), "",
            app::Buttons::YesNo, app::Icon::Question) != app::Answer::Yes) {
        std::printf("nothing written\n");
        return kExitFailed;
    }
    std::vector<UpdateJob> jobs;
    for (app::CNetDevice* d : targets) {
        UpdateJob job;
        job.module = MacText(*d);
        job.args = InheritedArguments(context.options);
        job.args.insert(job.args.end(), {"--found", FoundModuleText(*d->libraryDevice()), "clone",
                                         file, "--to", job.module, "--yes"});
        jobs.push_back(std::move(job));
    }
    // std::stoi cannot throw here: CloneCommand only comes here when --jobs is given, and
    // CheckCloneArguments has already held it to 1 to 64.
    RunUpdateJobs(jobs, std::stoi(flag(arguments, "--jobs")));
    bool ok = true;
    for (const UpdateJob& job : jobs) {
        // Every job's line is printed even after a failure; the exit status is kExitDone only when
        // every job reports ok.
        ok = ok && job.ok;
        const std::string outcome = job.ok ? "cloned" : "FAILED (" + job.result + ")";
        std::printf("%s: %s\n", job.module.c_str(), outcome.c_str());
    }
    return ok ? kExitDone : kExitFailed;
}

} // namespace

// Exactly one of --all or MODULE names is required: has(--all) != empty is true for both or
// neither. For example, "backup --all X" gives true != false and "backup" gives false != true, so
// both are refused.
std::optional<std::string> CheckBackupArguments(const std::string& command,
                                                const CommandArguments& arguments) {
    if (has(arguments, "--all") != arguments.positional.empty())
        return command + ": give MODULE... or --all";
    return CheckTextOrJson(command, arguments);
}

// An empty format means the flag was absent, which the commands treat as text.
std::optional<std::string> CheckTextOrJson(const std::string& command,
                                           const CommandArguments& arguments) {
    const std::string format = flag(arguments, "--format");
    if (!format.empty() && format != "text" && format != "json")
        return command + ": --format \"" + format + "\" is not text or json";
    return std::nullopt;
}

// --to is required even though more targets may follow the file as positional words. --jobs is
// checked as an unsigned number from 1 to 64 only when it is given.
std::optional<std::string> CheckCloneArguments(const std::string& command,
                                               const CommandArguments& arguments) {
    if (!has(arguments, "--to")) return command + ": --to MODULE is required";
    if (has(arguments, "--jobs") && !app::CheckUnsignedRange(flag(arguments, "--jobs"), 1, 64).ok())
        return command + ": --jobs needs a number from 1 to 64";
    return std::nullopt;
}

// --module must parse as an Ethernet address here, because JournalCommand dereferences the parse
// result without checking it.
std::optional<std::string> CheckJournalArguments(const std::string& command,
                                                 const CommandArguments& arguments) {
    const std::string format = flag(arguments, "--format");
    if (!format.empty() && format != "table" && format != "json")
        return command + ": --format \"" + format + "\" is not table or json";
    if (has(arguments, "--module") && !nli::ParseEthernetAddress(flag(arguments, "--module")))
        return command + ": --module takes an Ethernet address";
    return std::nullopt;
}

// positional[0] is guaranteed by the table's count of 1. The JSON object puts "module" first, then
// each decoded field under its key in decode order (ordered_json keeps insertion order). Text
// output is two aligned columns with no heading row.
int GetCommand(Context& context, const CommandArguments& arguments) {
    app::CNetDevice* d = FindNamedModule(context, arguments.positional[0]);
    if (!d) return kExitFailed;
    const auto records = readModule(*d);
    if (!records) return kExitFailed;
    const auto fields = app::DecodeRecords(app::KindOf(*d), *records);
    if (flag(arguments, "--format") == "json") {
        nlohmann::ordered_json object{{"module", MacText(*d)}};
        for (const app::SettingField& f : fields)
            object[f.key] = f.text;
        printJson(object);
        return kExitDone;
    }
    std::vector<TextRow> rows;
    for (const app::SettingField& f : fields)
        rows.push_back({f.key, f.text});
    std::fputs(AlignedText(rows, 2).c_str(), stdout);
    return kExitDone;
}

// The lambda runs once, on the first call; the string is static, so the returned pointer stays
// valid for the whole program. kCommands stores that pointer during its own initialization. A row
// per key from SettingKeys, with what the key takes, is appended after the fixed text.
const char* SetUsage() {
    static const std::string usage = [] {
        std::string text =
            "Usage: tessan3-cli [options] set MODULE KEY=VALUE... [--dry-run]\n"
            "                                [--format text|json]\n\n"
            "Changes settings of a module with the window's checks and messages. Only the records\n"
            "that change are written, each is read back and compared, and what changed is shown.\n"
            "Texts are taken in UTF-8 and kept in the module's code page; a character it cannot\n"
            "hold is refused. What would change by the dialogs' rules is shown first, then the\n"
            "question, answered by --yes or --no; nothing is asked when nothing would change.\n"
            "--dry-run shows what would change and writes nothing. json is one object: module,\n"
            "dryRun, changed, written and changes ([{key, before, after}]): with --dry-run what\n"
            "the edits would change, else what the module holds now against before.\n\n"
            "Keys:\n";
        std::vector<TextRow> rows;
        for (const app::SettingKey& k : app::SettingKeys())
            rows.push_back({"  " + std::string(k.key), std::string(k.takes)});
        return text + AlignedText(rows, 2);
    }();
    return usage.c_str();
}

namespace {

// written is derived, not measured: it is true only when this is not a dry run and changes is
// non-empty. After a "no" answer the caller passes an empty list, so written is false there.
void printSetJson(const app::CNetDevice& d, bool dryRun,
                  const std::vector<app::FieldDifference>& changes) {
    printJson({{"module", MacText(d)},
               {"dryRun", dryRun},
               {"changed", !changes.empty()},
               {"written", !dryRun && !changes.empty()},
               {"changes", changesJson(changes)}});
}

} // namespace

// Order: parse every KEY=VALUE (a bad one exits 2 before the module is read), read the records,
// plan the edits without writing, compare, ask, apply, read back, and compare again. Refusals and
// usage errors thus come before any question or write.
int SetCommand(Context& context, const CommandArguments& arguments) {
    app::CNetDevice* d = FindNamedModule(context, arguments.positional[0]);
    if (!d) return kExitFailed;
    app::ModuleEdits edits;
    // k starts at 1 because positional[0] is the module. The table's positional count of 2
    // guarantees at least one KEY=VALUE.
    for (size_t k = 1; k < arguments.positional.size(); ++k)
        if (auto error = app::TakeSetting(arguments.positional[k], *d, edits)) {
            Say(*error);
            return kExitUsage;
        }
    const auto before = readModule(*d);
    if (!before) return kExitFailed;
    const bool json = jsonFormat(arguments);
    // The edits applied by the dialogs' rules with nothing written: a refusal comes before any
    // question, and what would change is known (an address given also ends automatic addressing).
    const app::EditPlan plan = app::PlanModuleEdits(*d, edits);
    if (plan.refusal) {
        Say(MacText(*d) + ": " + *plan.refusal + " (nothing was written)");
        return kExitFailed;
    }
    if (app::Failed(plan.result)) return kExitFailed;
    // Only the records the plan touches are overlaid on a copy of before, so untouched records
    // compare equal and do not appear among the changes.
    app::RecordSet planned = *before;
    for (const auto& [record, bytes] : plan.records)
        planned[record] = bytes;
    const auto changes = app::CompareRecords(app::KindOf(*d), *before, planned);
    const bool dryRun = has(arguments, "--dry-run");
    // Nothing to change returns kExitDone without a question. For example, "set M name=Pump" when
    // the name is already Pump gives no changes, prints "nothing to write", and exits 0. In JSON,
    // a dry run lists the would-be changes and the no-change case lists none.
    if (dryRun || changes.empty()) {
        if (json)
            printSetJson(*d, dryRun, dryRun ? changes : std::vector<app::FieldDifference>{});
        else if (changes.empty())
            std::printf("%s: nothing to write, the module holds these settings\n",
                        MacText(*d).c_str());
        else
            std::printf("%s:\n%s%s: nothing written (--dry-run)\n", MacText(*d).c_str(),
                        differencesText(changes, "Now", "Would be").c_str(), MacText(*d).c_str());
        return kExitDone;
    }
    if (!json)
        std::printf("%s:\n%s", MacText(*d).c_str(),
                    differencesText(changes, "Now", "Would be").c_str());
    const app::Answer answer =
        context.host.MessageBox("Change the settings of " + MacText(*d) + "?", "",
                                app::Buttons::YesNo, app::Icon::Question);
    // A declined change exits 1. The JSON form reports dryRun false, changed false and written
    // false.
    if (answer != app::Answer::Yes) {
        if (json)
            printSetJson(*d, false, {});
        else
            std::printf("%s: nothing written\n", MacText(*d).c_str());
        return kExitFailed;
    }
    // The edits themselves are applied here, not the planned records, so a refusal can still come
    // at this point; it is reported like the planned one.
    const app::EditOutcome outcome = app::ApplyModuleEdits(*d, edits);
    if (outcome.refusal) {
        Say(MacText(*d) + ": " + *outcome.refusal + " (nothing was written)");
        return kExitFailed;
    }
    // Reading back and comparing against before shows what the module actually holds now. A failed
    // read prints nothing more but makes the exit status 1 even if every write succeeded.
    const auto after = readModule(*d);
    if (after) {
        // What the module holds now against what it held: what was written and kept.
        const auto changed = app::CompareRecords(app::KindOf(*d), *before, *after);
        if (json)
            printSetJson(*d, false, changed);
        else if (changed.empty())
            std::printf("%s: nothing changed\n", MacText(*d).c_str());
        else
            std::fputs(differencesText(changed, "Was", "Now").c_str(), stdout);
    }
    return app::Failed(outcome.result) || !after ? kExitFailed : kExitDone;
}

namespace {

// --dry-run takes precedence when both --dry-run and --keep-same are given.
app::BackupWrite backupWrite(const CommandArguments& arguments) {
    if (has(arguments, "--dry-run")) return app::BackupWrite::DryRun;
    return has(arguments, "--keep-same") ? app::BackupWrite::KeepSame : app::BackupWrite::Always;
}

// "00:E0:62:11:22:33  ./00E062112233.json", with "(unchanged)" or "(would be written)" where the
// file was not written.
std::string savedLine(const app::CNetDevice& d, const app::BackupSaved& saved) {
    std::string line = MacText(d) + "  " + saved.path;
    // A file not written either differs from what the folder holds (a dry run, "would be written")
    // or matches it ("unchanged").
    if (!saved.written) line += saved.differs ? "  (would be written)" : "  (unchanged)";
    return line + "\n";
}

// The "error" key appears only for a module that was not backed up, and changed is then always
// false; written is copied as reported.
nlohmann::ordered_json savedJson(const app::CNetDevice& d, const app::BackupSaved& saved) {
    nlohmann::ordered_json object{{"module", MacText(d)}, {"path", saved.path}};
    if (!saved.ok()) object["error"] = saved.error;
    object["changed"] = saved.ok() && saved.differs;
    object["written"] = saved.written;
    return object;
}

} // namespace

// The folder defaults to the current one. A dry run creates no folder; otherwise
// create_directories reports through ec, which is not checked here, and the folder's state is left
// to SaveBackup.
int BackupCommand(Context& context, const CommandArguments& arguments) {
    const std::string folder = has(arguments, "-o") ? flag(arguments, "-o") : ".";
    const app::BackupWrite mode = backupWrite(arguments);
    std::error_code ec;
    if (mode != app::BackupWrite::DryRun) std::filesystem::create_directories(folder, ec);
    std::vector<app::CNetDevice*> modules;
    // --all takes every device in the document. With names, the first one not found stops the
    // command before anything is backed up.
    if (has(arguments, "--all")) {
        for (const auto& d : context.db.devices())
            modules.push_back(d.get());
    } else {
        for (const std::string& text : arguments.positional) {
            app::CNetDevice* d = FindNamedModule(context, text);
            if (!d) return kExitFailed;
            modules.push_back(d);
        }
    }
    // Reachable only with --all and no devices, since named lookups either find a module or return
    // above.
    if (modules.empty()) {
        Say("no modules were found");
        return kExitFailed;
    }
    int failed = 0;
    nlohmann::ordered_json report = nlohmann::ordered_json::array();
    for (size_t i = 0; i < modules.size(); ++i) {
        app::CNetDevice& d = *modules[i];
        // Progress counts modules done out of the total and is finished after each save, so each
        // module's save is bracketed by its own progress call.
        context.host.Progress("Backing up modules", i, modules.size(), app::ProgressUnit::Steps);
        const app::BackupSaved saved = app::SaveBackup(d, folder, kProgram, mode);
        context.host.FinishProgress();
        // Every module goes into the JSON report, failures included. In text only successes get a
        // line, since failures were already said on standard error.
        report.push_back(savedJson(d, saved));
        if (!saved.ok()) {
            // When SaveBackup gives no path, the message is prefixed with the module's address;
            // otherwise its error is said as it stands.
            Say(saved.path.empty() ? MacText(d) + ": " + saved.error : saved.error);
            ++failed;
            continue;
        }
        if (!jsonFormat(arguments)) std::fputs(savedLine(d, saved).c_str(), stdout);
    }
    // JSON output is a single array printed after every module has been tried.
    if (jsonFormat(arguments)) printJson(report);
    if (failed)
        Say(std::to_string(failed) + " of " + std::to_string(modules.size()) +
            " modules were not backed up");
    // A failure does not stop the loop; the remaining modules are still backed up and the exit
    // status is 1 if any failed.
    return failed ? kExitFailed : kExitDone;
}

// The exit status carries the answer: 2 when the two cannot be compared (no backup, no module,
// another kind, or an unreadable module), 0 when they are equal, 1 when they differ. The backup
// comes first in the comparison, so the columns are Backup then Module.
int DiffCommand(Context& context, const CommandArguments& arguments) {
    const auto backup = readBackup(arguments.positional[0]);
    if (!backup) return kExitUsage;
    app::CNetDevice* d = targetOf(context, arguments, *backup);
    if (!d) return kExitUsage;
    if (const auto mismatch = app::KindMismatch(*backup, *d)) {
        Say(*mismatch);
        return kExitUsage;
    }
    const auto current = readModule(*d);
    if (!current) return kExitUsage;
    const auto differences = app::CompareRecords(backup->kind, backup->records, *current);
    if (differences.empty()) {
        std::printf("%s holds what the backup holds\n", MacText(*d).c_str());
        return kExitDone;
    }
    std::fputs(differencesText(differences, "Backup", "Module").c_str(), stdout);
    return kExitFailed;
}

// The backup's records are the wanted state. With JSON, writePlan runs quietly, so standard output
// holds only the one object; the question is still asked unless --dry-run is given or nothing
// differs.
int RestoreCommand(Context& context, const CommandArguments& arguments) {
    const auto backup = readBackup(arguments.positional[0]);
    if (!backup) return kExitFailed;
    app::CNetDevice* d = targetOf(context, arguments, *backup);
    if (!d || !sameKind(*backup, *d)) return kExitFailed;
    const auto current = readModule(*d);
    if (!current) return kExitFailed;
    const bool dryRun = has(arguments, "--dry-run");
    const PlanReport plan =
        writePlan(context, *d, backup->records, *current, dryRun, jsonFormat(arguments));
    if (jsonFormat(arguments))
        printJson({{"module", MacText(*d)},
                   {"dryRun", dryRun},
                   {"changed", !plan.changes.empty()},
                   {"written", plan.written},
                   {"changes", changesJson(plan.changes)},
                   {"records", plan.lines}});
    return plan.outcome == Outcome::Done ? kExitDone : kExitFailed;
}

// Every target is looked up and checked for kind before any module is read or written, so one bad
// name or kind refuses the whole clone.
int CloneCommand(Context& context, const CommandArguments& arguments) {
    const auto backup = readBackup(arguments.positional[0]);
    if (!backup) return kExitFailed;
    // --to A B C: the words after the file are more targets.
    std::vector<std::string> names{flag(arguments, "--to")};
    // The targets are the --to value followed by every positional word after the file. For
    // example, "clone F --to A B C" gives --to A and positional F B C, so the names are A, B, C.
    names.insert(names.end(), arguments.positional.begin() + 1, arguments.positional.end());
    std::vector<app::CNetDevice*> targets;
    for (const std::string& text : names) {
        app::CNetDevice* d = FindNamedModule(context, text);
        if (!d) return kExitFailed;
        targets.push_back(d);
    }
    for (app::CNetDevice* d : targets)
        if (!sameKind(*backup, *d)) return kExitFailed;
    // Separate processes are used only for more than one target, with --jobs and without
    // --dry-run. A single target with --jobs, or any dry run, goes through the loop below.
    if (has(arguments, "--jobs") && !has(arguments, "--dry-run") && targets.size() > 1)
        return cloneInParallel(context, arguments, targets);
    bool ok = true;
    // Sequentially, each module gets its own question. A read failure marks the result as failed
    // but the loop moves on to the next module, and the wanted records are derived from the backup
    // and that module's current records.
    for (app::CNetDevice* d : targets) {
        const auto current = readModule(*d);
        if (!current) {
            ok = false;
            continue;
        }
        const Outcome o = writePlan(context, *d, app::ClonedRecords(backup->records, *current),
                                    *current, has(arguments, "--dry-run"))
                              .outcome;
        ok = ok && o == Outcome::Done;
    }
    return ok ? kExitDone : kExitFailed;
}

// Works without scanning modules: it reads only the journal file whose path the document gives. An
// unreadable journal exits 1.
int JournalCommand(Context& context, const CommandArguments& arguments) {
    app::JournalContents contents;
    const std::string path = context.db.journal().path();
    if (auto error = app::ReadJournal(path, contents)) {
        Say(*error);
        return kExitFailed;
    }
    std::string module;
    if (has(arguments, "--module"))
        module = nli::EthernetAddressText(*nli::ParseEthernetAddress(flag(arguments, "--module")));
    const std::string since = flag(arguments, "--since");
    const bool json = flag(arguments, "--format") == "json";
    std::vector<TextRow> rows{{"Time (UTC)", "User", "Program", "Module", "Write", "Result"}};
    for (const app::JournalEntry& e : contents.entries) {
        if (!module.empty() && e.module != module) continue;
        // A shorter prefix of a time sorts before every time that begins with it, so --since with
        // a date alone keeps every entry from the start of that date onward.
        if (!since.empty() && e.time < since) continue; // ISO times compare as text
        // JSON output is one journal line per entry, not an array.
        if (json)
            std::printf("%s\n", app::JournalLine(e).c_str());
        else
            rows.push_back({e.time, e.user, e.program, e.module, e.write,
                            e.detail.empty() ? e.outcome : e.outcome + " (" + e.detail + ")"});
    }
    if (!json) std::fputs(AlignedText(rows, 2).c_str(), stdout);
    // Lines that are not entries are counted and mentioned, but the journal is still shown and the
    // exit status stays 0.
    if (contents.unreadableLines)
        Say(path + ": " + std::to_string(contents.unreadableLines) +
            " lines are not journal entries and were left out");
    return kExitDone;
}

} // namespace cli
