#include "CZtAdvancedDlg.h"

#include "CFieldChecks.h"
#include "CIpAddressEdit.h"
#include "DialogSupport.h"

#include "app/net_db.h"
#include "app/report_error.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr std::string_view kAllOnesText =
    "Subnet Mask Address is invalid!\n\nIt must not be 255.255.255.255.";
constexpr app::Ip4 kAllOnes{255, 255, 255, 255};

} // namespace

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
    mask_->setAddress(device_.subnetMask);
}

void CZtAdvancedDlg::accept() {
    const app::Ip4 mask = mask_->address();
    if (mask == kAllOnes) {
        CFieldChecks(device_.document.host())
            .refuse(mask_, kAllOnesText, app::kErrorCaption, app::Icon::None);
        return;
    }
    if (mask != device_.subnetMask) {
        device_.subnetMask = mask;
        device_.subnetDirty = device_.ipDirty = true;
    }
    device_.WriteCommonAdvancedSettings();
    QDialog::accept();
}
