// The settings records a module keeps, as the core packs them: fixed little-endian layouts of
// whole records, with every byte the core does not interpret kept exactly as read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace app {

using Ip4 = std::array<uint8_t, 4>; // first octet first
std::string IpText(const Ip4& ip);  // "%d.%d.%d.%d"
// Four decimal numbers 0..255 with dots, nothing else; nothing when the text is not that.
std::optional<Ip4> ParseIp(std::string_view text);

// Protocol settings (item 21).
struct ProtocolSettings {
    static constexpr size_t kSize = 128;
    std::array<uint8_t, kSize> bytes{};

    // The fields the core edits; u16 each, two of them at odd offsets.
    enum Field : size_t {
        kLength = 0,
        kAckTimeout = 6,
        kResponseTimeout = 8,
        kRetries = 10,
        kKSequenceRetries = 41,
        kModbusTimeout = 47,
    };
    uint16_t get(Field f) const;
    void set(Field f, uint16_t value);
    void setDefaults(); // all zero, length 128, ACK 10 ms, response 250 ms, retries 1, K 2
};

// One field of the protocol settings as the advanced settings dialog shows it.
struct ProtocolSettingsControl {
    std::string_view label; // "ACK Timeout:", ...
    std::string_view group; // "RX/WX Settings", "KSequence Settings", "Modbus Settings"
    ProtocolSettings::Field field;
    uint16_t minimum;
    uint16_t maximum; // 100 for the spin-button retries, else 65535
    std::string_view unit;
};
extern const std::array<ProtocolSettingsControl, 5> kProtocolSettingsControls;
inline constexpr std::string_view kProtocolSettingsCaption = "LCM Advanced Settings";

// IP setup record (item 54) of second-generation modules.
struct IpSetup {
    static constexpr size_t kSize = 256;
    static constexpr size_t kFlags = 0;
    static constexpr uint32_t kObtainAutomatically = 4; // flags bit 2
    static constexpr size_t kGateway = 4;
    static constexpr size_t kIpAddress = 20;
    static constexpr size_t kSubnetMask = 36;
    static constexpr size_t kInUseIp = 84;
    static constexpr size_t kInUseGateway = 100;
    static constexpr size_t kInUseSubnet = 116;
};

// Serial port setup (8 bytes).
struct SerialSetup {
    static constexpr size_t kSize = 8;
    std::array<uint8_t, kSize> bytes{};

    enum class Parity { None, Odd, Even };
    // Port mode: first-generation modules know slave and master; second-generation ones
    // K-sequence slave, Modbus slave and master/proxy.
    enum class Mode { Slave, Master, KSequenceSlave, ModbusSlave, MasterProxy };

    uint32_t baudRate() const;
    void setBaudRate(uint32_t baud);
    uint8_t flags() const { return bytes[4]; }
    void setFlags(uint8_t f) { bytes[4] = f; }
    int stopBits() const;  // 1 or 2
    int dataBits() const;  // 7 or 8
    Parity parity() const; // 1 reads as none
    bool useRts() const;
    Mode mode(bool secondGeneration) const;
    void setStopBits(int bits);
    void setDataBits(int bits);
    void setParity(Parity p);
    void setUseRts(bool on);
    // Writing a second-generation mode clears bit 4.
    void setMode(Mode m, bool secondGeneration);
    // A second-generation module still holding the first generation's master bit (bit 4) reads
    // as master/proxy, and its record is written with that mode in the second generation's form.
    void settleMode(bool secondGeneration);
    uint16_t rtsPreDelayMs() const { return static_cast<uint16_t>(bytes[5] * 2); }
    uint16_t rtsPostDelayMs() const { return static_cast<uint16_t>(bytes[6] * 2); }
    void setRtsPreDelayMs(uint16_t ms) { bytes[5] = static_cast<uint8_t>(ms / 2); }
    void setRtsPostDelayMs(uint16_t ms) { bytes[6] = static_cast<uint8_t>(ms / 2); }
    void setDefaults(); // 9600 baud, flags 6, RTS delays 0
};

// Peer-to-peer node map: 96 entries of 16 bytes in three blocks of 32 (items 39, 55, 71).
struct NodeMapEntry {
    static constexpr size_t kSize = 16;
    enum Protocol : uint8_t {
        kUnused = 0,
        kLcmUdp = 1,
        kIpx = 2,
        kRawEthernet = 3,
        kModbusTcp = 4
    };
    std::array<uint8_t, kSize> bytes{};
};
inline constexpr size_t kNodeMapEntries = 96;
inline constexpr size_t kNodeMapBlocks = 3;
inline constexpr size_t kNodeMapBlockEntries = kNodeMapEntries / kNodeMapBlocks;
inline constexpr size_t kNodeMapBlockSize = kNodeMapBlockEntries * NodeMapEntry::kSize; // 512
using NodeMap = std::array<uint8_t, kNodeMapEntries * NodeMapEntry::kSize>;

// E-mail configuration (item 183).
struct EmailConfig {
    static constexpr size_t kSize = 512;
    static constexpr size_t kSmtpPort = 0;      // u16
    static constexpr size_t kTimeout = 4;       // u32, seconds
    static constexpr size_t kServerIp = 8;      // 4 bytes
    static constexpr size_t kSenderName = 24;   // 128 bytes, zero-terminated
    static constexpr size_t kSenderEmail = 152; // 128
    static constexpr size_t kCcAddresses = 280; // 128
    static constexpr size_t kTextField = 128;
    std::array<uint8_t, kSize> bytes{};

    uint16_t smtpPort() const;
    void setSmtpPort(uint16_t port);
    uint32_t timeoutSeconds() const;
    void setTimeoutSeconds(uint32_t seconds);
    Ip4 serverIp() const;
    void setServerIp(const Ip4& ip);
    std::string text(size_t offset) const;
    // At most 127 characters; longer text is refused (false) and nothing changes.
    bool setText(size_t offset, std::string_view value);
};

} // namespace app
