/*
 * Edits one peer entry of the node map, as either an LCM peer or a Modbus/TCP server, starting
 * from the fields that app::PeerEntryFieldsFrom decodes. The widgets are laid out, filled and
 * enabled for the checked protocol, and only then remembered in shown_, so the starting values do
 * not count as edits. accept either returns the entry untouched, when an existing one was not
 * edited, or checks the fields and rebuilds entry_ for the checked protocol; the caller reads the
 * outcome with result().
 */
#include "CPeerEntryDlg.h"

#include "CFieldChecks.h"
#include "CIpAddressEdit.h"
#include "CSelectLcmDlg.h"
#include "DialogSupport.h"

#include "app/net_db.h"
#include "app/report_error.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLayoutItem>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

using dialogs::FieldLabel;
using dialogs::qs;

namespace {

// Six hexadecimal pairs, upper case, '_' in unfilled positions, the blanks kept as separators.
constexpr const char* kEthernetMask = ">hh hh hh hh hh hh;_";

// The display text under the mask reads like "AA BB CC DD EE FF"; positions 2, 5, 8 and so on are
// the blank separators and are skipped, leaving twelve characters. Unfilled positions remain as
// '_' in the result.
std::string ethernetDigits(const QLineEdit* field) {
    std::string twelve;
    const QString shown = field->displayText();
    for (qsizetype k = 0; k < shown.size(); ++k)
        if (k % 3 != 2) twelve += static_cast<char>(shown[k].toLatin1());
    return twelve;
}

} // namespace

CPeerEntryDlg::CPeerEntryDlg(app::CNetDevice& device, const app::PeerEntry& entry, QWidget* parent)
    : QDialog(parent), device_(device), entry_(entry), number_(new QLineEdit),
      lcm_(new QRadioButton(QStringLiteral("LCM"))),
      modbus_(new QRadioButton(QStringLiteral("Modbus/TCP"))),
      find_(new QPushButton(QStringLiteral("Find Qx-LCM..."))), lcmIp_(new CIpAddressEdit),
      ethernet_(new QLineEdit), modbusIp_(new CIpAddressEdit), port_(new QLineEdit),
      unitId_(new QLineEdit) {
    // Decoded once, with the device's generation taken into account; isNew_ is kept because accept
    // treats new and existing entries differently.
    const app::PeerEntryFields f = app::PeerEntryFieldsFrom(entry, device.secondGeneration());
    isNew_ = f.isNew;
    setWindowTitle(f.isNew ? QStringLiteral("Add Device Address")
                           : QStringLiteral("Edit Device Address"));
    ethernet_->setInputMask(QString::fromLatin1(kEthernetMask));
    ethernet_->setMinimumWidth(
        ethernet_->fontMetrics().horizontalAdvance(QStringLiteral("WW WW WW WW WW WW")));
    lcmIp_->setFieldName(QStringLiteral("LCM IP Address"));
    modbusIp_->setFieldName(QStringLiteral("Modbus/TCP IP Address"));
    layOut();
    fill(f);
    connect(lcm_, &QRadioButton::clicked, this, &CPeerEntryDlg::updateWidgets);
    connect(modbus_, &QRadioButton::clicked, this, &CPeerEntryDlg::updateWidgets);
    connect(find_, &QPushButton::clicked, this, &CPeerEntryDlg::findLcm);
    updateWidgets();
    // Must run after fill so that the values decoded from the entry are the baseline; if it ran
    // earlier, every field would count as edited.
    for (QWidget* field : fields())
        shown_.remember(field);
}

// The device number on top, then one group per protocol, their fields in one label column.
void CPeerEntryDlg::layOut() {
    auto* top = new QFormLayout;
    top->addRow(FieldLabel(QStringLiteral("RX/WX Device Number:"), number_), number_);
    auto* group = new QButtonGroup(this);
    group->addButton(lcm_);
    group->addButton(modbus_);

    auto* lcmBox = new QGroupBox;
    auto* lcmForm = new QFormLayout(lcmBox);
    lcmForm->addRow(lcm_, find_);
    lcmForm->addRow(FieldLabel(QStringLiteral("IP Address:"), lcmIp_), lcmIp_);
    lcmIp_->setFieldName(QStringLiteral("LCM IP Address"));
    lcmForm->addRow(FieldLabel(QStringLiteral("Ethernet Address:"), ethernet_), ethernet_);
    auto* modbusBox = new QGroupBox;
    auto* modbusForm = new QFormLayout(modbusBox);
    modbusForm->addRow(modbus_);
    modbusForm->addRow(FieldLabel(QStringLiteral("IP Address:"), modbusIp_), modbusIp_);
    modbusIp_->setFieldName(QStringLiteral("Modbus/TCP IP Address"));
    modbusForm->addRow(FieldLabel(QStringLiteral("Port:"), port_), port_);
    modbusForm->addRow(FieldLabel(QStringLiteral("Unit ID:"), unitId_), unitId_);
    // Both group forms share one label column width, so the fields of the two groups start at the
    // same x position.
    dialogs::AlignLabelColumns({lcmForm, modbusForm});

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(lcmBox);
    layout->addWidget(modbusBox);
    layout->addStretch(1);
    layout->addWidget(dialogs::ConfirmButtons(this, QStringLiteral("OK")));
}

