#include "app/profile.h"

namespace app {

std::string CommDeviceValue(int port) {
    return "COM" + std::to_string(port) + "Device";
}

std::optional<int64_t> MemoryProfile::GetInt(std::string_view section, std::string_view name) {
    auto it = ints_.find(key(section, name));
    if (it == ints_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> MemoryProfile::GetString(std::string_view section,
                                                    std::string_view name) {
    auto it = strings_.find(key(section, name));
    if (it == strings_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::vector<uint8_t>> MemoryProfile::GetBinary(std::string_view section,
                                                             std::string_view name) {
    auto it = binaries_.find(key(section, name));
    if (it == binaries_.end()) return std::nullopt;
    return it->second;
}

void MemoryProfile::WriteInt(std::string_view section, std::string_view name, int64_t value) {
    ints_[key(section, name)] = value;
    ++writes;
}

void MemoryProfile::WriteString(std::string_view section, std::string_view name,
                                std::string_view value) {
    strings_[key(section, name)] = std::string(value);
    ++writes;
}

void MemoryProfile::WriteBinary(std::string_view section, std::string_view name,
                                const std::vector<uint8_t>& value) {
    binaries_[key(section, name)] = value;
    ++writes;
}

} // namespace app
