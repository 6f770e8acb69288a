// The settings dialogs' edits applied to the records of CNetDevice: only a field that was edited
// and differs is stored, and only then is its record dirty, so an untouched dialog writes nothing.
#include "app/host.h"
#include "app/net_device.h"
#include "app/peer_map.h"
#include "app/report_error.h"

namespace app {

namespace {

constexpr uint8_t kIdSwitches = 0x3F;  // DIP switches 0 to 5 set the module ID
constexpr uint8_t kEmailSwitch = 0x80; // DIP switch 7 lets the module send e-mail
constexpr Ip4 kAllOnes{255, 255, 255, 255};

std::string_view trimmed(std::string_view s) {
    constexpr std::string_view kBlanks = " \t\r\n\v\f";
    const size_t first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

// Stores value into field when given and different; true when it did.
template <class T> bool store(T& field, const std::optional<T>& value) {
    if (!value || *value == field) return false;
    field = *value;
    return true;
}

} // namespace

GeneralSettings CNetDevice::generalSettings() const {
    return {moduleId_,   name_,    description_, obtainIpAutomatically_, ipAddress_,
            subnetMask_, gateway_, inUseIp_,     inUseSubnet_,           inUseGateway_};
}

bool CNetDevice::moduleIdLocked() const {
    return (deviceDef_[devdef::kDipSwitches] & kIdSwitches) != 0;
}

void CNetDevice::ApplyGeneral(const GeneralEdit& edit) {
    if (!moduleIdLocked() && store(moduleId_, edit.moduleId)) dirty_.moduleId = true;
    if (store(name_, edit.name)) dirty_.name = true;
    if (store(description_, edit.description)) dirty_.description = true;
    if (!secondGeneration()) {
        if (store(ipAddress_, edit.ipAddress)) dirty_.ip = true;
        return;
    }
    if (store(obtainIpAutomatically_, edit.obtainIpAutomatically)) dirty_.ip = true;
    // Automatic addressing shows the addresses in use; the configured ones stay as they are.
    if (obtainIpAutomatically_) return;
    if (store(ipAddress_, edit.ipAddress)) dirty_.ip = true;
    if (store(gateway_, edit.gateway)) dirty_.ip = true;
    if (store(subnetMask_, edit.subnetMask)) dirty_.subnet = dirty_.ip = true;
}

// Each setting edited is stored; the others keep their bits as read (a parity code 1, which
// shows as none, stays 1).
void CNetDevice::ApplySerialSetup(const SerialEdit& edit) {
    const bool second = secondGeneration();
    SerialSetup s = serialSetup_;
    if (edit.baudRate) s.setBaudRate(*edit.baudRate);
    if (edit.stopBits) s.setStopBits(*edit.stopBits);
    if (edit.dataBits) s.setDataBits(*edit.dataBits);
    if (edit.parity) s.setParity(*edit.parity);
    if (edit.mode) s.setMode(*edit.mode, second);
    if (second && edit.useRts) s.setUseRts(*edit.useRts);
    if (second && edit.rtsPreDelayMs) s.setRtsPreDelayMs(*edit.rtsPreDelayMs);
    if (second && edit.rtsPostDelayMs) s.setRtsPostDelayMs(*edit.rtsPostDelayMs);
    if (s.bytes == serialSetup_.bytes) return;
    s.settleMode(second);
    serialSetup_ = s;
    dirty_.serial = true;
}

// The sender address is required whether edited or not; so is a usable server address.
std::optional<Refusal<EmailField>> CNetDevice::ApplyEmailConfig(const EmailEdit& edit) {
    const std::string sender =
        edit.senderEmail.value_or(emailConfig_.text(EmailConfig::kSenderEmail));
    if (trimmed(sender).empty())
        return Refusal<EmailField>{EmailField::SenderEmail, kSenderRequiredText, kErrorCaption,
                                   Icon::Exclamation};
    if (!IsUsablePeerIp(edit.serverIp))
        return Refusal<EmailField>{EmailField::ServerIp, kServerRequiredText, kErrorCaption,
                                   Icon::Exclamation};
    EmailConfig& e = emailConfig_;
    bool changed = false;
    const auto text = [&](size_t offset, const std::optional<std::string>& value) {
        if (value && e.text(offset) != *value) changed = e.setText(offset, *value) || changed;
    };
    text(EmailConfig::kCcAddresses, edit.ccAddresses);
    if (edit.senderEmail) text(EmailConfig::kSenderEmail, std::string(trimmed(*edit.senderEmail)));
    text(EmailConfig::kSenderName, edit.senderName);
    if (edit.smtpPort && e.smtpPort() != *edit.smtpPort)
        e.setSmtpPort(*edit.smtpPort), changed = true;
    if (edit.timeoutSeconds && e.timeoutSeconds() != *edit.timeoutSeconds)
        e.setTimeoutSeconds(*edit.timeoutSeconds), changed = true;
    if (e.serverIp() != edit.serverIp) e.setServerIp(edit.serverIp), changed = true;
    if (changed) dirty_.email = true;
    return std::nullopt;
}

size_t CNetDevice::ApplyNodeMap(const NodeMap& edited) {
    size_t copied = 0;
    for (size_t i = 0; i < kNodeMapEntries; ++i) {
        const PeerEntry e = PeerEntryAt(edited, i);
        if (e == PeerEntryAt(nodeMap_, i)) continue;
        SetPeerEntry(nodeMap_, i, e);
        dirty_.nodeMap[i / kNodeMapBlockEntries] = true;
        ++copied;
    }
    return copied;
}

void CNetDevice::RemindOfEmailSwitch() {
    if ((deviceDef_[devdef::kDipSwitches] & kEmailSwitch) == 0)
        host().MessageBox(kEmailSwitchReminderText, kEmailSwitchReminderCaption, Buttons::Ok,
                          Icon::Exclamation);
}

std::optional<Refusal<SubnetField>> CNetDevice::ApplySubnetMask(const Ip4& mask) {
    if (mask == kAllOnes)
        return Refusal<SubnetField>{SubnetField::Mask, kAllOnesMaskText, kErrorCaption, Icon::None};
    if (mask != subnetMask_) {
        subnetMask_ = mask;
        dirty_.subnet = dirty_.ip = true;
    }
    return std::nullopt;
}

} // namespace app
