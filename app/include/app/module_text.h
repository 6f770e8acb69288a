// The texts a module keeps (name, description, the e-mail fields) are bytes in its code page,
// Windows-1252, one byte per character. Every front end shows them through DecodeModuleText and
// turns what the person typed back into module bytes through EncodeModuleText, so a text that
// nobody edited reads and writes as the very bytes the module holds.
//
//   DecodeModuleText("Caf\xE9")  == "Café" (UTF-8)
//   EncodeModuleText("Café")     -> "Caf\xE9"
//   EncodeModuleText("中")       -> refused: The module cannot store the character "中" (U+4E2D)...
//
// Every byte decodes to its own character: the five bytes Windows-1252 leaves undefined (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) become the C1 control characters of the same number, so that all 256
// bytes survive a round trip.
#pragma once

#include "app/field_checks.h"

#include <optional>
#include <string>
#include <string_view>

namespace app {

// The character a module byte stands for.
char32_t ModuleCharacter(uint8_t byte);
// The module byte of a character; nothing when the code page has no such character.
std::optional<uint8_t> ModuleByte(char32_t character);

// Module bytes as UTF-8, for display.
std::string DecodeModuleText(std::string_view bytes);
// UTF-8 as module bytes, or the message naming the first character the code page cannot hold
// (or where the UTF-8 is broken).
Checked<std::string> EncodeModuleText(std::string_view utf8);

} // namespace app
