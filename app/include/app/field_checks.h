// The checks the settings dialogs run on their text fields when OK is pressed, with the
// messages the person sees. A dialog shows the message of the first check that fails, puts the
// focus on that field and stays open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace app {

inline constexpr std::string_view kPositiveIntegerText = "Please enter a positive integer.";
inline constexpr std::string_view kIntegerText = "Please enter an integer.";
// Only this many leading characters of a numeric field are looked at.
inline constexpr size_t kNumericFieldExamined = 31;

std::string RangeText(long long minimum, long long maximum); // "Please enter an integer between..."
std::string MaxCharsText(size_t maximum); // "Please enter no more than %1 characters."

// A field's value, or the message saying what is wrong with its text.
template <class T> struct Checked {
    std::optional<T> value;
    std::string message;
    bool ok() const { return value.has_value(); }
};

// Blanks, digits, blanks; no sign; empty refused. Beyond 32 bits reads as the largest value.
Checked<uint32_t> CheckUnsigned(std::string_view text);
// Blanks, optional sign, digits, blanks; -32768..32767.
Checked<int16_t> CheckInt16(std::string_view text);
// As CheckInt16; a value beyond the 32-bit range is taken as the nearest limit.
Checked<int32_t> CheckInt32(std::string_view text);
// An unsigned integer in minimum..maximum.
Checked<uint32_t> CheckUnsignedRange(std::string_view text, uint32_t minimum, uint32_t maximum);
// A byte: an integer 0..255.
Checked<uint8_t> CheckByte(std::string_view text);
// Text of at most maximum characters; the message, or "" when it fits.
std::string CheckMaxChars(std::string_view text, size_t maximum);

// The decimal number at the start of a text (a typed or chosen baud rate); 0 without leading
// digits, the largest value when it does not fit.
uint32_t LeadingNumber(std::string_view text);

} // namespace app
