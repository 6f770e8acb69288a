// UTF-8, the encoding of every text the core hands to a front end: one character appended, one
// character taken from the front.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace app {

void AppendUtf8(std::string& out, char32_t character);

// One character from the front of text (consumed), or nothing when the bytes there are no
// well-formed UTF-8 (overlong forms, surrogates and values past U+10FFFF included); then text
// is left as it was.
std::optional<char32_t> TakeUtf8(std::string_view& text);

} // namespace app
