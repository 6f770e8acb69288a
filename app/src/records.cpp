/*
 * Converts IPv4 addresses between dotted text and four bytes, and gives typed access to three
 * fixed-size byte records: protocol settings, a serial port setup and an e-mail configuration.
 * Each record keeps its raw bytes in a public array, and its getters and setters read or write
 * fields at fixed offsets through the nli wire helpers. A setter changes only its own field or
 * bits, so a record read from a module can be edited and written back with its other bytes as
 * read. The serial setup packs stop bits, data bits, parity, RTS and mode into the flag byte at
 * offset 4, and it codes the mode differently for each module generation.
 */
#include "app/records.h"

#include "app/text_format.h"

#include "nliwire/le.h"

#include <algorithm>
#include <cstring>

namespace app {

std::string IpText(const Ip4& ip) {
    return Format("%d.%d.%d.%d", ip[0], ip[1], ip[2], ip[3]);
}

std::optional<Ip4> ParseIp(std::string_view text) {
    Ip4 ip{};
    size_t at = 0;
    for (size_t k = 0; k < ip.size(); ++k) {
        if (k > 0) {
            if (at >= text.size() || text[at] != '.') return std::nullopt;
            ++at;
        }
        unsigned value = 0;
        size_t digits = 0;
        // At most three digits are consumed, so in "1234.0.0.0" the group stops at 123 and the
        // leftover '4' fails the dot check.
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 3; ++at, ++digits)
            value = value * 10 + static_cast<unsigned>(text[at] - '0');
        if (digits == 0 || value > 255) return std::nullopt;
        ip[k] = static_cast<uint8_t>(value);
    }
    // Rejects trailing text after the fourth group.
    if (at != text.size()) return std::nullopt;
    return ip;
}

// The range used to validate each protocol setting; protocol() in setting_keys.cpp finds the entry
// by its field and checks the value against its minimum and maximum.
const std::array<ProtocolSettingsControl, 5> kProtocolSettingsControls{{
    {"ACK Timeout:", "RX/WX Settings", ProtocolSettings::kAckTimeout, 0, 65535, "ms"},
    {"Resp. Timeout:", "RX/WX Settings", ProtocolSettings::kResponseTimeout, 0, 65535, "ms"},
    {"Retries:", "RX/WX Settings", ProtocolSettings::kRetries, 0, 100, ""},
    {"Retries:", "KSequence Settings", ProtocolSettings::kKSequenceRetries, 0, 100, ""},
    {"Timeout:", "Modbus Settings", ProtocolSettings::kModbusTimeout, 0, 65535, "ms"},
}};

// The field value is the byte offset of a 16-bit value inside bytes.
uint16_t ProtocolSettings::get(Field f) const {
    return nli::getU16(&bytes[f]);
}
void ProtocolSettings::set(Field f, uint16_t value) {
    nli::putU16(&bytes[f], value);
}

// Clears every byte, then stores the record's own size in its length field; the Modbus timeout
// keeps its zero.
void ProtocolSettings::setDefaults() {
    bytes.fill(0);
    set(kLength, kSize);
    set(kAckTimeout, 10);
    set(kResponseTimeout, 250);
    set(kRetries, 1);
    set(kKSequenceRetries, 2);
}

namespace {
constexpr uint8_t kStopBitsBit = 0x01;
constexpr uint8_t kDataBitsBit = 0x02;
constexpr uint8_t kParityMask = 0x0C;
constexpr uint8_t kFirstGenMasterBit = 0x10;
constexpr uint8_t kRtsBit = 0x20;
constexpr uint8_t kSecondGenModeMask = 0xC0;
// Codes for the two-bit mode field in bits 6 and 7 of a second-generation flag byte; code 0 and
// code 3 both read as KSequenceSlave.
constexpr uint8_t kModeMasterProxy = 1; // bits 6-7
constexpr uint8_t kModeModbusSlave = 2;

void setBit(uint8_t& flags, uint8_t bit, bool on) {
    flags = static_cast<uint8_t>(on ? flags | bit : flags & ~bit);
}
} // namespace

uint32_t SerialSetup::baudRate() const {
    return nli::getU32(bytes.data());
}
void SerialSetup::setBaudRate(uint32_t baud) {
    nli::putU32(bytes.data(), baud);
}
int SerialSetup::stopBits() const {
    return (flags() & kStopBitsBit) ? 2 : 1;
}
int SerialSetup::dataBits() const {
    return (flags() & kDataBitsBit) ? 8 : 7;
}

