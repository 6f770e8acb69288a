// What a settings dialog hands to the module: the fields the person edited, each with its new
// value (a field left out keeps what the module holds), and the refusal an edit can meet. The
// record's own operation on CNetDevice (ApplyGeneral, ApplySerialSetup, ApplyEmailConfig,
// ApplySubnetMask) decides what changes and marks its record dirty; the dialog then writes it.
#pragma once

#include "app/host.h"
#include "app/records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace app {

// Why an edit was refused: the text the person is told, its caption and icon, and the field at
// fault (the dialog puts the focus there and stays open).
template <class Field> struct Refusal {
    Field field;
    std::string_view text;
    std::string_view caption;
    Icon icon;
};

// General Settings. Texts are module bytes (its code page). The module ID is not taken while the
// DIP switches set it; second-generation modules take the addresses only when configured (not
// automatic), first-generation ones only the IP address.
struct GeneralEdit {
    std::optional<uint32_t> moduleId{};
    std::optional<std::string> name{};
    std::optional<std::string> description{};
    std::optional<bool> obtainIpAutomatically{};
    std::optional<Ip4> ipAddress{};
    std::optional<Ip4> subnetMask{};
    std::optional<Ip4> gateway{};
};

// What the General Settings dialog shows of a module.
struct GeneralSettings {
    uint32_t moduleId = 0;
    std::string name;        // module bytes
    std::string description; // module bytes, line breaks CR LF
    bool obtainIpAutomatically = false;
    Ip4 ipAddress{}, subnetMask{}, gateway{};
    Ip4 inUseIp{}, inUseSubnet{}, inUseGateway{};
};

// Serial port settings; the RTS fields count on second-generation modules only.
struct SerialEdit {
    std::optional<uint32_t> baudRate{};
    std::optional<int> stopBits{}; // 1 or 2
    std::optional<int> dataBits{}; // 7 or 8
    std::optional<SerialSetup::Parity> parity{};
    std::optional<SerialSetup::Mode> mode{};
    std::optional<bool> useRts{};
    std::optional<uint16_t> rtsPreDelayMs{};
    std::optional<uint16_t> rtsPostDelayMs{};
};
inline constexpr uint32_t kMaxRtsDelayMs = 510;

// E-mail configuration. The texts are module bytes already checked for length; the server
// address is always given (the dialog shows no "untouched" state for it).
struct EmailEdit {
    std::optional<std::string> senderName{};
    std::optional<std::string> senderEmail{}; // stored without leading and trailing blanks
    std::optional<std::string> ccAddresses{};
    std::optional<uint16_t> smtpPort{};
    std::optional<uint32_t> timeoutSeconds{};
    Ip4 serverIp{};
};
enum class EmailField { SenderEmail, ServerIp };
inline constexpr std::string_view kSenderRequiredText = "Error...the sender address is required!";
inline constexpr std::string_view kServerRequiredText =
    "Error...the email server IP address is required!";
inline constexpr std::string_view kEmailSwitchReminderText =
    "Just a reminder...\n\nDIP switch 7 on your LCM100 (the highest switch) must be turned on for "
    "the EMail instructions to work properly!";
inline constexpr std::string_view kEmailSwitchReminderCaption = "Attention!";

// The subnet mask of the advanced settings of modules without an IP setup record.
enum class SubnetField { Mask };
inline constexpr std::string_view kAllOnesMaskText =
    "Subnet Mask Address is invalid!\n\nIt must not be 255.255.255.255.";

} // namespace app
