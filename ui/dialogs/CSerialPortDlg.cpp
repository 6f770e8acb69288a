/*
 * Edits a module's serial port settings. The constructor builds the controls for the module's
 * generation and reads the setup from the module; when that read succeeds it fills the controls
 * and remembers in shown_ what each one shows. accept() checks the RTS delays and the lists, then
 * puts only the controls whose shown value changed into a SerialEdit, applies it to the device's
 * record and writes the record to the module. When the read fails nothing is remembered, every
 * control counts as edited and all of them are written, which is why unchosen lists are refused.
 */
#include "CSerialPortDlg.h"

#include "CFieldChecks.h"
#include "DialogSupport.h"

#include "app/net_db.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

using app::SerialSetup;
using dialogs::FieldLabel;

namespace {

const QStringList kFirstGenerationBauds{"300",   "1200",  "2400",  "9600",
                                        "19200", "28800", "33600", "56000"};
const QStringList kSecondGenerationBauds{"300",   "600",   "1200",  "2400",  "4800",  "9600",
                                         "14400", "19200", "38400", "57600", "115200"};
// Radio order of the port modes.
const SerialSetup::Mode kFirstModes[] = {SerialSetup::Mode::Slave, SerialSetup::Mode::Master};
const SerialSetup::Mode kSecondModes[] = {SerialSetup::Mode::KSequenceSlave,
                                          SerialSetup::Mode::ModbusSlave,
                                          SerialSetup::Mode::MasterProxy};

// Builds a fixed list with nothing chosen (index -1), so a list that fill() never set is seen by
// complete() as unchosen.
QComboBox* list(const QStringList& items) {
    auto* c = new QComboBox;
    c->addItems(items);
    c->setCurrentIndex(-1);
    return c;
}

} // namespace

CSerialPortDlg::CSerialPortDlg(app::CNetDevice& device, QWidget* parent)
    : QDialog(parent), device_(device), secondGeneration_(device.secondGeneration()),
      baud_(new QComboBox), dataBits_(list({"7", "8"})), stopBits_(list({"1", "2"})),
      parity_(list({"None", "Odd", "Even"})), mode_(new QButtonGroup(this)) {
    setWindowTitle(QStringLiteral("Serial Port Settings"));
    auto* layout = new QVBoxLayout(this);
    auto* groups = new QHBoxLayout;
    groups->addWidget(asyncGroup(), 1);
    groups->addWidget(modeGroupBox());
    layout->addLayout(groups);
    // useRts_, preDelay_ and postDelay_ are created only by rtsGroup(), so they stay null on a
    // first-generation module; every later use is guarded by secondGeneration_.
    if (secondGeneration_) layout->addWidget(rtsGroup());
    layout->addStretch(1);
    layout->addWidget(dialogs::ConfirmButtons(this, QStringLiteral("Ok")));

    // Only a result of 0 is taken as a good read; any other leaves the controls blank and shown_
    // empty.
    if (device_.ReadSerialSetup() == 0) fill();
}

QGroupBox* CSerialPortDlg::asyncGroup() {
    baud_->setEditable(true);
    // Typed rates are not added to the list, and the blank index and text keep the field empty
    // until fill() sets the module's rate.
    baud_->setInsertPolicy(QComboBox::NoInsert);
    baud_->addItems(secondGeneration_ ? kSecondGenerationBauds : kFirstGenerationBauds);
    baud_->setCurrentIndex(-1);
    baud_->setEditText(QString());
    auto* async = new QGroupBox(QStringLiteral("Async Settings"));
    auto* form = new QFormLayout(async);
    form->addRow(FieldLabel(QStringLiteral("Baud Rate:"), baud_), baud_);
    form->addRow(FieldLabel(QStringLiteral("Data Bits:"), dataBits_), dataBits_);
    form->addRow(FieldLabel(QStringLiteral("Stop Bits:"), stopBits_), stopBits_);
    form->addRow(FieldLabel(QStringLiteral("Parity:"), parity_), parity_);
    return async;
}

QGroupBox* CSerialPortDlg::modeGroupBox() {
    auto* modes = new QGroupBox(QStringLiteral("Port Mode"));
    auto* modeColumn = new QVBoxLayout(modes);
    const QStringList modeNames = secondGeneration_
                                      ? QStringList{"K-Seq Slave", "Modbus Slave", "Master/Proxy"}
                                      : QStringList{"Slave", "Master"};
    // Button ids run from 0 to n-1 in the order of kFirstModes or kSecondModes, and accept()
    // indexes those arrays by checkedId(); e.g. a checked "Modbus Slave" has id 1 and maps to
    // ModbusSlave.
    for (int k = 0; k < modeNames.size(); ++k) {
        auto* b = new QRadioButton(modeNames[k]);
        mode_->addButton(b, k);
        modeColumn->addWidget(b);
    }
    modeColumn->addStretch(1);
    return modes;
}

QGroupBox* CSerialPortDlg::rtsGroup() {
    useRts_ = new QCheckBox(QStringLiteral("Use RTS"));
    preDelay_ = new QLineEdit(QStringLiteral("0"));
    postDelay_ = new QLineEdit(QStringLiteral("0"));
    auto* rts = new QGroupBox;
    auto* grid = new QGridLayout(rts);
    grid->addWidget(useRts_, 0, 0, 1, 3);
    grid->addWidget(FieldLabel(QStringLiteral("RTS Pre-transmit Delay:"), preDelay_), 1, 0);
    grid->addWidget(preDelay_, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("milliseconds")), 1, 2);
    grid->addWidget(FieldLabel(QStringLiteral("RTS Post-transmit Delay:"), postDelay_), 2, 0);
    grid->addWidget(postDelay_, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("milliseconds")), 2, 2);
    grid->setColumnStretch(1, 1);
    return rts;
}

