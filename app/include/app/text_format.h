// printf formatting into a string, for the texts whose wording is a printf pattern ("Error 0x%04X
// in %s!"). The one place the core turns a pattern into a std::string; no length limit. And the
// hexadecimal form in which files keep a module's bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace app {

std::string Format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

// Bytes as pairs of upper-case hexadecimal digits without separators ("00E062"), and back;
// nothing when the text is not such pairs.
std::string HexBytes(std::span<const uint8_t> bytes);
std::optional<std::vector<uint8_t>> ParseHexBytes(std::string_view text);

} // namespace app