SerialSetup::Parity SerialSetup::parity() const {
    // Parity codes 0 and 1 both read as None, so a stored 1 survives reading but is lost if
    // setParity is called.
    switch ((flags() & kParityMask) >> 2) {
    case 2:
        return Parity::Odd;
    case 3:
        return Parity::Even;
    default:
        return Parity::None;
    }
}

bool SerialSetup::useRts() const {
    return (flags() & kRtsBit) != 0;
}

SerialSetup::Mode SerialSetup::mode(bool secondGeneration) const {
    if (!secondGeneration) return (flags() & kFirstGenMasterBit) ? Mode::Master : Mode::Slave;
    // On a second-generation module a first-generation master bit still reads as MasterProxy,
    // whatever bits 6 and 7 hold.
    if (flags() & kFirstGenMasterBit) return Mode::MasterProxy;
    switch (flags() >> 6) {
    case kModeMasterProxy:
        return Mode::MasterProxy;
    case kModeModbusSlave:
        return Mode::ModbusSlave;
    default:
        return Mode::KSequenceSlave;
    }
}

void SerialSetup::setStopBits(int bits) {
    setBit(bytes[4], kStopBitsBit, bits == 2);
}
void SerialSetup::setDataBits(int bits) {
    setBit(bytes[4], kDataBitsBit, bits == 8);
}

void SerialSetup::setParity(Parity p) {
    const uint8_t code = p == Parity::Odd ? 2 : p == Parity::Even ? 3 : 0;
    bytes[4] = static_cast<uint8_t>((bytes[4] & ~kParityMask) | (code << 2));
}

void SerialSetup::setUseRts(bool on) {
    setBit(bytes[4], kRtsBit, on);
}

void SerialSetup::setMode(Mode m, bool secondGeneration) {
    if (!secondGeneration) {
        setBit(bytes[4], kFirstGenMasterBit, m == Mode::Master || m == Mode::MasterProxy);
        return;
    }
    // Master and MasterProxy share code 1; KSequenceSlave and Slave fall through to code 0.
    const uint8_t code = m == Mode::MasterProxy || m == Mode::Master ? kModeMasterProxy
                         : m == Mode::ModbusSlave                    ? kModeModbusSlave
                                                                     : 0;
    // Also clears the first-generation master bit, so that stale bit cannot override the new
    // two-bit code in mode().
    bytes[4] =
        static_cast<uint8_t>((bytes[4] & ~(kSecondGenModeMask | kFirstGenMasterBit)) | (code << 6));
}

// Moves a leftover first-generation master bit into the second-generation code 1 and clears the
// bit; this does nothing on first-generation modules.
void SerialSetup::settleMode(bool secondGeneration) {
    if (secondGeneration && (flags() & kFirstGenMasterBit)) setMode(Mode::MasterProxy, true);
}

void SerialSetup::setDefaults() {
    bytes.fill(0);
    setBaudRate(9600);
    // Flag byte 6 sets the data-bits bit and parity code 1, giving 8 data bits, 1 stop bit, parity
    // read as none, RTS off and the mode coded 0.
    bytes[4] = 6;
}

uint16_t EmailConfig::smtpPort() const {
    return nli::getU16(&bytes[kSmtpPort]);
}
void EmailConfig::setSmtpPort(uint16_t port) {
    nli::putU16(&bytes[kSmtpPort], port);
}
uint32_t EmailConfig::timeoutSeconds() const {
    return nli::getU32(&bytes[kTimeout]);
}
void EmailConfig::setTimeoutSeconds(uint32_t s) {
    nli::putU32(&bytes[kTimeout], s);
}

Ip4 EmailConfig::serverIp() const {
    Ip4 ip;
    std::memcpy(ip.data(), &bytes[kServerIp], 4);
    return ip;
}

void EmailConfig::setServerIp(const Ip4& ip) {
    std::memcpy(&bytes[kServerIp], ip.data(), 4);
}

std::string EmailConfig::text(size_t offset) const {
    const auto* begin = &bytes[offset];
    // Stops at the first NUL or after kTextField bytes, whichever comes first.
    const auto* end = std::find(begin, begin + kTextField, 0);
    return std::string(begin, end);
}

bool EmailConfig::setText(size_t offset, std::string_view value) {
    // Rejects a value of kTextField bytes or more so that at least one NUL byte ends the field.
    // The field is zero-filled first so no bytes of a longer old value remain.
    if (value.size() >= kTextField) return false;
    std::memset(&bytes[offset], 0, kTextField);
    std::memcpy(&bytes[offset], value.data(), value.size());
    return true;
}

} // namespace app