void CPeerEntryDlg::fill(const app::PeerEntryFields& f) {
    number_->setText(QString::number(f.deviceNumber));
    (f.modbus ? modbus_ : lcm_)->setChecked(true);
    ethernet_->setText(qs(app::EthernetFieldText(f.mac)));
    // Both address fields get the same address, so switching protocols keeps the address shown.
    lcmIp_->setAddress(f.ip);
    modbusIp_->setAddress(f.ip);
    port_->setText(QString::number(f.port));
    unitId_->setText(QString::number(f.unitId));
}

std::vector<QWidget*> CPeerEntryDlg::fields() const {
    // The radio buttons are included, so changing only the protocol still counts as an edit in
    // anyEdited.
    return {number_, lcm_, modbus_, lcmIp_, ethernet_, modbusIp_, port_, unitId_};
}

bool CPeerEntryDlg::anyEdited() const {
    const std::vector<QWidget*> all = fields();
    return std::any_of(all.begin(), all.end(),
                       [this](const QWidget* field) { return shown_.edited(field); });
}

// First-generation modules know LCM peers only.
void CPeerEntryDlg::updateWidgets() {
    // On a first-generation module the Modbus button is disabled, but an entry that fill marked as
    // Modbus stays checked.
    modbus_->setEnabled(device_.secondGeneration());
    const bool lcm = lcm_->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{find_, lcmIp_, ethernet_})
        w->setEnabled(lcm);
    for (QWidget* w : std::initializer_list<QWidget*>{modbusIp_, port_, unitId_})
        w->setEnabled(!lcm);
}

void CPeerEntryDlg::findLcm() {
    CSelectLcmDlg select(device_.db(), this);
    // The module is taken only when the selection dialog was accepted and something was chosen.
    if (select.exec() == QDialog::Accepted && select.chosen()) takeModule(*select.chosen());
}

void CPeerEntryDlg::takeModule(const app::CNetDevice& module) {
    const app::GeneralSettings general = module.generalSettings();
    // The device number comes from the chosen module's ID; only the LCM fields and both IP fields
    // change, and port and unit ID are left as they are.
    number_->setText(QString::number(general.moduleId));
    ethernet_->setText(qs(app::EthernetFieldText(module.macAddress())));
    lcmIp_->setAddress(general.ipAddress);
    modbusIp_->setAddress(general.ipAddress);
}

void CPeerEntryDlg::accept() {
    // An entry confirmed as shown stays exactly as the module holds it, bits and bytes the
    // editor would not write itself included (another protocol's entry too).
    if (!isNew_ && !anyEdited()) return QDialog::accept();
    // Port and unit ID are checked even for an LCM entry, so an invalid value in a disabled Modbus
    // field still blocks OK.
    CFieldChecks checks(device_.host());
    const auto number = checks.unsignedInt(number_);
    const auto port = checks.int16(port_);
    const auto unitId = checks.byte(unitId_);
    if (checks.failed()) return;
    // The number passed the unsigned check but must also fit within the peer number limit before
    // it is narrowed to a byte.
    if (*number > app::kMaxPeerDeviceNumber) {
        checks.refuse(number_, app::kPeerNumberText, app::kPeerCaption, app::Icon::None);
        return;
    }
    const auto deviceNumber = static_cast<uint8_t>(*number);
    // Byte 15 of the original entry is passed to both entry builders, so the value it held
    // survives the rebuild.
    const uint8_t byte15 = entry_[15];
    if (modbus_->isChecked()) {
        const app::Ip4 ip = modbusIp_->address();
        if (!app::IsUsablePeerIp(ip)) {
            checks.refuse(modbusIp_, app::kPeerInvalidIpText, app::kPeerCaption,
                          app::Icon::Exclamation);
            return;
        }
        entry_ =
            app::ModbusPeerEntry(deviceNumber, ip, static_cast<uint16_t>(*port), *unitId, byte15);
    } else {
        // An incomplete address still contains '_' characters, and the parser's empty result leads
        // to the refusal below before the IP address is looked at.
        const auto mac = app::ParseEthernetField(ethernetDigits(ethernet_));
        if (!mac) {
            checks.refuse(ethernet_, app::kPeerIncompleteText, app::kPeerCaption,
                          app::Icon::Exclamation);
            return;
        }
        const app::Ip4 ip = lcmIp_->address();
        if (!app::IsUsablePeerIp(ip)) {
            checks.refuse(lcmIp_, app::kPeerInvalidIpText, app::kPeerCaption,
                          app::Icon::Exclamation);
            return;
        }
        entry_ = app::LcmPeerEntry(deviceNumber, *mac, ip, byte15);
    }
    QDialog::accept();
}
