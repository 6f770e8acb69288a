// Ethernet addresses as people write them: six pairs of hexadecimal digits in either case,
// separated by ':', '-' or ' ' (one kind throughout) or by nothing,
//
//   "00:E0:62:11:22:33"   "00-e0-62-11-22-33"   "00 E0 62 11 22 33"   "00E062112233"
//
// and written back in capitals with the separator the place shows them with. Header-only, like
// the checksum, so that the core, the tools and the simulator read an address the same way.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace nli {

using EthernetAddress = std::array<uint8_t, 6>;

namespace ethernet_detail {

constexpr int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr bool isSeparator(char c) {
    return c == ':' || c == '-' || c == ' ';
}

constexpr size_t kPlainLength = 12;     // "00E062112233"
constexpr size_t kSeparatedLength = 17; // "00:E0:62:11:22:33"

} // namespace ethernet_detail

// The address text names, or nothing when it is not one of the forms above.
constexpr std::optional<EthernetAddress> ParseEthernetAddress(std::string_view text) {
    using namespace ethernet_detail;
    const bool separated = text.size() == kSeparatedLength;
    if (!separated && text.size() != kPlainLength) return std::nullopt;
    const char separator = separated ? text[2] : '\0';
    if (separated && !isSeparator(separator)) return std::nullopt;
    const size_t step = separated ? 3 : 2;
    EthernetAddress address{};
    for (size_t k = 0; k < address.size(); ++k) {
        const size_t at = k * step;
        if (separated && k > 0 && text[at - 1] != separator) return std::nullopt;
        const int high = hexValue(text[at]), low = hexValue(text[at + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        address[k] = static_cast<uint8_t>(high * 16 + low);
    }
    return address;
}

// "00:E0:62:11:22:33" with separator ':'; '\0' writes the twelve digits alone.
inline std::string EthernetAddressText(std::span<const uint8_t, 6> address, char separator = ':') {
    constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t k = 0; k < address.size(); ++k) {
        if (k > 0 && separator != '\0') text += separator;
        text += kDigits[address[k] >> 4];
        text += kDigits[address[k] & 0x0F];
    }
    return text;
}

} // namespace nli
