// The per-user profile: integers, strings and binary values by section and name. The window
// keeps it in QSettings; the terminal reads the same file (profile_file.h) into a MemoryProfile,
// and the tests use MemoryProfile alone.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace app {

class Profile {
  public:
    virtual ~Profile() = default;
    virtual std::optional<int64_t> GetInt(std::string_view section, std::string_view name) = 0;
    virtual std::optional<std::string> GetString(std::string_view section,
                                                 std::string_view name) = 0;
    virtual std::optional<std::vector<uint8_t>> GetBinary(std::string_view section,
                                                          std::string_view name) = 0;
    virtual void WriteInt(std::string_view section, std::string_view name, int64_t value) = 0;
    virtual void WriteString(std::string_view section, std::string_view name,
                             std::string_view value) = 0;
    virtual void WriteBinary(std::string_view section, std::string_view name,
                             const std::vector<uint8_t>& value) = 0;
};

// Section and value names.
inline constexpr std::string_view kSettingsSection = "Settings";
inline constexpr std::string_view kTransportValue = "Transport";
inline constexpr std::string_view kProtocolValue = "Protocol";
inline constexpr std::string_view kCommPortValue = "CommPort";
// Linux additions: the broadcast destinations ("a.b.c.d" or "a.b.c.d:port", several separated
// by commas), the address ranges searched one address at a time, the device of
// each COM port ("COM1Device" .. "COM8Device"), another images folder, and another live-update
// server's base URL (a private mirror or a test server), and the folder the window last saved
// module backups in.
inline constexpr std::string_view kBroadcastValue = "BroadcastAddress";
inline constexpr std::string_view kSearchValue = "SearchAddresses";
inline constexpr std::string_view kImagesFolderValue = "ImagesFolder";
inline constexpr std::string_view kLiveUpdateServerValue = "LiveUpdateServer";
inline constexpr std::string_view kBackupFolderValue = "BackupFolder";
std::string CommDeviceValue(int port); // "COM3Device"

// An integer as the profile reads one: blanks around an optional sign and decimal digits,
// within 64 bits; nothing otherwise.
std::optional<int64_t> ProfileInteger(std::string_view text);

// A profile held in memory. Like the window's, it keeps every value as text (binary values as
// their bytes): an integer reads back as its decimal text, and a text reads as an integer when
// it is one. Every write is counted, so a test can tell that nothing was written.
class MemoryProfile : public Profile {
  public:
    std::optional<int64_t> GetInt(std::string_view section, std::string_view name) override;
    std::optional<std::string> GetString(std::string_view section, std::string_view name) override;
    std::optional<std::vector<uint8_t>> GetBinary(std::string_view section,
                                                  std::string_view name) override;
    void WriteInt(std::string_view section, std::string_view name, int64_t value) override;
    void WriteString(std::string_view section, std::string_view name,
                     std::string_view value) override;
    void WriteBinary(std::string_view section, std::string_view name,
                     const std::vector<uint8_t>& value) override;

    int writes = 0;

  private:
    using Key = std::pair<std::string, std::string>;
    static Key key(std::string_view section, std::string_view name) {
        return {std::string(section), std::string(name)};
    }
    std::map<Key, std::string> values_;
};

} // namespace app
