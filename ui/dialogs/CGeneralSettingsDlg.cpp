/*
 * Shows one device's general settings, filled from shownModule_, the settings taken from the
 * device at construction. Second-generation modules get a choice between automatic and configured
 * addressing, with IP, subnet and gateway rows indented under it. Other modules get a single IP
 * row in the identity form. Fields are remembered after fill, so edit() includes the id, name and
 * description only when they were changed, and accept applies that edit to the device and writes
 * it. Switching the addressing choice refills the address rows and enables them only for
 * configured addressing.
 */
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

// The largest signed 32-bit value, used as the Module ID spin edit's upper bound.
constexpr long long kModuleIdMax = 2147483647;
constexpr int kDescriptionLines = 3;

} // namespace

CGeneralSettingsDlg::CGeneralSettingsDlg(app::CNetDevice& device, QWidget* parent)
    : QDialog(parent), device_(device), shownModule_(device.generalSettings()),
      secondGeneration_(device.secondGeneration()), moduleId_(new CSpinEdit), name_(new QLineEdit),
      description_(new QPlainTextEdit), ip_(new CIpAddressEdit) {
    setWindowTitle(QStringLiteral("General Settings"));
    auto* layout = new QVBoxLayout(this);
    QFormLayout* form = identityForm();
    layout->addLayout(form);
    if (secondGeneration_) {
        // addressChoice adds the radio buttons to layout itself and returns the address form,
        // which is added after them, so the radios sit above the rows.
        QFormLayout* addresses = addressChoice(layout);
        layout->addLayout(addresses);
        // Both forms align their fields: the label column of the address rows matches the first.
        addresses->setLabelAlignment(form->labelAlignment());
    } else {
        form->addRow(FieldLabel(QStringLiteral("IP Address:"), ip_), ip_);
    }
    // The IP field is named in both branches, since each of them places ip_.
    ip_->setFieldName(QStringLiteral("IP Address"));
    layout->addStretch(1);
    layout->addWidget(dialogs::ConfirmButtons(this, QStringLiteral("OK")));
    // fill has to follow the layout, because for second-generation modules it checks a radio
    // button that addressChoice creates.
    fill();
    updateWidgets();
}

QFormLayout* CGeneralSettingsDlg::identityForm() {
    auto* form = new QFormLayout;
    form->addRow(FieldLabel(QStringLiteral("Module ID:"), moduleId_), moduleId_);
    form->addRow(FieldLabel(QStringLiteral("Name:"), name_), name_);
    description_->setTabChangesFocus(true);
    dialogs::SetHeightInLines(description_, kDescriptionLines);
    form->addRow(FieldLabel(QStringLiteral("Description:"), description_), description_);
    moduleId_->setRange(0, kModuleIdMax);
    return form;
}

// Second generation: automatic or configured addressing, the address rows indented under the
// choice.
QFormLayout* CGeneralSettingsDlg::addressChoice(QVBoxLayout* layout) {
    automatic_ = new QRadioButton(QStringLiteral("Obtain an IP address automatically "));
    configured_ = new QRadioButton(QStringLiteral("Use the following IP settings"));
    auto* group = new QButtonGroup(this);
    group->addButton(automatic_);
    group->addButton(configured_);
    layout->addWidget(automatic_);
    layout->addWidget(configured_);
    subnet_ = new CIpAddressEdit;
    gateway_ = new CIpAddressEdit;
    auto* addresses = new QFormLayout;
    addresses->addRow(FieldLabel(QStringLiteral("IP Address:"), ip_), ip_);
    addresses->addRow(FieldLabel(QStringLiteral("Subnet mask:"), subnet_), subnet_);
    addresses->addRow(FieldLabel(QStringLiteral("Gateway:"), gateway_), gateway_);
    subnet_->setFieldName(QStringLiteral("Subnet mask"));
    gateway_->setFieldName(QStringLiteral("Gateway"));
    // A left margin of twice the radio indicator width indents the address rows under the choice.
    addresses->setContentsMargins(style()->pixelMetric(QStyle::PM_IndicatorWidth) * 2, 0, 0, 0);
    connect(automatic_, &QRadioButton::clicked, this, &CGeneralSettingsDlg::radioClicked);
    connect(configured_, &QRadioButton::clicked, this, &CGeneralSettingsDlg::radioClicked);
    return addresses;
}

