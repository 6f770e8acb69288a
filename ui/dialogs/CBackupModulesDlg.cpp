/*
 * Asks which modules to back up and into which folder. A radio pair chooses between every listed
 * module and the selected one, and a folder field with a Browse button gives the folder. All is
 * checked at start, and the selected-module choice is disabled when no module name is passed, so
 * allModules() stays true unless the person switches. Each edit of the folder text reruns
 * updateWidgets, which keeps the Ok-role button disabled while the trimmed folder is empty.
 * Callers read allModules() and folder() once the dialog is accepted.
 */
#include "CBackupModulesDlg.h"

#include "DialogSupport.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// The folder field shows a path this long, in average characters, without scrolling.
constexpr int kFolderWidthChars = 48;

} // namespace

CBackupModulesDlg::CBackupModulesDlg(int modules, const QString& selected, const QString& folder,
                                     QWidget* parent)
    : QDialog(parent), all_(new QRadioButton(QStringLiteral("&All modules (%1)").arg(modules))),
      selected_(new QRadioButton(
          selected.isEmpty() ? QStringLiteral("Only the &selected module")
                             : QStringLiteral("Only the &selected module (%1)").arg(selected))),
      folder_(new QLineEdit(folder)), browse_(new QPushButton(QStringLiteral("B&rowse..."))) {
    setWindowTitle(QStringLiteral("Back Up Modules"));
    auto* which = new QGroupBox(QStringLiteral("Modules"));
    auto* whichLayout = new QVBoxLayout(which);
    whichLayout->addWidget(all_);
    whichLayout->addWidget(selected_);
    all_->setChecked(true);
    selected_->setEnabled(!selected.isEmpty());
    browse_->setAccessibleName(QStringLiteral("Choose the folder"));
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(folder_, 1);
    folderRow->addWidget(browse_);
    auto* form = new QFormLayout;
    form->addRow(dialogs::FieldLabel(QStringLiteral("&Folder:"), folder_), folderRow);
    auto* note =
        new QLabel(QStringLiteral("Each module's settings are saved in a file named by its "
                                  "Ethernet address; an older backup of it is replaced."));
    note->setWordWrap(true);
    buttons_ = dialogs::ConfirmButtons(this, QStringLiteral("Back Up"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(which);
    layout->addLayout(form);
    layout->addWidget(note);
    layout->addStretch(1);
    layout->addWidget(buttons_);
    folder_->setMinimumWidth(fontMetrics().averageCharWidth() * kFolderWidthChars);
    connect(browse_, &QPushButton::clicked, this, &CBackupModulesDlg::browse);
    connect(folder_, &QLineEdit::textChanged, this, &CBackupModulesDlg::updateWidgets);
    // Run once here so the button starts disabled when the folder passed in is empty or blank,
    // since textChanged only fires on later edits.
    updateWidgets();
}

bool CBackupModulesDlg::allModules() const {
    return all_->isChecked();
}

QString CBackupModulesDlg::folder() const {
    // Trimmed, so a folder of only spaces counts as empty and surrounding spaces never reach the
    // path.
    return folder_->text().trimmed();
}

void CBackupModulesDlg::browse() {
    // The chooser opens at the current folder text. On cancel or an empty selection the field is
    // left alone; otherwise setText fires textChanged, which re-evaluates the Back Up button.
    QFileDialog chooser(this, QStringLiteral("Folder for the Backups"), folder());
    chooser.setFileMode(QFileDialog::Directory);
    chooser.setOption(QFileDialog::ShowDirsOnly, true);
    if (chooser.exec() == QDialog::Accepted && !chooser.selectedFiles().isEmpty())
        folder_->setText(chooser.selectedFiles().first());
}

// A backup needs a folder to go to.
void CBackupModulesDlg::updateWidgets() {
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(!folder().isEmpty());
}
