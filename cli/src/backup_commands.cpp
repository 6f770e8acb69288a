#include "backup_commands.h"
#include "tessan_version.h"

#include "exit_status.h"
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

constexpr const char* kProgram = "tessan3-cli " TESSAN_VERSION;

bool has(const CommandArguments& arguments, const char* flag) {
    return arguments.flags.count(flag) > 0;
}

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

std::string differencesText(const std::vector<app::FieldDifference>& differences,
                            const char* fromHeading, const char* toHeading) {
    std::vector<TextRow> rows{{"Setting", fromHeading, toHeading}};
    for (const app::FieldDifference& d : differences)
        rows.push_back({d.key, d.from.empty() ? "-" : d.from, d.to.empty() ? "-" : d.to});
    return AlignedText(rows, 2);
}

enum class Outcome { Done, Failed, Declined };

// Shows the differences, asks, writes, reports each record. dryRun writes nothing.
Outcome writePlan(Context& context, app::CNetDevice& d, const app::RecordSet& wanted,
                  const app::RecordSet& current, bool dryRun) {
    const app::ModuleKind kind = app::KindOf(d);
    const std::vector<app::RecordWrite> writes = app::RestorePlan(kind, wanted, current);
    const std::string mac = MacText(d);
    if (writes.empty()) {
        std::printf("%s: nothing to write, the module holds what the backup holds\n", mac.c_str());
        return Outcome::Done;
    }
    std::printf(
        "%s:\n%s", mac.c_str(),
        differencesText(app::CompareRecords(kind, current, wanted), "Now", "Written").c_str());
    if (dryRun) {
        std::printf("%s: nothing written (--dry-run)\n", mac.c_str());
        return Outcome::Done;
    }
    const app::Answer answer = context.host.MessageBox(app::WriteQuestion(writes.size(), mac), "",
                                                       app::Buttons::YesNo, app::Icon::Question);
    if (answer != app::Answer::Yes) {
        std::printf("%s: nothing written\n", mac.c_str());
        return Outcome::Declined;
    }
    const app::WritesReport report = app::ReportWrites(writes, app::WriteRecords(d, writes));
    for (const std::string& line : report.lines)
        std::printf("%s: %s\n", mac.c_str(), line.c_str());
    d.Refresh();
    return report.ok ? Outcome::Done : Outcome::Failed;
}

// The module a backup is for: --to, else the one with the backup's Ethernet address.
app::CNetDevice* targetOf(Context& context, const CommandArguments& arguments,
                          const app::ModuleBackup& backup) {
    return FindNamedModule(context, has(arguments, "--to") ? flag(arguments, "--to") : backup.mac);
}

bool sameKind(const app::ModuleBackup& backup, const app::CNetDevice& d) {
    const auto mismatch = app::KindMismatch(backup, d);
    if (mismatch) Say(*mismatch + ": nothing was written");
    return !mismatch;
}

// Each module in a tessan3-cli process of its own, --jobs at once, after one question for all.
int cloneInParallel(Context& context, const CommandArguments& arguments,
                    const std::vector<app::CNetDevice*>& targets) {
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
    RunUpdateJobs(jobs, std::stoi(flag(arguments, "--jobs")));
    bool ok = true;
    for (const UpdateJob& job : jobs) {
        ok = ok && job.ok;
        const std::string outcome = job.ok ? "cloned" : "FAILED (" + job.result + ")";
        std::printf("%s: %s\n", job.module.c_str(), outcome.c_str());
    }
    return ok ? kExitDone : kExitFailed;
}

} // namespace

std::optional<std::string> CheckBackupArguments(const std::string& command,
                                                const CommandArguments& arguments) {
    if (has(arguments, "--all") != arguments.positional.empty())
        return command + ": give MODULE... or --all";
    return std::nullopt;
}

