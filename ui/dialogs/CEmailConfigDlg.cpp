/*
 * Fills the e-mail settings form from the module's e-mail record. On OK it turns the edited fields
 * into an app::EmailEdit for the device to apply and write. CShownFields remembers each text field
 * as loaded, so only fields the person changed are checked and set in the edit; the others stay
 * absent and keep the module's bytes. CFieldChecks stops at the first refused field. A refusal
 * from ApplyEmailConfig goes through the same checks object, so it focuses the field it names.
 * Only an accepted edit is written and followed by RemindOfEmailSwitch before the dialog closes.
 */
#include "CEmailConfigDlg.h"

#include "CFieldChecks.h"
#include "CIpAddressEdit.h"
#include "DialogSupport.h"

#include "app/net_db.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

using app::EmailConfig;
using dialogs::FieldLabel;

namespace {

// This limit is used both for the edits' lengths and for the byte-length check in editedText.
constexpr size_t kMaxText = EmailConfig::kTextField - 1; // room for the terminating zero
constexpr int kCcLines = 3;

QLabel* note(const char* text) {
    return new QLabel(QString::fromUtf8(text));
}

} // namespace

CEmailConfigDlg::CEmailConfigDlg(app::CNetDevice& device, QWidget* parent)
    : QDialog(parent), device_(device), server_(new CIpAddressEdit), senderName_(new QLineEdit),
      senderAddress_(new QLineEdit), cc_(new QPlainTextEdit), port_(new QLineEdit),
      timeout_(new QLineEdit) {
    setWindowTitle(QStringLiteral("EMail Config"));
    auto* grid = new QGridLayout;
    int row = 0;
    // The label goes in column 0. A field spans columns 1 and 2 unless a hint takes column 2. Only
    // the multi-line Cc box gets a top-aligned label.
    const auto add = [&](const char* label, QWidget* field, QLabel* hint = nullptr) {
        const bool tall = field == static_cast<QWidget*>(cc_);
        grid->addWidget(FieldLabel(QString::fromUtf8(label), field), row, 0,
                        Qt::AlignLeft | (tall ? Qt::AlignTop : Qt::AlignVCenter));
        grid->addWidget(field, row, 1, 1, hint ? 1 : 2);
        if (hint) grid->addWidget(hint, row, 2);
        ++row;
    };
    add("* Server IP Address:", server_);
    server_->setFieldName(QStringLiteral("Server IP Address"));
    add("Sender Name:", senderName_);
    add("* Sender EMail Address:", senderAddress_);
    add("Cc Addresses:", cc_);
    grid->addWidget(note("NOTE: Use commas between addresses"), row++, 1, 1, 2);
    add("* SMTP Port:", port_, note("Default = 25"));
    add("* Timeout:", timeout_, note("Default = 60 sec"));
    grid->setColumnStretch(1, 1);
    // The line edits get Qt's length cap directly; the Cc box, a QPlainTextEdit, is limited
    // through LimitModuleLength once its text is set.
    for (QLineEdit* e : {senderName_, senderAddress_})
        e->setMaxLength(static_cast<int>(kMaxText));
    cc_->setTabChangesFocus(true);
    dialogs::SetHeightInLines(cc_, kCcLines);
    // Wide enough for eleven digits, the length of the most negative 32-bit value with its sign.
    const int digits = port_->fontMetrics().horizontalAdvance(QStringLiteral("00000000000"));
    port_->setMinimumWidth(digits);
    timeout_->setMinimumWidth(digits);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(note("* Denotes required field"));
    layout->addStretch(1);
    layout->addWidget(dialogs::ConfirmButtons(this, QStringLiteral("OK")));

    // The record must be read before emailRecord() is used to fill the fields.
    device_.ReadLCMEmailConfig();
    const EmailConfig& e = device_.emailRecord();
    senderName_->setText(dialogs::FromModuleText(e.text(EmailConfig::kSenderName)));
    senderAddress_->setText(dialogs::FromModuleText(e.text(EmailConfig::kSenderEmail)));
    cc_->setPlainText(
        dialogs::WithLfBreaks(dialogs::FromModuleText(e.text(EmailConfig::kCcAddresses))));
    // Cast to the signed types, so a stored port of 65535 shows as -1, the same form int16 parses
    // back in accept.
    port_->setText(QString::number(static_cast<int16_t>(e.smtpPort())));
    timeout_->setText(QString::number(static_cast<int32_t>(e.timeoutSeconds())));
    server_->setAddress(e.serverIp());
    dialogs::LimitModuleLength(cc_, static_cast<int>(kMaxText));
    // Remembered after all texts are set, so the loaded values count as unedited. The server field
    // is not remembered: its address is always sent.
    for (QWidget* field :
         std::initializer_list<QWidget*>{senderName_, senderAddress_, cc_, port_, timeout_})
        shown_.remember(field);
}

// An edited text as the module will hold it, checked; nothing for a field nobody touched (it
// keeps the bytes the module holds) or one refused.
std::optional<std::string> CEmailConfigDlg::editedText(CFieldChecks& checks, QWidget* field,
                                                       const QString& text) const {
    if (!shown_.edited(field)) return std::nullopt;
    std::optional<std::string> bytes = checks.moduleText(field, text);
    // The length is checked on the encoded bytes, not the displayed characters. A text moduleText
    // refused is already empty here.
    if (bytes && !checks.maxChars(field, *bytes, kMaxText)) return std::nullopt;
    return bytes;
}

void CEmailConfigDlg::accept() {
    CFieldChecks checks(device_.host());
    app::EmailEdit e;
    e.senderName = editedText(checks, senderName_, senderName_->text());
    e.senderEmail = editedText(checks, senderAddress_, senderAddress_->text());
    // Line breaks become CR LF before encoding, reversing the WithLfBreaks used when loading.
    e.ccAddresses = editedText(checks, cc_, dialogs::WithCrLfBreaks(cc_->toPlainText()));
    // The fields hold the numbers as the module's signed types show them.
    if (shown_.edited(port_))
        if (const auto port = checks.int16(port_)) e.smtpPort = static_cast<uint16_t>(*port);
    if (shown_.edited(timeout_))
        if (const auto timeout = checks.int32(timeout_))
            e.timeoutSeconds = static_cast<uint32_t>(*timeout);
    // Any refused check stops here with the dialog left open; its message was shown once already.
    if (checks.failed()) return;
    e.serverIp = server_->address();
    if (const auto refusal = device_.ApplyEmailConfig(e)) {
        // A refusal naming the sender e-mail focuses that field; a refusal naming any other field
        // focuses the server field.
        QWidget* field = refusal->field == app::EmailField::SenderEmail
                             ? static_cast<QWidget*>(senderAddress_)
                             : static_cast<QWidget*>(server_);
        // No check has failed at this point, so refuse still shows the device's text, caption and
        // icon.
        checks.refuse(field, refusal->text, refusal->caption, refusal->icon);
        return;
    }
    device_.WriteLCMEMailConfig();
    device_.RemindOfEmailSwitch();
    QDialog::accept();
}
