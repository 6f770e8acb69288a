/*
 * Carries an address list from file to modules: chooseList reads the CSV text, and
 * app::PlanAssignment checks it against every listed device. A plan with problems goes to refuse,
 * and an empty one gets an information box. Otherwise CAssignmentPlanDlg shows the rows, and only
 * its Accepted result leads to write. write applies each row, reads each written module again,
 * marks conflicts and reports an outcome per module.
 */
#include "AssignAddresses.h"

#include "CAssignmentPlanDlg.h"
#include "DialogSupport.h"

#include "app/address_assignment.h"
#include "app/host.h"
#include "app/module_backup.h"
#include "app/net_db.h"
#include "app/net_device.h"
#include "app/report_error.h"

#include <optional>

namespace dialogs {

namespace {

constexpr const char* kCaption = "Assign Addresses from File";
constexpr const char* kProgress = "Assigning addresses";

// The chosen list's text; nothing (after a box when it cannot be read) otherwise.
std::optional<std::string> chooseList(app::Host& host) {
    const auto path =
        host.ChooseOpenFile({"csv", "", "CSV files (*.csv)|*.csv|All files (*)|*", false});
    // Cancelling returns nothing without a box; only a read error is shown.
    if (!path) return std::nullopt;
    std::string text;
    // ReadTextFile returns error text when it fails and nothing on success.
    if (const auto error = app::ReadTextFile(*path, text)) {
        host.MessageBox(*error, kCaption, app::Buttons::Ok, app::Icon::Exclamation);
        return std::nullopt;
    }
    return text;
}

void refuse(app::Host& host, const app::AssignmentPlan& plan) {
    std::string text = "The list was refused, nothing was written:";
    for (const std::string& problem : plan.problems)
        text += "\n" + problem;
    host.MessageBox(text, kCaption, app::Buttons::Ok, app::Icon::Exclamation);
}

// Writes every row, then reads the written modules again so that the list shows what they hold.
void write(app::CNetDB& db, const app::AssignmentPlan& plan) {
    app::Host& host = db.host();
    std::string summary;
    bool allWritten = true;
    for (size_t i = 0; i < plan.rows.size(); ++i) {
        // Progress is posted before each row, so three rows show 0, 1 and 2 of 3, and the call
        // after the loop shows 3 of 3.
        host.Progress(kProgress, i, plan.rows.size(), app::ProgressUnit::Steps);
        const app::AssignmentRow& row = plan.rows[i];
        const int32_t rc = app::ApplyAssignment(row);
        // Once any row fails this stays false, but the remaining rows are still written; it only
        // picks the final box's icon.
        allWritten = allWritten && !app::Failed(rc);
        if (!summary.empty()) summary += "\n";
        summary += row.device->ethernetAddressText() + ": " + app::AssignmentOutcome(rc);
        row.device->Refresh();
    }
    host.Progress(kProgress, plan.rows.size(), plan.rows.size(), app::ProgressUnit::Steps);
    // Runs after every written module was read again, and covers all devices rather than only the
    // written ones.
    app::CNetDevice::MarkConflicts(db.devices());
    for (const app::AssignmentRow& row : plan.rows)
        db.UpdateAllViews(app::kHintSelectionChanged, row.device);
    host.MessageBox(summary, kCaption, app::Buttons::Ok,
                    allWritten ? app::Icon::Information : app::Icon::Exclamation);
}

} // namespace

void AssignAddressesFromFile(app::CNetDB& db, QWidget* parent) {
    const auto csv = chooseList(db.host());
    if (!csv) return;
    const app::AssignmentPlan plan = app::PlanAssignment(*csv, db.devices());
    if (!plan.ok()) return refuse(db.host(), plan);
    if (plan.rows.empty()) {
        db.host().MessageBox("The list sets no module", kCaption, app::Buttons::Ok,
                             app::Icon::Information);
        return;
    }
    CAssignmentPlanDlg dialog(qs(kCaption), plan, parent);
    if (dialog.exec() == QDialog::Accepted) write(db, plan);
}

} // namespace dialogs