void CSerialPortDlg::fill() {
    const SerialSetup& s = device_.serialRecord();
    baud_->setEditText(QString::number(s.baudRate()));
    // Selecting the matching entry keeps text and index in step. A rate outside the list stays as
    // edit text only; since an editable box is compared by its text, it still counts as untouched.
    const int idx = baud_->findText(baud_->currentText());
    if (idx >= 0) baud_->setCurrentIndex(idx);
    // Any data-bit count other than 8 shows as 7, and any stop-bit count other than 2 shows as 1.
    dataBits_->setCurrentIndex(s.dataBits() == 8 ? 1 : 0);
    stopBits_->setCurrentIndex(s.stopBits() == 2 ? 1 : 0);
    // The parity value is used directly as the list index, so the list order None, Odd, Even must
    // follow the Parity enumeration.
    parity_->setCurrentIndex(static_cast<int>(s.parity()));
    const SerialSetup::Mode m = s.mode(secondGeneration_);
    int modeIndex = 0;
    // The comparison with ModbusSlave converts true to index 1, MasterProxy gives 2, and anything
    // else, KSequenceSlave included, gives 0.
    if (secondGeneration_)
        modeIndex = m == SerialSetup::Mode::MasterProxy ? 2 : m == SerialSetup::Mode::ModbusSlave;
    else
        modeIndex = m == SerialSetup::Mode::Master ? 1 : 0;
    mode_->button(modeIndex)->setChecked(true);
    if (secondGeneration_) {
        useRts_->setChecked(s.useRts());
        preDelay_->setText(QString::number(s.rtsPreDelayMs()));
        postDelay_->setText(QString::number(s.rtsPostDelayMs()));
    }
    // Controls are remembered only after every one has been set, so the baseline is the module's
    // values and not the blank defaults.
    for (QWidget* control : controls())
        shown_.remember(control);
}

std::vector<QWidget*> CSerialPortDlg::controls() const {
    std::vector<QWidget*> all{baud_, dataBits_, stopBits_, parity_};
    for (QAbstractButton* b : mode_->buttons())
        all.push_back(b);
    if (secondGeneration_) all.insert(all.end(), {useRts_, preDelay_, postDelay_});
    return all;
}

// A mode change checks one button and unchecks another, so comparing every button catches it.
bool CSerialPortDlg::modeEdited() const {
    const QList<QAbstractButton*> buttons = mode_->buttons();
    return std::any_of(buttons.begin(), buttons.end(),
                       [this](const QAbstractButton* b) { return shown_.edited(b); });
}

// After a failed read the lists may be unchosen: refuse rather than write values nobody chose.
// (A baud text without leading digits is no refusal: it stores 0.)
bool CSerialPortDlg::complete(CFieldChecks& checks) {
    // Fields are checked in this order and only the first unchosen one is refused; an unchecked
    // mode points at the first radio button.
    const std::pair<QWidget*, const char*> unchosen[] = {
        {dataBits_->currentIndex() < 0 ? dataBits_ : nullptr, "Data Bits"},
        {stopBits_->currentIndex() < 0 ? stopBits_ : nullptr, "Stop Bits"},
        {parity_->currentIndex() < 0 ? parity_ : nullptr, "Parity"},
        {mode_->checkedId() < 0 ? mode_->button(0) : nullptr, "Port Mode"},
    };
    for (const auto& [field, what] : unchosen) {
        if (!field) continue;
        checks.refuse(field, std::string("Please choose the ") + what + ".", app::kAppTitle,
                      app::Icon::Exclamation);
        return false;
    }
    return true;
}

// The settings the person changed; the module keeps the others as read.
void CSerialPortDlg::accept() {
    CFieldChecks checks(device_.host());
    const auto edited = [this](const QWidget* control) { return shown_.edited(control); };
    app::SerialEdit e;
    // The delays are checked before complete(), so a bad delay is the one reported; a delay nobody
    // edited is neither checked nor written.
    if (secondGeneration_ && edited(preDelay_))
        if (const auto ms = checks.unsignedRange(preDelay_, 0, app::kMaxRtsDelayMs))
            e.rtsPreDelayMs = static_cast<uint16_t>(*ms);
    if (secondGeneration_ && edited(postDelay_))
        if (const auto ms = checks.unsignedRange(postDelay_, 0, app::kMaxRtsDelayMs))
            e.rtsPostDelayMs = static_cast<uint16_t>(*ms);
    // Returns with the dialog open when a delay failed its check or a list is unchosen; nothing
    // has been applied to the device yet.
    if (checks.failed() || !complete(checks)) return;
    if (edited(baud_)) e.baudRate = app::LeadingNumber(dialogs::ss(baud_->currentText()));
    // Index 1 means 2 stop bits or 8 data bits; index 0 means 1 or 7.
    if (edited(stopBits_)) e.stopBits = stopBits_->currentIndex() == 1 ? 2 : 1;
    if (edited(dataBits_)) e.dataBits = dataBits_->currentIndex() == 1 ? 8 : 7;
    if (edited(parity_)) e.parity = static_cast<SerialSetup::Parity>(parity_->currentIndex());
    if (modeEdited()) {
        // complete() has made sure a button is checked, so checkedId() is 0 or more here.
        const auto modeIndex = static_cast<size_t>(mode_->checkedId());
        e.mode = secondGeneration_ ? kSecondModes[modeIndex] : kFirstModes[modeIndex];
    }
    if (secondGeneration_ && edited(useRts_)) e.useRts = useRts_->isChecked();
    // The edit goes into the device's record first; the whole record is then written to the
    // module.
    device_.ApplySerialSetup(e);
    device_.WriteSerialSetup();
    QDialog::accept();
}
