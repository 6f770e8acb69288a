/*
 * Lets the person choose the device each of COM1 to COM8 opens. Each port gets an editable combo
 * box offering an empty entry plus the paths app::SerialDeviceCandidates returns, preset to the
 * device the profile holds for that port. The dialog itself stores nothing; the owner must call
 * save after acceptance to write each box's trimmed text back to the profile.
 */
#include "CComPortDlg.h"

#include "app/link_choices.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

CComPortDlg::CComPortDlg(app::Profile& profile, QWidget* parent)
    : QDialog(parent), profile_(profile) {
    setWindowTitle(QStringLiteral("COM Port Devices"));
    auto* layout = new QVBoxLayout(this);
    auto* note = new QLabel(QStringLiteral("The device each serial port opens. Leave a port "
                                           "empty to use /dev/ttyS0 for COM1, /dev/ttyS1 for "
                                           "COM2, and so on."),
                            this);
    note->setWordWrap(true);
    layout->addWidget(note);
    auto* form = new QFormLayout;
    // The leading empty entry lets a port be set back to its default from the list.
    QStringList candidates{QString()};
    for (const std::string& path : app::SerialDeviceCandidates())
        candidates << QString::fromStdString(path);
    for (int port = 1; port <= 8; ++port) {
        auto* box = new QComboBox(this);
        box->setEditable(true);
        box->addItems(candidates);
        box->setCurrentText(QString::fromStdString(
            profile_.GetString(app::kSettingsSection, app::CommDeviceValue(port)).value_or("")));
        // The placeholder shows the default an empty entry stands for; for example, COM3 shows
        // /dev/ttyS2.
        box->lineEdit()->setPlaceholderText(QStringLiteral("/dev/ttyS%1").arg(port - 1));
        // "&%1" makes the port digit the mnemonic, and setBuddy sends that shortcut to the box.
        auto* label = new QLabel(QStringLiteral("COM&%1:").arg(port), this);
        label->setBuddy(box);
        // The field a screen reader lands on is the box's line edit, which the label does not
        // reach.
        box->lineEdit()->setAccessibleName(QStringLiteral("COM%1 device").arg(port));
        form->addRow(label, box);
        // Ports are numbered from 1 and the array from 0, so COM1 is devices_[0].
        devices_[port - 1] = box;
    }
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void CComPortDlg::save() {
    // Every port is written, empty ones too, so clearing a box replaces a stored device with an
    // empty value.
    for (int port = 1; port <= 8; ++port)
        profile_.WriteString(app::kSettingsSection, app::CommDeviceValue(port),
                             devices_[port - 1]->currentText().trimmed().toStdString());
}
