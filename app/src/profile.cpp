/*
 * Parses profile integers strictly and keeps profile values in memory, keyed by section and name.
 * Every value is stored as a string: integers as decimal text and binary values as their raw
 * bytes. Each write adds one to writes, and GetInt parses the stored text again whenever it is
 * read.
 */
#include "app/profile.h"

#include <charconv>

namespace app {

namespace {

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n\f\v";
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    // For example, "  42\n" becomes "42"; text made only of blanks gives an empty view.
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

} // namespace

std::string CommDeviceValue(int port) {
    return "COM" + std::to_string(port) + "Device";
}

std::optional<int64_t> ProfileInteger(std::string_view text) {
    text = trimmed(text);
    // from_chars takes a '-' but no '+'; a second sign is refused below as a non-digit.
    if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Trailing junk such as "12abc", overflow past int64_t (result_out_of_range) and empty text
    // all give nothing.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return {};
    return value;
}

std::optional<int64_t> MemoryProfile::GetInt(std::string_view section, std::string_view name) {
    auto it = values_.find(key(section, name));
    if (it == values_.end()) return std::nullopt;
    return ProfileInteger(it->second);
}

std::optional<std::string> MemoryProfile::GetString(std::string_view section,
                                                    std::string_view name) {
    auto it = values_.find(key(section, name));
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::vector<uint8_t>> MemoryProfile::GetBinary(std::string_view section,
                                                             std::string_view name) {
    auto it = values_.find(key(section, name));
    if (it == values_.end()) return std::nullopt;
    // The stored string's bytes come back unchanged, so binary data survives the round trip.
    return std::vector<uint8_t>(it->second.begin(), it->second.end());
}

void MemoryProfile::WriteInt(std::string_view section, std::string_view name, int64_t value) {
    values_[key(section, name)] = std::to_string(value);
    ++writes;
}

void MemoryProfile::WriteString(std::string_view section, std::string_view name,
                                std::string_view value) {
    values_[key(section, name)] = std::string(value);
    ++writes;
}

void MemoryProfile::WriteBinary(std::string_view section, std::string_view name,
                                const std::vector<uint8_t>& value) {
    values_[key(section, name)] = std::string(value.begin(), value.end());
    ++writes;
}

} // namespace app