std::optional<std::string> CheckCloneArguments(const std::string& command,
                                               const CommandArguments& arguments) {
    if (!has(arguments, "--to")) return command + ": --to MODULE is required";
    if (has(arguments, "--jobs") && !app::CheckUnsignedRange(flag(arguments, "--jobs"), 1, 64).ok())
        return command + ": --jobs needs a number from 1 to 64";
    return std::nullopt;
}

std::optional<std::string> CheckJournalArguments(const std::string& command,
                                                 const CommandArguments& arguments) {
    const std::string format = flag(arguments, "--format");
    if (!format.empty() && format != "table" && format != "json")
        return command + ": --format \"" + format + "\" is not table or json";
    if (has(arguments, "--module") && !nli::ParseEthernetAddress(flag(arguments, "--module")))
        return command + ": --module takes an Ethernet address";
    return std::nullopt;
}

std::optional<std::string> CheckGetArguments(const std::string& command,
                                             const CommandArguments& arguments) {
    const std::string format = flag(arguments, "--format");
    if (!format.empty() && format != "text" && format != "json")
        return command + ": --format \"" + format + "\" is not text or json";
    return std::nullopt;
}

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
        std::printf("%s\n", object.dump(2).c_str());
        return kExitDone;
    }
    std::vector<TextRow> rows;
    for (const app::SettingField& f : fields)
        rows.push_back({f.key, f.text});
    std::fputs(AlignedText(rows, 2).c_str(), stdout);
    return kExitDone;
}

const char* SetUsage() {
    static const std::string usage = [] {
        std::string text =
            "Usage: tessan3-cli [options] set MODULE KEY=VALUE... [--dry-run]\n\n"
            "Changes settings of a module with the window's checks and messages. Only the records\n"
            "that change are written, each is read back and compared, and what changed is shown.\n"
            "Texts are taken in UTF-8 and kept in the module's code page; a character it cannot\n"
            "hold is refused. The question is answered by --yes or --no; --dry-run shows what\n"
            "would change and writes nothing.\n\nKeys:\n";
        std::vector<TextRow> rows;
        for (const app::SettingKey& k : app::SettingKeys())
            rows.push_back({"  " + std::string(k.key), std::string(k.takes)});
        return text + AlignedText(rows, 2);
    }();
    return usage.c_str();
}

int SetCommand(Context& context, const CommandArguments& arguments) {
    app::CNetDevice* d = FindNamedModule(context, arguments.positional[0]);
    if (!d) return kExitFailed;
    app::ModuleEdits edits;
    for (size_t k = 1; k < arguments.positional.size(); ++k)
        if (auto error = app::TakeSetting(arguments.positional[k], *d, edits)) {
            Say(*error);
            return kExitUsage;
        }
    const auto before = readModule(*d);
    if (!before) return kExitFailed;
    const app::ModuleKind kind = app::KindOf(*d);
    if (has(arguments, "--dry-run")) {
        std::map<std::string, std::string> now;
        for (const app::SettingField& f : app::DecodeRecords(kind, *before))
            now[f.key] = f.text;
        std::vector<TextRow> rows{{"Setting", "Now", "Given"}};
        for (size_t k = 1; k < arguments.positional.size(); ++k) {
            const std::string& a = arguments.positional[k];
            const std::string key = a.substr(0, a.find('='));
            rows.push_back({key, now.count(key) ? now[key] : "-", a.substr(a.find('=') + 1)});
        }
        std::fputs(AlignedText(rows, 2).c_str(), stdout);
        std::printf("%s: nothing written (--dry-run)\n", MacText(*d).c_str());
        return kExitDone;
    }
    const app::Answer answer =
        context.host.MessageBox("Change the settings of " + MacText(*d) + "?", "",
                                app::Buttons::YesNo, app::Icon::Question);
    if (answer != app::Answer::Yes) {
        std::printf("%s: nothing written\n", MacText(*d).c_str());
        return kExitFailed;
    }
    const app::EditOutcome outcome = app::ApplyModuleEdits(*d, edits);
    if (outcome.refusal) {
        Say(MacText(*d) + ": " + *outcome.refusal + " (nothing was written)");
        return kExitFailed;
    }
    const auto after = readModule(*d);
    if (after) {
        const auto changed = app::CompareRecords(kind, *before, *after);
        if (changed.empty())
            std::printf("%s: nothing changed\n", MacText(*d).c_str());
        else
            std::fputs(differencesText(changed, "Was", "Now").c_str(), stdout);
    }
    return app::Failed(outcome.result) || !after ? kExitFailed : kExitDone;
}

