// labels: unit
// The module code page: every byte decodes to its own character and encodes back to itself;
// characters the code page has no byte for, and broken UTF-8, are refused by name.
#include "app/module_text.h"

#include <gtest/gtest.h>

#include <set>

using namespace app;

TEST(ModuleText, EveryByteRoundTrips) {
    std::set<char32_t> characters;
    for (unsigned b = 0; b < 256; ++b) {
        const auto byte = static_cast<uint8_t>(b);
        const std::string text(1, static_cast<char>(byte));
        characters.insert(ModuleCharacter(byte));
        EXPECT_EQ(ModuleByte(ModuleCharacter(byte)), byte) << "byte " << b;
        const Checked<std::string> back = EncodeModuleText(DecodeModuleText(text));
        ASSERT_TRUE(back.ok()) << "byte " << b << ": " << back.message;
        EXPECT_EQ(*back.value, text) << "byte " << b;
    }
    EXPECT_EQ(characters.size(), 256u); // no two bytes share a character
    std::string all;
    for (unsigned b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    EXPECT_EQ(EncodeModuleText(DecodeModuleText(all)).value, all);
}

TEST(ModuleText, CharactersOfTheCodePage) {
    struct Case {
        uint8_t byte;
        char32_t character;
        const char* utf8;
    };
    const Case cases[] = {
        {0x00, 0x0000, "\0"},     {0x41, 0x0041, "A"},      {0x7F, 0x007F, "\x7F"},
        {0x80, 0x20AC, "\u20AC"}, {0x81, 0x0081, "\u0081"}, {0x82, 0x201A, "\u201A"},
        {0x8A, 0x0160, "\u0160"}, {0x8D, 0x008D, "\u008D"}, {0x8F, 0x008F, "\u008F"},
        {0x90, 0x0090, "\u0090"}, {0x99, 0x2122, "\u2122"}, {0x9D, 0x009D, "\u009D"},
        {0x9F, 0x0178, "\u0178"}, {0xA0, 0x00A0, "\u00A0"}, {0xE9, 0x00E9, "\u00E9"},
        {0xFF, 0x00FF, "\u00FF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ModuleCharacter(c.byte), c.character) << int{c.byte};
        const std::string utf8 = c.byte == 0 ? std::string(1, '\0') : std::string(c.utf8);
        EXPECT_EQ(DecodeModuleText(std::string(1, static_cast<char>(c.byte))), utf8) << int{c.byte};
    }
    EXPECT_EQ(DecodeModuleText("Caf\xE9 \x80"), "Caf\u00E9 \u20AC");
    EXPECT_EQ(EncodeModuleText("Cr\u00E8me\r\n\u2122").value, "Cr\xE8me\r\n\x99");
}

TEST(ModuleText, RefusesWhatTheCodePageCannotHold) {
    struct Case {
        const char* utf8;
        const char* message;
    };
    const Case cases[] = {
        {"Pump \u4E2D", "The module cannot store the character \"\u4E2D\" (U+4E2D): its texts "
                        "are in the Windows-1252 code page."},
        // The C1 control that Windows-1252 puts the euro sign in place of: named by number only.
        {"a\u0080", "The module cannot store the character (U+0080): its texts are in the "
                    "Windows-1252 code page."},
        {"\u0100", "The module cannot store the character \"\u0100\" (U+0100): its texts are in "
                   "the Windows-1252 code page."},
        {"x\U0001F600", "The module cannot store the character \"\U0001F600\" (U+1F600): its "
                        "texts are in the Windows-1252 code page."},
        {"ok\xE9", "The text is not valid UTF-8 at byte 3."},           // a lone module byte
        {"\xC3", "The text is not valid UTF-8 at byte 1."},             // cut short
        {"\xC0\xA9", "The text is not valid UTF-8 at byte 1."},         // overlong
        {"ab\xED\xA0\x80", "The text is not valid UTF-8 at byte 3."},   // a surrogate
        {"\xF4\x90\x80\x80", "The text is not valid UTF-8 at byte 1."}, // past U+10FFFF
    };
    for (const Case& c : cases) {
        const Checked<std::string> r = EncodeModuleText(c.utf8);
        EXPECT_FALSE(r.ok()) << c.utf8;
        EXPECT_EQ(r.message, c.message) << c.utf8;
    }
}
