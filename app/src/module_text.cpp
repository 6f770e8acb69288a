#include "app/module_text.h"

#include "app/text_format.h"
#include "app/utf8.h"

#include <array>

namespace app {

namespace {

// Bytes 0x80..0x9F; the rest of the code page is the same number in Unicode. The undefined
// five keep their own number (the C1 control characters) so that they round-trip.
constexpr std::array<char32_t, 32> kHighControls{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 0x98
};
constexpr uint8_t kHighControlsFirst = 0x80;

std::string unstorableText(char32_t c) {
    const std::string code = Format("U+%04X", static_cast<unsigned>(c));
    std::string shown;
    if (c >= 0xA0) { // quoted only when it is no control character, which would show as nothing
        AppendUtf8(shown, c);
        shown = "\"" + shown + "\" ";
    }
    return "The module cannot store the character " + shown + "(" + code +
           "): its texts are in the Windows-1252 code page.";
}

} // namespace

char32_t ModuleCharacter(uint8_t byte) {
    const bool high =
        byte >= kHighControlsFirst && byte < kHighControlsFirst + kHighControls.size();
    return high ? kHighControls[byte - kHighControlsFirst] : byte;
}

std::optional<uint8_t> ModuleByte(char32_t c) {
    if (c <= 0xFF && ModuleCharacter(static_cast<uint8_t>(c)) == c) return static_cast<uint8_t>(c);
    for (size_t k = 0; k < kHighControls.size(); ++k)
        if (kHighControls[k] == c) return static_cast<uint8_t>(kHighControlsFirst + k);
    return std::nullopt;
}

std::string DecodeModuleText(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char b : bytes)
        AppendUtf8(out, ModuleCharacter(static_cast<uint8_t>(b)));
    return out;
}

Checked<std::string> EncodeModuleText(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::string_view rest = utf8; !rest.empty();) {
        const size_t at = utf8.size() - rest.size();
        const std::optional<char32_t> c = TakeUtf8(rest);
        if (!c)
            return {std::nullopt,
                    "The text is not valid UTF-8 at byte " + std::to_string(at + 1) + "."};
        const std::optional<uint8_t> b = ModuleByte(*c);
        if (!b) return {std::nullopt, unstorableText(*c)};
        out += static_cast<char>(*b);
    }
    return {std::move(out), {}};
}

} // namespace app