int BackupCommand(Context& context, const CommandArguments& arguments) {
    const std::string folder = has(arguments, "-o") ? flag(arguments, "-o") : ".";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::vector<app::CNetDevice*> modules;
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
    if (modules.empty()) {
        Say("no modules were found");
        return kExitFailed;
    }
    int failed = 0;
    for (size_t i = 0; i < modules.size(); ++i) {
        app::CNetDevice& d = *modules[i];
        context.host.Progress("Backing up modules", i, modules.size(), app::ProgressUnit::Steps);
        const app::BackupSaved saved = app::SaveBackup(d, folder, kProgram);
        if (!saved.ok()) {
            Say(saved.path.empty() ? MacText(d) + ": " + saved.error : saved.error);
            ++failed;
            continue;
        }
        context.host.FinishProgress();
        std::printf("%s  %s\n", MacText(d).c_str(), saved.path.c_str());
    }
    context.host.FinishProgress();
    if (failed)
        Say(std::to_string(failed) + " of " + std::to_string(modules.size()) +
            " modules were not backed up");
    return failed ? kExitFailed : kExitDone;
}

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

int RestoreCommand(Context& context, const CommandArguments& arguments) {
    const auto backup = readBackup(arguments.positional[0]);
    if (!backup) return kExitFailed;
    app::CNetDevice* d = targetOf(context, arguments, *backup);
    if (!d || !sameKind(*backup, *d)) return kExitFailed;
    const auto current = readModule(*d);
    if (!current) return kExitFailed;
    const Outcome o =
        writePlan(context, *d, backup->records, *current, has(arguments, "--dry-run"));
    return o == Outcome::Done ? kExitDone : kExitFailed;
}

int CloneCommand(Context& context, const CommandArguments& arguments) {
    const auto backup = readBackup(arguments.positional[0]);
    if (!backup) return kExitFailed;
    // --to A B C: the words after the file are more targets.
    std::vector<std::string> names{flag(arguments, "--to")};
    names.insert(names.end(), arguments.positional.begin() + 1, arguments.positional.end());
    std::vector<app::CNetDevice*> targets;
    for (const std::string& text : names) {
        app::CNetDevice* d = FindNamedModule(context, text);
        if (!d) return kExitFailed;
        targets.push_back(d);
    }
    for (app::CNetDevice* d : targets)
        if (!sameKind(*backup, *d)) return kExitFailed;
    if (has(arguments, "--jobs") && !has(arguments, "--dry-run") && targets.size() > 1)
        return cloneInParallel(context, arguments, targets);
    bool ok = true;
    for (app::CNetDevice* d : targets) {
        const auto current = readModule(*d);
        if (!current) {
            ok = false;
            continue;
        }
        const Outcome o = writePlan(context, *d, app::ClonedRecords(backup->records, *current),
                                    *current, has(arguments, "--dry-run"));
        ok = ok && o == Outcome::Done;
    }
    return ok ? kExitDone : kExitFailed;
}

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
        if (!since.empty() && e.time < since) continue; // ISO times compare as text
        if (json)
            std::printf("%s\n", app::JournalLine(e).c_str());
        else
            rows.push_back({e.time, e.user, e.program, e.module, e.write,
                            e.detail.empty() ? e.outcome : e.outcome + " (" + e.detail + ")"});
    }
    if (!json) std::fputs(AlignedText(rows, 2).c_str(), stdout);
    if (contents.unreadableLines)
        Say(path + ": " + std::to_string(contents.unreadableLines) +
            " lines are not journal entries and were left out");
    return kExitDone;
}

} // namespace cli
