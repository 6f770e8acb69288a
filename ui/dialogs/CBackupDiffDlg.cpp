/*
 * Shows where a backup and a module's settings differ, as a read-only three-column table under a
 * summary label. The constructor sets up the table and fills one row per FieldDifference through
 * fill. It hides the table when the list is empty, so only the summary shows. A non-empty question
 * adds a plain-text label and the Yes/No buttons; an empty one gives a single Close button that
 * rejects the dialog.
 */
#include "CBackupDiffDlg.h"

#include "DialogSupport.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The table opens wide enough for a setting and two values side by side, in average characters,
// and a few rows high.
constexpr int kTableWidthChars = 80;
constexpr int kTableHeightLines = 9;

// An empty value is shown as "-" so a blank cell still reads as a value. The flags leave out
// ItemIsEditable, so a cell can be selected but never edited.
QTableWidgetItem* cell(const std::string& text) {
    auto* item = new QTableWidgetItem(text.empty() ? QStringLiteral("-") : dialogs::qs(text));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

// With asking false, Close is the only button and it is wired to reject, so exec() always returns
// Rejected; otherwise the Yes/No answer decides the result.
QDialogButtonBox* answerButtons(QDialog* dialog, bool asking) {
    if (!asking) {
        auto* box = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
        QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
        return box;
    }
    return dialogs::YesNoButtons(dialog);
}

} // namespace

CBackupDiffDlg::CBackupDiffDlg(const QString& title, const QString& summary,
                               const std::vector<app::FieldDifference>& differences,
                               const QString& question, QWidget* parent)
    : QDialog(parent), summary_(new QLabel(summary)), table_(new QTableWidget(0, 3)) {
    setWindowTitle(title);
    summary_->setWordWrap(true);
    // Plain text, so a summary holding angle brackets or ampersands is shown literally rather than
    // read as rich text.
    summary_->setTextFormat(Qt::PlainText);
    table_->setAccessibleName(QStringLiteral("Differences"));
    table_->setHorizontalHeaderLabels(
        {QStringLiteral("Setting"), QStringLiteral("Backup"), QStringLiteral("Module")});
    table_->verticalHeader()->hide();
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Tab moves past the table to the buttons instead of walking through its cells.
    table_->setTabKeyNavigation(false);
    table_->setWordWrap(false);
    // The setting as wide as its name; the two values share the rest.
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    table_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    table_->setMinimumSize(fontMetrics().averageCharWidth() * kTableWidthChars,
                           fontMetrics().lineSpacing() * kTableHeightLines);
    fill(differences);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(summary_);
    layout->addWidget(table_, 1);
    table_->setVisible(!differences.empty());
    if (!question.isEmpty()) {
        auto* ask = new QLabel(question);
        ask->setTextFormat(Qt::PlainText);
        layout->addWidget(ask);
    }
    layout->addWidget(answerButtons(this, !question.isEmpty()));
}

void CBackupDiffDlg::fill(const std::vector<app::FieldDifference>& differences) {
    // The row count is set first so each setItem lands in an existing row. For example, three
    // differences give rows 0 to 2, each holding key, from and to.
    table_->setRowCount(static_cast<int>(differences.size()));
    for (int row = 0; row < table_->rowCount(); ++row) {
        const app::FieldDifference& d = differences[static_cast<size_t>(row)];
        table_->setItem(row, 0, cell(d.key));
        table_->setItem(row, 1, cell(d.from));
        table_->setItem(row, 2, cell(d.to));
    }
}
