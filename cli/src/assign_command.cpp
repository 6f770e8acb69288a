/*
 * Reads a CSV file named by the first positional argument, plans address assignments against the
 * modules the document has found, and writes them only if the plan has no problems, sets at least
 * one module, is not a dry run and the user answers Yes. The plan is printed as an aligned table
 * before the question. Rows are then applied in order, each with its own progress step and outcome
 * line; a failed row does not stop the others but makes the exit status a failure.
 */
#include "assign_command.h"

#include "exit_status.h"
#include "module_list.h"
#include "text_table.h"

#include "app/address_assignment.h"
#include "app/host.h"
#include "app/module_backup.h"
#include "app/net_device.h"
#include "app/report_error.h"

#include <cstdio>

namespace cli {

namespace {

// The first row holds the assignment headings; each following row holds the row's CSV line number,
// the module's MAC text and that row's change cells.
std::string planText(const app::AssignmentPlan& plan) {
    std::vector<TextRow> rows{
        TextRow(app::kAssignmentHeadings.begin(), app::kAssignmentHeadings.end())};
    for (const app::AssignmentRow& r : plan.rows) {
        TextRow row{std::to_string(r.line), MacText(*r.device)};
        for (std::string& cell : app::AssignmentChanges(r))
            row.push_back(std::move(cell));
        rows.push_back(std::move(row));
    }
    return AlignedText(rows, 2);
}

} // namespace

int AssignCommand(Context& context, const CommandArguments& arguments) {
    const std::string& path = arguments.positional[0];
    std::string csv;
    if (auto error = app::ReadTextFile(path, csv)) {
        std::fprintf(stderr, "tessan3-cli: %s\n", error->c_str());
        return kExitFailed;
    }
    // Any problem refuses the whole file, so no module is written from a partly valid plan.
    const app::AssignmentPlan plan = app::PlanAssignment(csv, context.db.devices());
    if (!plan.ok()) {
        for (const std::string& problem : plan.problems)
            std::fprintf(stderr, "tessan3-cli: %s: %s\n", path.c_str(), problem.c_str());
        std::fprintf(stderr, "tessan3-cli: %s: refused, nothing was written\n", path.c_str());
        return kExitFailed;
    }
    // A file that sets no module ends as done, not as a failure.
    if (plan.rows.empty()) {
        std::printf("%s sets no module\n", path.c_str());
        return kExitDone;
    }
    std::fputs(planText(plan).c_str(), stdout);
    if (arguments.flags.count("--dry-run")) {
        std::printf("nothing written (--dry-run)\n");
        return kExitDone;
    }
    const app::Answer answer = context.host.MessageBox(
        app::AssignmentQuestion(plan.rows.size()), "", app::Buttons::YesNo, app::Icon::Question);
    // Any answer other than Yes gives a failure status, since nothing was written.
    if (answer != app::Answer::Yes) {
        std::printf("nothing written\n");
        return kExitFailed;
    }
    size_t failed = 0;
    for (size_t i = 0; i < plan.rows.size(); ++i) {
        const app::AssignmentRow& row = plan.rows[i];
        // Progress shows rows already done, so the first of three is reported as 0 of 3;
        // FinishProgress closes that step before the outcome line is printed.
        context.host.Progress("Assigning", i, plan.rows.size(), app::ProgressUnit::Steps);
        const int32_t rc = app::ApplyAssignment(row);
        context.host.FinishProgress();
        // A failure is only counted, and the loop goes on to the next row.
        if (app::Failed(rc)) ++failed;
        std::printf("%s: %s\n", MacText(*row.device).c_str(), app::AssignmentOutcome(rc).c_str());
    }
    if (failed)
        std::fprintf(stderr, "tessan3-cli: %zu of %zu modules were not written\n", failed,
                     plan.rows.size());
    return failed ? kExitFailed : kExitDone;
}

} // namespace cli
