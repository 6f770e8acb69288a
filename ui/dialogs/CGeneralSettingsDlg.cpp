#include "CGeneralSettingsDlg.h"

#include "CFieldChecks.h"
#include "CIpAddressEdit.h"
#include "CSpinEdit.h"
#include "DialogSupport.h"

#include "app/net_db.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

using dialogs::FieldLabel;

namespace {

constexpr long long kModuleIdMax = 2147483647;
constexpr uint8_t kIdSwitches = 0x3F; // DIP switches 0 to 5 set the module ID
constexpr int kDescriptionLines = 3;

} // namespace

CGeneralSettingsDlg::CGeneralSettingsDlg(app::CNetDevice& device, QWidget* parent)
    : QDialog(parent), device_(device), secondGeneration_(device.secondGeneration()),
      moduleId_(new CSpinEdit), name_(new QLineEdit), description_(new QPlainTextEdit),
      ip_(new CIpAddressEdit) {
    setWindowTitle(QStringLiteral("General Settings"));
    auto* form = new QFormLayout;
    form->addRow(FieldLabel(QStringLiteral("Module ID:"), moduleId_), moduleId_);
    form->addRow(FieldLabel(QStringLiteral("Name:"), name_), name_);
    description_->setTabChangesFocus(true);
    description_->setFixedHeight(description_->fontMetrics().lineSpacing() * kDescriptionLines +
                                 2 * description_->frameWidth() +
                                 static_cast<int>(2 * description_->document()->documentMargin()));
    form->addRow(FieldLabel(QStringLiteral("Description:"), description_), description_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    auto* addresses = new QFormLayout;
    if (secondGeneration_) {
        automatic_ = new QRadioButton(QStringLiteral("Obtain an IP address automatically "));
        configured_ = new QRadioButton(QStringLiteral("Use the following IP settings"));
        auto* group = new QButtonGroup(this);
        group->addButton(automatic_);
        group->addButton(configured_);
        layout->addWidget(automatic_);
        layout->addWidget(configured_);
        subnet_ = new CIpAddressEdit;
        gateway_ = new CIpAddressEdit;
        addresses->addRow(FieldLabel(QStringLiteral("IP Address:"), ip_), ip_);
        addresses->addRow(FieldLabel(QStringLiteral("Subnet mask:"), subnet_), subnet_);
        addresses->addRow(FieldLabel(QStringLiteral("Gateway:"), gateway_), gateway_);
        subnet_->setFieldName(QStringLiteral("Subnet mask"));
        gateway_->setFieldName(QStringLiteral("Gateway"));
        addresses->setContentsMargins(style()->pixelMetric(QStyle::PM_IndicatorWidth) * 2, 0, 0, 0);
        connect(automatic_, &QRadioButton::clicked, this, &CGeneralSettingsDlg::radioClicked);
        connect(configured_, &QRadioButton::clicked, this, &CGeneralSettingsDlg::radioClicked);
    } else {
        form->addRow(FieldLabel(QStringLiteral("IP Address:"), ip_), ip_);
    }
    ip_->setFieldName(QStringLiteral("IP Address"));
    layout->addLayout(addresses);
    layout->addStretch(1);
    layout->addWidget(dialogs::ConfirmButtons(this, QStringLiteral("OK")));

    moduleId_->setRange(0, kModuleIdMax);
    moduleId_->setText(QString::number(device.moduleId));
    moduleId_->setEnabled((device.deviceDef[app::devdef::kDipSwitches] & kIdSwitches) == 0);
    name_->setText(dialogs::FromModuleText(device.name));
    description_->setPlainText(dialogs::WithLfBreaks(dialogs::FromModuleText(device.description)));
    for (QWidget* field : std::initializer_list<QWidget*>{moduleId_->edit(), name_, description_})
        shown_.remember(field);
    if (secondGeneration_) {
        (device.obtainIpAutomatically ? automatic_ : configured_)->setChecked(true);
        fillAddresses();
    } else {
        ip_->setAddress(device.ipAddress);
    }
    // Both forms align their fields: the label column of the address rows matches the first.
    addresses->setLabelAlignment(form->labelAlignment());
}

void CGeneralSettingsDlg::fillAddresses() {
    const bool automatic = automatic_->isChecked();
    ip_->setAddress(automatic ? device_.inUseIp : device_.ipAddress);
    subnet_->setAddress(automatic ? device_.inUseSubnet : device_.subnetMask);
    gateway_->setAddress(automatic ? device_.inUseGateway : device_.gateway);
    for (CIpAddressEdit* f : {ip_, subnet_, gateway_})
        f->setEnabled(!automatic);
}

bool CGeneralSettingsDlg::checkFields(uint32_t& moduleId) {
    CFieldChecks checks(device_.document.host());
    const auto id = checks.unsignedInt(moduleId_->edit());
    if (!id) return false;
    moduleId = *id;
    return true;
}

void CGeneralSettingsDlg::radioClicked() {
    uint32_t id = 0;
    if (checkFields(id)) fillAddresses();
}

// Only the fields the person edited reach the module: a name or description shown as read goes
// back as the very bytes read, whatever the display made of them.
void CGeneralSettingsDlg::accept() {
    uint32_t id = 0;
    if (!checkFields(id)) return;
    CFieldChecks texts(device_.document.host());
    std::optional<std::string> name, description;
    if (shown_.edited(name_)) name = texts.moduleText(name_, name_->text());
    if (shown_.edited(description_))
        description =
            texts.moduleText(description_, dialogs::WithCrLfBreaks(description_->toPlainText()));
    if (texts.failed()) return;
    app::CNetDevice& d = device_;
    if (name && *name != d.name) d.name = *name, d.nameDirty = true;
    if (description && *description != d.description)
        d.description = *description, d.descriptionDirty = true;
    if (shown_.edited(moduleId_->edit()) && id != d.moduleId)
        d.moduleId = id, d.moduleIdDirty = true;
    if (!secondGeneration_) {
        if (ip_->address() != d.ipAddress) d.ipAddress = ip_->address(), d.ipDirty = true;
    } else {
        const bool automatic = automatic_->isChecked();
        if (automatic != d.obtainIpAutomatically)
            d.obtainIpAutomatically = automatic, d.ipDirty = true;
        if (!automatic) {
            if (ip_->address() != d.ipAddress) d.ipAddress = ip_->address(), d.ipDirty = true;
            if (gateway_->address() != d.gateway) d.gateway = gateway_->address(), d.ipDirty = true;
            if (subnet_->address() != d.subnetMask)
                d.subnetMask = subnet_->address(), d.subnetDirty = true, d.ipDirty = true;
        }
    }
    d.WriteGeneral();
    QDialog::accept();
}
