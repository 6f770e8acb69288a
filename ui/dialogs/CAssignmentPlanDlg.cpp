/*
 * Shows an assignment plan as a read-only table, one row per module, with the question under it
 * and Yes and No buttons. The constructor sets up the table, then fill puts each row's line,
 * address and changes into it. The caller acts on exec() returning Accepted.
 */
#include "CAssignmentPlanDlg.h"

#include "DialogSupport.h"

#include "app/net_device.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The table opens wide enough for a module's address and its settings side by side, in average
// characters, and a few rows high.
constexpr int kTableWidthChars = 120;
constexpr int kTableHeightLines = 9;

// Enabled and selectable but not editable, so the plan cannot be changed in the table; the table
// takes ownership of the new item through setItem.
QTableWidgetItem* cell(const std::string& text) {
    auto* item = new QTableWidgetItem(dialogs::qs(text));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

} // namespace

CAssignmentPlanDlg::CAssignmentPlanDlg(const QString& title, const app::AssignmentPlan& plan,
                                       QWidget* parent)
    : QDialog(parent),
      table_(new QTableWidget(0, static_cast<int>(app::kAssignmentHeadings.size()))) {
    setWindowTitle(title);
    table_->setAccessibleName(QStringLiteral("Settings to write"));
    QStringList headings;
    for (std::string_view h : app::kAssignmentHeadings)
        headings << dialogs::qs(h);
    table_->setHorizontalHeaderLabels(headings);
    table_->verticalHeader()->hide();
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Tab moves on to the buttons instead of stepping from cell to cell.
    table_->setTabKeyNavigation(false);
    table_->setWordWrap(false);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setStretchLastSection(true);
    // At an average character width of 7 pixels and a line spacing of 16, this comes to 840 by 144
    // pixels.
    table_->setMinimumSize(fontMetrics().averageCharWidth() * kTableWidthChars,
                           fontMetrics().lineSpacing() * kTableHeightLines);
    fill(plan);
    auto* question = new QLabel(dialogs::qs(app::AssignmentQuestion(plan.rows.size())));
    // Plain text, so the question is never read as rich text.
    question->setTextFormat(Qt::PlainText);
    auto* layout = new QVBoxLayout(this);
    // Stretch factor 1 gives the table any extra height.
    layout->addWidget(table_, 1);
    layout->addWidget(question);
    layout->addWidget(dialogs::YesNoButtons(this));
}

void CAssignmentPlanDlg::fill(const app::AssignmentPlan& plan) {
    table_->setRowCount(static_cast<int>(plan.rows.size()));
    for (int row = 0; row < table_->rowCount(); ++row) {
        const app::AssignmentRow& r = plan.rows[static_cast<size_t>(row)];
        // Column 0 holds the list's line number and column 1 the address; each change from
        // AssignmentChanges fills the next column from 2 on.
        table_->setItem(row, 0, cell(std::to_string(r.line)));
        table_->setItem(row, 1, cell(r.device->ethernetAddressText()));
        int column = 2;
        for (const std::string& change : app::AssignmentChanges(r))
            table_->setItem(row, column++, cell(change));
    }
}
