/*
 * Parses command-line assignments of the form KEY=VALUE into a ModuleEdits, then reads, edits and
 * writes the module's records from them. The kKeys table holds each key's help text, the kind of
 * module it needs and a parser. TakeSetting finds the key, checks the module with missing() and
 * runs the parser, which only fills optional fields of the edits. PlanModuleEdits then reads each
 * record an edit touches, applies the edits to the device and collects the pending records.
 * ApplyModuleEdits runs that plan and writes the records in a fixed order.
 */
#include "app/setting_keys.h"

#include "app/field_checks.h"
#include "app/module_text.h"
#include "app/module_types.h"
#include "app/net_device.h"

#include "app/report_error.h"
#include "setup_items.h"

#include "nliwire/ethernet_address.h"

#include <algorithm>

namespace app {

namespace {

// One byte of each e-mail text field is kept for the terminating NUL that EmailConfig::setText
// requires.
constexpr size_t kMaxEmailTextBytes = EmailConfig::kTextField - 1;

using Error = std::optional<std::string>;

// Which modules a key applies to; missing() turns a mismatch into the reason shown to the user.
enum class Needs { Any, SecondGeneration, FirstGeneration, SerialPort, Lcm, Email };

// One settable key. The help text in takes is listed by SettingKeys, and take writes the parsed
// value into edits or returns why it was refused.
struct Key {
    std::string_view key;
    std::string_view takes;
    Needs needs;
    Error (*take)(std::string_view value, const CNetDevice& device, ModuleEdits& edits);
};

Error bad(std::string_view value, std::string_view takes) {
    return "\"" + std::string(value) + "\" is not " + std::string(takes);
}

// Forwards the check's message on failure; on success it relies on the value being present.
template <class T> Error checked(const Checked<T>& c, std::optional<T>& into) {
    if (!c.ok()) return c.message;
    into = *c.value;
    return std::nullopt;
}

// The length limit applies to the bytes produced by EncodeModuleText, after the optional CR
// insertion, not to the characters typed.
Error moduleText(std::string_view value, size_t maximum, std::optional<std::string>& into,
                 bool crlf = false) {
    std::string text(value);
    if (crlf) { // a line break is CR LF on the module
        std::string withCr;
        for (char c : text) {
            // Adds CR only before an LF that lacks one, so "a\nb" becomes "a\r\nb" while "a\r\nb"
            // stays as it is.
            if (c == '\n' && (withCr.empty() || withCr.back() != '\r')) withCr += '\r';
            withCr += c;
        }
        text = withCr;
    }
    Checked<std::string> bytes = EncodeModuleText(text);
    if (!bytes.ok()) return bytes.message;
    if (bytes.value->size() > maximum)
        return "longer than " + std::to_string(maximum) + " characters";
    into = std::move(*bytes.value);
    return std::nullopt;
}

Error address(std::string_view value, std::optional<Ip4>& into) {
    const auto ip = ParseIp(value);
    if (!ip) return bad(value, "an address (a.b.c.d)");
    into = ip;
    return std::nullopt;
}

Error onOff(std::string_view value, std::optional<bool>& into) {
    if (value != "on" && value != "off") return bad(value, "on or off");
    into = value == "on";
    return std::nullopt;
}

template <class T>
Error number(std::string_view value, uint32_t minimum, uint32_t maximum, std::optional<T>& into) {
    std::optional<uint32_t> n;
    if (auto e = checked(CheckUnsignedRange(value, minimum, maximum), n)) return e;
    into = static_cast<T>(*n);
    return std::nullopt;
}

Error protocol(std::string_view value, ProtocolSettings::Field field, ModuleEdits& edits) {
    // The bounds come from the control table entry with the same field, so "retries" takes 0 to
    // 100 while the timeouts take 0 to 65535.
    for (const ProtocolSettingsControl& c : kProtocolSettingsControls) {
        if (c.field != field) continue;
        std::optional<uint16_t> n;
        if (auto e = number(value, c.minimum, c.maximum, n)) return e;
        edits.protocol.emplace_back(field, *n);
        return std::nullopt;
    }
    // The Modbus time-out has no spin box of its own range; it is a 16-bit count.
    std::optional<uint16_t> n;
    if (auto e = number(value, 0, 65535, n)) return e;
    edits.protocol.emplace_back(field, *n);
    return std::nullopt;
}

// constexpr: the terminal builds its help from this table while static objects are made.
constexpr Key kKeys[] = {
    {"id", "a module ID", Needs::Any,
     [](std::string_view v, const CNetDevice& d, ModuleEdits& e) -> Error {
         // Any of the ID switches being on refuses the key rather than silently ignoring it, as
         // ApplyGeneral would.
         if (d.moduleIdLocked()) return "the module's DIP switches set its module ID";
         return checked(CheckUnsigned(v), e.general.moduleId);
     }},
    {"name", "a text of up to 255 characters", Needs::Any,
     [](std::string_view v, const CNetDevice&, ModuleEdits& e) {
         return moduleText(v, items::kMaxStringLength, e.general.name);
     }},
    {"description", "a text of up to 255 characters", Needs::Any,
     [](std::string_view v, const CNetDevice&, ModuleEdits& e) {
         return moduleText(v, items::kMaxStringLength, e.general.description, true);
     }},
    {"ip", "an address (a.b.c.d)", Needs::Any,
     [](std::string_view v, const CNetDevice& d, ModuleEdits& e) {
         // When no dhcp value has been given yet, giving an address on a second-generation module
         // turns automatic addressing off explicitly. A dhcp key given earlier is kept, and one
         // given later overwrites this.
         if (d.secondGeneration() && !e.general.obtainIpAutomatically)
             e.general.obtainIpAutomatically = false; // an address given is configured
         return address(v, e.general.ipAddress);
     }},
    {"mask", "an address (a.b.c.d)", Needs::Any,
     [](std::string_view v, const CNetDevice& d, ModuleEdits& e) -> Error {
         // A first-generation mask goes into a separate field, which PlanModuleEdits applies
         // through the common advanced settings record.
         std::optional<Ip4>& into = d.secondGeneration() ? e.general.subnetMask : e.subnetMask;
         return address(v, into);
     }},
    {"gateway", "an address (a.b.c.d)", Needs::SecondGeneration,
     [](std::string_view v, const CNetDevice&, ModuleEdits& e) {
         return address(v, e.general.gateway);
     }},
    {"dhcp", "on or off", Needs::SecondGeneration,
     [](std::string_view v, const CNetDevice&, ModuleEdits& e) {
         return onOff(v, e.general.obtainIpAutomatically);
     }},
    {"serial.baud", "a baud rate", Needs::SerialPort,
     [](std::string_view v, const CNetDevice&, ModuleEdits& e) {
         return checked(CheckUnsigned(v), e.serial.baudRate);
     }},
    {"serial.data-bits", "7 or 8", Needs::SerialPort,
     [](std::string_view v, const CNetDevice&, ModuleEdits& e) -> Error {
         if (v != "7" && v != "8") return bad(v, "7 or 8");
         // The check above leaves only "7" or "8", so the first digit is the whole value.
         e.serial.dataBits = v[0] - '0';
         return std::nullopt;
     }},
    {"serial.stop-bits", "1 or 2", Needs::SerialPort,
     [](std::string_view v, const CNetDevice&, ModuleEdits& e) -> Error {
         if (v != "1" && v != "2") return bad(v, "1 or 2");
         e.serial.stopBits = v[0] - '0';
         return std::nullopt;
     }},
    {"serial.parity", "none, odd or even", Needs::SerialPort,
     [](std::string_view v, const CNetDevice&, ModuleEdits& e) -> Error {
         using P = SerialSetup::Parity;
         if (v == "none")
             e.serial.parity = P::None;
         else if (v == "odd")
             e.serial.parity = P::Odd;
         else if (v == "even")
             e.serial.parity = P::Even;
         else
             return bad(v, "none, odd or even");
         return std::nullopt;
     }},
    {"serial.mode",
     "slave or master (first generation); k-sequence-slave, modbus-slave or master-proxy",
     Needs::SerialPort,
     [](std::string_view v, const CNetDevice& d, ModuleEdits& e) -> Error {
         using M = SerialSetup::Mode;
         const bool second = d.secondGeneration();
         // Each generation accepts only its own mode names, so "master" is refused on a
         // second-generation module.
         if (!second && v == "slave")
             e.serial.mode = M::Slave;
         else if (!second && v == "master")
             e.serial.mode = M::Master;
         else if (second && v == "k-sequence-slave")
             e.serial.mode = M::KSequenceSlave;
         else if (second && v == "modbus-slave")
             e.serial.mode = M::ModbusSlave;
         else if (second && v == "master-proxy")
             e.serial.mode = M::MasterProxy;
         else
             return bad(v, second ? "k-sequence-slave, modbus-slave or master-proxy"
                                  : "slave or master");
         return std::nullopt;
     }},
    {"serial.rts", "on or off (second generation)", Needs::SerialPort,
     [](std::string_view v, const CNetDevice& d, ModuleEdits& e) -> Error {
         if (!d.secondGeneration()) return "a first-generation module has no RTS setting";
         return onOff(v, e.serial.useRts);
     }},
    {"serial.rts-pre-delay", "0 to 510 ms, in steps of 2 (second generation)", Needs::SerialPort,
     [](std::string_view v, const CNetDevice& d, ModuleEdits& e) -> Error {
         if (!d.secondGeneration()) return "a first-generation module has no RTS delays";
         // Only the upper bound is checked here; the parser does not enforce the steps of 2 named
         // in the help text.
         return number(v, 0, kMaxRtsDelayMs, e.serial.rtsPreDelayMs);
     }},
    {"serial.rts-post-delay", "0 to 510 ms, in steps of 2 (second generation)", Needs::SerialPort,
     [](std::string_view v, const CNetDevice& d, ModuleEdits& e) -> Error {
         if (!d.secondGeneration()) return "a first-generation module has no RTS delays";
         return number(v, 0, kMaxRtsDelayMs, e.serial.rtsPostDelayMs);
     }},
    {"protocol.ack-timeout", "0 to 65535 ms", Needs::Lcm,
     [](std::string_view v, const CNetDevice&, ModuleEdits& e) {
         return protocol(v, ProtocolSettings::kAckTimeout, e);
     }},
    {"protocol.response-timeout", "0 to 65535 ms", Needs::Lcm,
     [](std::string_view v, const CNetDevice&, ModuleEdits& e) {
         return protocol(v, ProtocolSettings::kResponseTimeout, e);
     }},
    {"protocol.retries", "0 to 100", Needs::Lcm,
     [](std::string_view v, const CNetDevice&, ModuleEdits& e) {
         return protocol(v, ProtocolSettings::kRetries, e);
     }},
    {"protocol.k-retries", "0 to 100", Needs::Lcm,
     [](std::string_view v, const CNetDevice&, ModuleEdits& e) {
         return protocol(v, ProtocolSettings::kKSequenceRetries, e);
     }},
    {"protocol.modbus-timeout", "0 to 65535 ms", Needs::Lcm,
     [](std::string_view v, const CNetDevice&, ModuleEdits& e) {
         return protocol(v, ProtocolSettings::kModbusTimeout, e);
     }},
    {"email.from-name", "a text of up to 127 characters", Needs::Email,
     [](std::string_view v, const CNetDevice&, ModuleEdits& e) {
         // Each e-mail key marks the e-mail record edited before its value is parsed, so the flag
         // is set even when the value is refused.
         e.emailEdited = true;
         return moduleText(v, kMaxEmailTextBytes, e.email.senderName);
     }},
    {"email.from", "an e-mail address of up to 127 characters", Needs::Email,
     [](std::string_view v, const CNetDevice&, ModuleEdits& e) {
         e.emailEdited = true;
         return moduleText(v, kMaxEmailTextBytes, e.email.senderEmail);
     }},
    {"email.cc", "addresses, up to 127 characters", Needs::Email,
     [](std::string_view v, const CNetDevice&, ModuleEdits& e) {
         e.emailEdited = true;
         return moduleText(v, kMaxEmailTextBytes, e.email.ccAddresses);
     }},
    {"email.server", "the mail server's address (a.b.c.d)", Needs::Email,
     [](std::string_view v, const CNetDevice&, ModuleEdits& e) -> Error {
         e.emailEdited = true;
         std::optional<Ip4> ip;
         if (auto error = address(v, ip)) return error;
         e.email.serverIp = *ip;
         return std::nullopt;
     }},
    {"email.port", "0 to 65535", Needs::Email,
     [](std::string_view v, const CNetDevice&, ModuleEdits& e) {
         e.emailEdited = true;
         return number(v, 0, 65535, e.email.smtpPort);
     }},
    {"email.timeout", "seconds", Needs::Email,
     [](std::string_view v, const CNetDevice&, ModuleEdits& e) {
         e.emailEdited = true;
         return checked(CheckUnsigned(v), e.email.timeoutSeconds);
     }},
};

// Returns why a key cannot apply to this device, or nothing when it can. E-mail needs both a
// communication module and the second generation.
std::optional<std::string> missing(Needs needs, const CNetDevice& d) {
    const bool lcm = d.family() == family::kLCM;
    switch (needs) {
    case Needs::Any:
        return std::nullopt;
    case Needs::SecondGeneration:
        if (!d.secondGeneration()) return "a first-generation module has no such setting";
        return std::nullopt;
    case Needs::FirstGeneration:
        if (d.secondGeneration()) return "a second-generation module has no such setting";
        return std::nullopt;
    case Needs::SerialPort:
        if (d.family() != family::kNBX) return "only base controllers have a serial port setup";
        return std::nullopt;
    case Needs::Lcm:
        if (!lcm) return "only communication modules have protocol settings";
        return std::nullopt;
    case Needs::Email:
        if (!lcm || !d.secondGeneration())
            return "only second-generation communication modules send e-mail";
        return std::nullopt;
    }
    // Reached only for a Needs value outside the enumerators.
    return std::nullopt;
}

} // namespace

// True when any serial value was given, which makes PlanModuleEdits read the serial setup first.
bool ModuleEdits::serialEdited() const {
    return serial.baudRate || serial.stopBits || serial.dataBits || serial.parity || serial.mode ||
           serial.useRts || serial.rtsPreDelayMs || serial.rtsPostDelayMs;
}

std::optional<std::string> TakeSetting(std::string_view assignment, const CNetDevice& device,
                                       ModuleEdits& edits) {
    // The split is at the first '=', so "name=a=b" sets name to "a=b" and "=x" asks for an empty
    // key, which is reported as unknown.
    const size_t equals = assignment.find('=');
    if (equals == std::string_view::npos)
        return "\"" + std::string(assignment) + "\" is not KEY=VALUE";
    const std::string_view key = assignment.substr(0, equals);
    const std::string_view value = assignment.substr(equals + 1);
    for (const Key& k : kKeys) {
        if (k.key != key) continue;
        // Keys are matched exactly against kKeys, and the first match decides. Both the module
        // check and the parser's error are prefixed with the key.
        if (auto why = missing(k.needs, device)) return std::string(key) + ": " + *why;
        if (auto error = k.take(value, device, edits)) return std::string(key) + ": " + *error;
        return std::nullopt;
    }
    return "unknown setting \"" + std::string(key) + "\" (set --help lists them)";
}

const std::vector<SettingKey>& SettingKeys() {
    // Built once, on the first call; the views point into the constexpr table.
    static const std::vector<SettingKey> keys = [] {
        std::vector<SettingKey> v;
        for (const Key& k : kKeys)
            v.push_back({k.key, k.takes});
        return v;
    }();
    return keys;
}

// Each kind of edit first reads the record it changes, so that fields not edited keep the module's
// values. The plan stops at the first failed read or refusal, and the result kept is that of the
// last read done. General edits are applied last, and only when nothing earlier failed.
EditPlan PlanModuleEdits(CNetDevice& d, const ModuleEdits& edits) {
    EditPlan plan;
    if (edits.emailEdited) {
        if (Failed(plan.result = d.ReadLCMEmailConfig())) return plan;
        EmailEdit email = edits.email;
        // An unset server address stands for the module's current one, so ApplyEmailConfig's
        // usable-address check also covers a server that was never edited.
        if (email.serverIp == Ip4{}) email.serverIp = d.emailRecord().serverIp();
        if (const auto refusal = d.ApplyEmailConfig(email)) {
            plan.refusal = std::string(refusal->text);
            return plan;
        }
    }
    if (edits.subnetMask) {
        if (Failed(plan.result = d.ReadCommonAdvancedSettings())) return plan;
        if (const auto refusal = d.ApplySubnetMask(*edits.subnetMask)) {
            plan.refusal = std::string(refusal->text);
            return plan;
        }
    }
    if (edits.serialEdited()) {
        if (Failed(plan.result = d.ReadSerialSetup())) return plan;
        d.ApplySerialSetup(edits.serial);
    }
    if (!edits.protocol.empty()) {
        if (Failed(plan.result = d.ReadLCMProtcolSettings())) return plan;
        for (const auto& [field, value] : edits.protocol)
            d.SetProtocolSetting(field, value);
    }
    d.ApplyGeneral(edits.general);
    plan.records = d.PendingRecords();
    return plan;
}

EditOutcome ApplyModuleEdits(CNetDevice& d, const ModuleEdits& edits) {
    EditOutcome out;
    const EditPlan plan = PlanModuleEdits(d, edits);
    out.refusal = plan.refusal;
    out.result = plan.result;
    // Nothing is written when any read failed or any edit was refused.
    if (out.refusal || Failed(out.result)) return out;
    // The records that do not move the module first, its identity and address last.
    for (auto write : {&CNetDevice::WriteSerialSetup, &CNetDevice::WriteLCMProtocolSettings,
                       &CNetDevice::WriteLCMEMailConfig, &CNetDevice::WriteCommonAdvancedSettings,
                       &CNetDevice::WriteGeneral})
        if (Failed(out.result = (d.*write)())) return out;
    // The e-mail switch reminder is shown only after every write has succeeded.
    if (edits.emailEdited) d.RemindOfEmailSwitch();
    return out;
}

} // namespace app