void CGeneralSettingsDlg::fill() {
    const app::GeneralSettings& g = shownModule_;
    moduleId_->setText(QString::number(g.moduleId));
    name_->setText(dialogs::FromModuleText(g.name));
    description_->setPlainText(dialogs::WithLfBreaks(dialogs::FromModuleText(g.description)));
    // Remembered after their texts are set, so the loaded values count as unedited.
    // moduleId_->edit() is the inner line edit that the checks read.
    for (QWidget* field : std::initializer_list<QWidget*>{moduleId_->edit(), name_, description_})
        shown_.remember(field);
    if (secondGeneration_) {
        (g.obtainIpAutomatically ? automatic_ : configured_)->setChecked(true);
        fillAddresses();
    } else {
        ip_->setAddress(g.ipAddress);
    }
}

void CGeneralSettingsDlg::fillAddresses() {
    const app::GeneralSettings& g = shownModule_;
    const bool automatic = automatic_->isChecked();
    // Automatic addressing shows the addresses the module is using, while configured addressing
    // shows the stored ones.
    ip_->setAddress(automatic ? g.inUseIp : g.ipAddress);
    subnet_->setAddress(automatic ? g.inUseSubnet : g.subnetMask);
    gateway_->setAddress(automatic ? g.inUseGateway : g.gateway);
}

void CGeneralSettingsDlg::updateWidgets() {
    // A locked module ID disables the field on every generation of module.
    moduleId_->setEnabled(!device_.moduleIdLocked());
    if (!secondGeneration_) return;
    for (CIpAddressEdit* f : {ip_, subnet_, gateway_})
        f->setEnabled(!automatic_->isChecked());
}

bool CGeneralSettingsDlg::checkFields(uint32_t& moduleId) {
    CFieldChecks checks(device_.host());
    // A module ID that is not a valid unsigned number shows its message and gives false.
    // radioClicked then skips refilling the rows, and edit() returns nothing.
    const auto id = checks.unsignedInt(moduleId_->edit());
    if (!id) return false;
    moduleId = *id;
    return true;
}

void CGeneralSettingsDlg::radioClicked() {
    uint32_t id = 0;
    if (!checkFields(id)) return;
    fillAddresses();
    updateWidgets();
}

// The fields the person edited, as the module will hold them; nothing when one is refused. A
// name or description shown as read is left out and keeps the very bytes read, whatever the
// display made of them. The addresses are passed as shown: the module decides which it takes.
std::optional<app::GeneralEdit> CGeneralSettingsDlg::edit() {
    uint32_t id = 0;
    if (!checkFields(id)) return std::nullopt;
    // This is a second checks object for the texts. The id has already passed, and the first
    // object belonged to checkFields.
    CFieldChecks texts(device_.host());
    app::GeneralEdit e;
    // The id is set in the edit only when its field was edited.
    if (shown_.edited(moduleId_->edit())) e.moduleId = id;
    if (shown_.edited(name_)) e.name = texts.moduleText(name_, name_->text());
    if (shown_.edited(description_))
        e.description =
            texts.moduleText(description_, dialogs::WithCrLfBreaks(description_->toPlainText()));
    // A refused name or description yields no edit at all, so accept leaves the dialog open.
    if (texts.failed()) return std::nullopt;
    // The addresses are always included, edited or not.
    e.ipAddress = ip_->address();
    if (secondGeneration_) {
        e.obtainIpAutomatically = automatic_->isChecked();
        e.subnetMask = subnet_->address();
        e.gateway = gateway_->address();
    }
    return e;
}

void CGeneralSettingsDlg::accept() {
    const std::optional<app::GeneralEdit> e = edit();
    if (!e) return;
    // ApplyGeneral runs before WriteGeneral. A refused edit returns before either call, leaving
    // the device untouched and the dialog open.
    device_.ApplyGeneral(*e);
    device_.WriteGeneral();
    QDialog::accept();
}
