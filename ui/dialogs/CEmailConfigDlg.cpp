#include "CEmailConfigDlg.h"

#include "CFieldChecks.h"
#include "CIpAddressEdit.h"
#include "DialogSupport.h"

#include "app/net_db.h"
#include "app/peer_map.h"
#include "app/report_error.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

using app::EmailConfig;
using dialogs::FieldLabel;

namespace {

constexpr size_t kMaxText = EmailConfig::kTextField - 1; // room for the terminating zero
constexpr uint8_t kEmailSwitch = 0x80;                   // DIP switch 7
constexpr int kCcLines = 3;
constexpr std::string_view kSenderRequiredText = "Error...the sender address is required!";
constexpr std::string_view kServerRequiredText = "Error...the email server IP address is required!";
constexpr std::string_view kReminderText =
    "Just a reminder...\n\nDIP switch 7 on your LCM100 (the highest switch) must be turned on for "
    "the EMail instructions to work properly!";

std::string trimmed(const std::string& s) {
    const char* blanks = " \t\r\n\v\f";
    const size_t first = s.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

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
    for (QLineEdit* e : {senderName_, senderAddress_})
        e->setMaxLength(static_cast<int>(kMaxText));
    cc_->setTabChangesFocus(true);
    cc_->setFixedHeight(cc_->fontMetrics().lineSpacing() * kCcLines + 2 * cc_->frameWidth() +
                        static_cast<int>(2 * cc_->document()->documentMargin()));
    const int digits = port_->fontMetrics().horizontalAdvance(QStringLiteral("00000000000"));
    port_->setMinimumWidth(digits);
    timeout_->setMinimumWidth(digits);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(note("* Denotes required field"));
    layout->addStretch(1);
    layout->addWidget(dialogs::ConfirmButtons(this, QStringLiteral("OK")));

    device_.ReadLCMEmailConfig();
    const EmailConfig& e = device_.emailConfig;
    senderName_->setText(dialogs::FromModuleText(e.text(EmailConfig::kSenderName)));
    senderAddress_->setText(dialogs::FromModuleText(e.text(EmailConfig::kSenderEmail)));
    cc_->setPlainText(
        dialogs::WithLfBreaks(dialogs::FromModuleText(e.text(EmailConfig::kCcAddresses))));
    port_->setText(QString::number(static_cast<int16_t>(e.smtpPort())));
    timeout_->setText(QString::number(static_cast<int32_t>(e.timeoutSeconds())));
    server_->setAddress(e.serverIp());
    dialogs::LimitModuleLength(cc_, static_cast<int>(kMaxText));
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
    if (bytes && !checks.maxChars(field, *bytes, kMaxText)) return std::nullopt;
    return bytes;
}

void CEmailConfigDlg::accept() {
    app::Host& host = device_.document.host();
    CFieldChecks checks(host);
    const auto name = editedText(checks, senderName_, senderName_->text());
    const auto sender = editedText(checks, senderAddress_, senderAddress_->text());
    const auto cc = editedText(checks, cc_, dialogs::WithCrLfBreaks(cc_->toPlainText()));
    std::optional<int16_t> port;
    std::optional<int32_t> timeout;
    if (shown_.edited(port_)) port = checks.int16(port_);
    if (shown_.edited(timeout_)) timeout = checks.int32(timeout_);
    if (checks.failed()) return;
    if (trimmed(dialogs::ss(senderAddress_->text())).empty()) {
        checks.refuse(senderAddress_, kSenderRequiredText, app::kErrorCaption,
                      app::Icon::Exclamation);
        return;
    }
    const app::Ip4 server = server_->address();
    if (!app::IsUsablePeerIp(server)) {
        checks.refuse(server_, kServerRequiredText, app::kErrorCaption, app::Icon::Exclamation);
        return;
    }

    EmailConfig& e = device_.emailConfig;
    bool changed = false;
    const auto text = [&](size_t offset, const std::optional<std::string>& value) {
        if (value && e.text(offset) != *value) changed = e.setText(offset, *value) || changed;
    };
    text(EmailConfig::kCcAddresses, cc);
    text(EmailConfig::kSenderEmail, sender ? std::optional(trimmed(*sender)) : std::nullopt);
    text(EmailConfig::kSenderName, name);
    if (port && e.smtpPort() != static_cast<uint16_t>(*port))
        e.setSmtpPort(static_cast<uint16_t>(*port)), changed = true;
    if (timeout && e.timeoutSeconds() != static_cast<uint32_t>(*timeout))
        e.setTimeoutSeconds(static_cast<uint32_t>(*timeout)), changed = true;
    if (e.serverIp() != server) e.setServerIp(server), changed = true;
    if (changed) device_.emailDirty = true;
    device_.WriteLCMEMailConfig();
    if ((device_.deviceDef[app::devdef::kDipSwitches] & kEmailSwitch) == 0)
        host.MessageBox(kReminderText, "Attention!", app::Buttons::Ok, app::Icon::Exclamation);
    QDialog::accept();
}
