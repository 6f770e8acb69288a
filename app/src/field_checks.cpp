/*
 * Parses and range-checks numeric text from entry fields, returning either a value or the message
 * to show. One shared parser accepts blanks, an optional sign, digits and trailing blanks, and
 * looks only at the first kNumericFieldExamined characters. The Check functions then apply the
 * limits of their target type. Unsigned and 32-bit results are clamped to their type's limits,
 * while 16-bit, byte and ranged checks fail with a message instead. LeadingNumber is a separate,
 * lenient reader that never fails.
 */
#include "app/field_checks.h"

#include <cctype>
#include <limits>

namespace app {

namespace {

// Holds parse's result. ok is set only when the examined text matched the whole pattern.
struct Number {
    bool ok = false;
    bool negative = false;
    unsigned long long magnitude = 0; // saturates
};

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Blanks, optional sign, at least one digit, blanks, and nothing else, in the examined part.
Number parse(std::string_view text, bool allowSign) {
    // Characters past the examined length are dropped before checking, so nothing after them can
    // make the field invalid.
    text = text.substr(0, kNumericFieldExamined);
    size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    Number n;
    if (allowSign && i < text.size() && (text[i] == '-' || text[i] == '+'))
        n.negative = text[i++] == '-';
    const size_t digits = i;
    // Once magnitude reaches 2^40, further digits are consumed but no longer added. A long run of
    // digits therefore cannot overflow, and it still exceeds every limit checked below.
    constexpr unsigned long long kSaturated = 1ull << 40; // beyond every range checked here
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        if (n.magnitude < kSaturated) n.magnitude = n.magnitude * 10 + (text[i] - '0');
    // If no digit followed the blanks and sign, ok stays false, so "", "   " and "-" all fail.
    if (i == digits) return n;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    n.ok = i == text.size();
    return n;
}

long long signedValue(const Number& n) {
    const auto v = static_cast<long long>(n.magnitude);
    return n.negative ? -v : v;
}

template <class T> Checked<T> fail(std::string message) {
    return {std::nullopt, std::move(message)};
}

} // namespace

std::string RangeText(long long minimum, long long maximum) {
    return "Please enter an integer between " + std::to_string(minimum) + " and " +
           std::to_string(maximum) + ".";
}

std::string MaxCharsText(size_t maximum) {
    return "Please enter no more than " + std::to_string(maximum) + " characters.";
}

Checked<uint32_t> CheckUnsigned(std::string_view text) {
    const Number n = parse(text, false);
    if (!n.ok) return fail<uint32_t>(std::string(kPositiveIntegerText));
    constexpr auto kMax = std::numeric_limits<uint32_t>::max();
    // Too large a value is clamped rather than refused: "5000000000" yields 4294967295.
    return {n.magnitude > kMax ? kMax : static_cast<uint32_t>(n.magnitude), {}};
}

Checked<int16_t> CheckInt16(std::string_view text) {
    const Number n = parse(text, true);
    const long long v = signedValue(n);
    // A value outside -32768..32767 is refused with the general integer message. CheckInt32 clamps
    // instead.
    if (!n.ok || v < std::numeric_limits<int16_t>::min() || v > std::numeric_limits<int16_t>::max())
        return fail<int16_t>(std::string(kIntegerText));
    return {static_cast<int16_t>(v), {}};
}

Checked<int32_t> CheckInt32(std::string_view text) {
    const Number n = parse(text, true);
    if (!n.ok) return fail<int32_t>(std::string(kIntegerText));
    constexpr long long kMin = std::numeric_limits<int32_t>::min();
    constexpr long long kMax = std::numeric_limits<int32_t>::max();
    const long long v = signedValue(n);
    // Clamps to the int32 limits: "-3000000000" becomes -2147483648.
    return {static_cast<int32_t>(v < kMin ? kMin : v > kMax ? kMax : v), {}};
}

Checked<uint32_t> CheckUnsignedRange(std::string_view text, uint32_t minimum, uint32_t maximum) {
    Checked<uint32_t> c = CheckUnsigned(text);
    // The range message is given only for text that parsed. A parse failure keeps CheckUnsigned's
    // message, and an over-large value is clamped first and then compared.
    if (c.ok() && (*c.value < minimum || *c.value > maximum))
        return fail<uint32_t>(RangeText(minimum, maximum));
    return c;
}

Checked<uint8_t> CheckByte(std::string_view text) {
    const Number n = parse(text, true);
    const long long v = signedValue(n);
    // A sign is parsed so that "-5" gets the 0 to 255 range message rather than a format error;
    // "-0" passes as 0.
    if (!n.ok || v < 0 || v > 255) return fail<uint8_t>(RangeText(0, 255));
    return {static_cast<uint8_t>(v), {}};
}

// An empty result means the text fits.
std::string CheckMaxChars(std::string_view text, size_t maximum) {
    return text.size() > maximum ? MaxCharsText(maximum) : std::string();
}

// Skips leading blanks and newlines, then reads digits up to the first non-digit, with no sign. "
// 42abc" gives 42, "abc" gives 0, and anything above 4294967295 returns that maximum at once.
uint32_t LeadingNumber(std::string_view text) {
    unsigned long long v = 0;
    while (!text.empty() && (isBlank(text.front()) || text.front() == '\n'))
        text.remove_prefix(1);
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) break;
        v = v * 10 + static_cast<unsigned>(c - '0');
        if (v > std::numeric_limits<uint32_t>::max()) return std::numeric_limits<uint32_t>::max();
    }
    return static_cast<uint32_t>(v);
}

} // namespace app
