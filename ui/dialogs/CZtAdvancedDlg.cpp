/*
 * Edits a single field, the subnet mask. The constructor reads the common advanced settings from
 * the module and shows the mask from the general settings. OK lets the device check and take the
 * new mask before the settings are written back.
 */
#include "CZtAdvancedDlg.h"

#include "CFieldChecks.h"
#include "CIpAddressEdit.h"
#include "DialogSupport.h"

#include "app/net_db.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

CZtAdvancedDlg::CZtAdvancedDlg(app::CNetDevice& device, QWidget* parent)
    : QDialog(parent), device_(device), mask_(new CIpAddressEdit) {
    setWindowTitle(QStringLiteral("ZT Ethernet Advanced Settings"));
    auto* form = new QFormLayout;
    form->addRow(dialogs::FieldLabel(QStringLiteral("Subnet Mask:"), mask_), mask_);
    mask_->setFieldName(QStringLiteral("Subnet Mask"));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addStretch(1);
    layout->addWidget(dialogs::ConfirmButtons(this, QStringLiteral("Ok")));
    device_.ReadCommonAdvancedSettings();
    mask_->setAddress(device_.generalSettings().subnetMask);
}

void CZtAdvancedDlg::accept() {
    // A refusal from the device is shown at the mask field, and the dialog stays open with nothing
    // written.
    if (const auto refusal = device_.ApplySubnetMask(mask_->address())) {
        CFieldChecks(device_.host()).refuse(mask_, refusal->text, refusal->caption, refusal->icon);
        return;
    }
    device_.WriteCommonAdvancedSettings();
    QDialog::accept();
}
