/*
 * Builds one labelled field per entry of app::kProtocolSettingsControls, filled from the protocol
 * record that is read from the device before the widgets are built. On OK, only fields the user
 * changed are checked as 16-bit integers and stored with SetProtocolSetting, and then the whole
 * record is written back. The position k in the control table is also the index into fields_,
 * which is how accept matches values to settings.
 */
#include "CLcmAdvancedDlg.h"

#include "CFieldChecks.h"
#include "CSpinEdit.h"
#include "DialogSupport.h"

#include "app/net_db.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <vector>

using dialogs::qs;

CLcmAdvancedDlg::CLcmAdvancedDlg(app::CNetDevice& device, QWidget* parent)
    : QDialog(parent), device_(device) {
    setWindowTitle(qs(app::kProtocolSettingsCaption));
    // The record must be read before the loop below, which fills every field from protocolRecord.
    device_.ReadLCMProtcolSettings();
    auto* layout = new QVBoxLayout(this);
    QGroupBox* group = nullptr;
    QGridLayout* grid = nullptr;
    std::vector<QWidget*> labels;
    for (size_t k = 0; k < app::kProtocolSettingsControls.size(); ++k) {
        const app::ProtocolSettingsControl& c = app::kProtocolSettingsControls[k];
        // A new group box is opened whenever the group name differs from the previous control's,
        // so a group's controls must be consecutive in the table or the group gets a second box
        // with the same title.
        if (!group || group->title() != qs(c.group)) {
            group = new QGroupBox(qs(c.group));
            grid = new QGridLayout(group);
            grid->setColumnStretch(1, 1);
            layout->addWidget(group);
        }
        QWidget* widget = nullptr;
        QLineEdit* edit = nullptr;
        if (c.maximum < 65535) { // the retries: spin buttons
            auto* spin = new CSpinEdit;
            spin->setRange(c.minimum, c.maximum);
            widget = spin;
            edit = spin->edit();
        } else {
            widget = edit = new QLineEdit;
        }
        fields_[k] = edit;
        // Filled before shown_.remember, so the value read from the device is the baseline that
        // CShownFields compares against in accept.
        edit->setText(QString::number(device_.protocolRecord().get(c.field))); // u16 as stored
        shown_.remember(edit);
        const int row = grid->rowCount();
        QLabel* label = dialogs::FieldLabel(qs(c.label), widget);
        edit->setAccessibleName(qs(c.group) + QStringLiteral(" ") + widget->accessibleName());
        labels.push_back(label);
        grid->addWidget(label, row, 0);
        grid->addWidget(widget, row, 1);
        grid->addWidget(new QLabel(qs(c.unit)), row, 2);
    }
    // One label column through every group.
    dialogs::AlignLabels(labels);
    layout->addStretch(1);
    layout->addWidget(dialogs::ConfirmButtons(this, QStringLiteral("Ok")));
}

// An edited field is checked as a 16-bit integer; one nobody touched keeps the value read, even
// one above 32767 that the check would refuse.
void CLcmAdvancedDlg::accept() {
    CFieldChecks checks(device_.host());
    // An empty optional marks a field that was not edited and must not be written.
    std::array<std::optional<int16_t>, app::kProtocolSettingsControls.size()> values{};
    for (size_t k = 0; k < values.size(); ++k)
        if (shown_.edited(fields_[k])) values[k] = checks.int16(fields_[k]);
    // All edited fields are checked before any is stored, so one bad value leaves the device
    // record untouched.
    if (checks.failed()) return;
    for (size_t k = 0; k < values.size(); ++k)
        if (values[k])
            device_.SetProtocolSetting(app::kProtocolSettingsControls[k].field,
                                       static_cast<uint16_t>(*values[k]));
    device_.WriteLCMProtocolSettings();
    QDialog::accept();
}
