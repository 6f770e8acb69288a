// Prints every result code the library names, one "code<TAB>text" line each, for the check of
// the dissector's table against the library.
#include <nli.h>

#include <cstdio>
#include <cstring>

int main() {
    constexpr int32_t kHighestCode = 0x1FFFF; // above every code, socket errors included
    for (int32_t code = 0; code <= kHighestCode; ++code) {
        const char* text = ResultCodeName(code);
        if (std::strcmp(text, "???") != 0) std::printf("%d\t%s\n", static_cast<int>(code), text);
    }
    return 0;
}
