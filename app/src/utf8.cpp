/*
 * Encodes one code point as UTF-8 and decodes one from the front of a view, refusing malformed
 * sequences.
 */
#include "app/utf8.h"

#include <cstdint>

namespace app {

namespace {

constexpr char32_t kMaxCodePoint = 0x10FFFF;
constexpr char32_t kFirstSurrogate = 0xD800;
constexpr char32_t kLastSurrogate = 0xDFFF;

} // namespace

// Picks 1 to 4 bytes by the value's range: U+00E9 (233) gives 0xC0|(233>>6) = 0xC3, then 0x80|0x29
// = 0xA9.
void AppendUtf8(std::string& out, char32_t c) {
    const auto put = [&out](unsigned v) { out += static_cast<char>(v); };
    if (c < 0x80) {
        put(c);
    } else if (c < 0x800) {
        put(0xC0 | (c >> 6)), put(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        put(0xE0 | (c >> 12)), put(0x80 | ((c >> 6) & 0x3F)), put(0x80 | (c & 0x3F));
    } else {
        put(0xF0 | (c >> 18)), put(0x80 | ((c >> 12) & 0x3F));
        put(0x80 | ((c >> 6) & 0x3F)), put(0x80 | (c & 0x3F));
    }
}

// On success returns the code point and drops its bytes from text; on failure text is left as it
// was.
std::optional<char32_t> TakeUtf8(std::string_view& text) {
    if (text.empty()) return std::nullopt;
    const auto lead = static_cast<uint8_t>(text[0]);
    const size_t length = lead < 0x80    ? 1
                          : lead >= 0xF0 ? 4
                          : lead >= 0xE0 ? 3
                          : lead >= 0xC0 ? 2
                                         : 0;
    // A continuation byte as lead, a lead above 0xF4 and a sequence cut short are refused.
    if (length == 0 || lead > 0xF4 || text.size() < length) return std::nullopt;
    // The mask keeps the lead's payload bits: for length 3, 0xFF >> 4 = 0x0F.
    char32_t c = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (size_t k = 1; k < length; ++k) {
        const auto b = static_cast<uint8_t>(text[k]);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (b & 0x3F);
    }
    // Smallest value each length may carry; an overlong form such as 0xC0 0x80 for zero is
    // refused, as are surrogates and values past U+10FFFF.
    constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kShortest[length] || c > kMaxCodePoint || (c >= kFirstSurrogate && c <= kLastSurrogate))
        return std::nullopt;
    text.remove_prefix(length);
    return c;
}

} // namespace app
