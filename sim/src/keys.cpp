// Reading plant-file keys; see keys.h.
#include "keys.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>

namespace nlisim {

namespace {

constexpr size_t kShownLength = 40; // a refused value is quoted up to this many characters

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// True only when "0x" or "0X" starts at `at` with both characters present, so a lone trailing "0"
// is not a prefix.
bool isHexPrefix(const std::string& text, size_t at) {
    return at + 1 < text.size() && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X');
}

// Joins the names with ", " in the given order, e.g. {"area", "size"} gives "area, size"; an empty
// list gives "".
std::string knownList(const std::vector<std::string>& known) {
    std::string list;
    for (const std::string& k : known)
        list += (list.empty() ? "" : ", ") + k;
    return list;
}

// Refuses a non-object before looking for unknown keys, so the unknown-key message always concerns
// a real object; the names are copied into strings so both the string_view list and the string
// vector can be listed.
template <class Keys>
void checkKnown(const Json& object, const Keys& known, const std::string& where) {
    checkObject(object, where);
    if (auto key = unknownKey(object, known))
        refuse(where, "unknown key \"" + *key + "\" (known: " +
                          knownList(std::vector<std::string>(known.begin(), known.end())) + ")");
}

// Walks the object in its own iteration order and returns the first key missing from `known`, or
// nothing for an empty object or one whose keys are all known.
template <class Keys>
std::optional<std::string> firstUnknown(const Json& object, const Keys& known) {
    for (auto it = object.begin(); it != object.end(); ++it)
        if (std::find(known.begin(), known.end(), it.key()) == known.end()) return it.key();
    return std::nullopt;
}

// Formats a range bound with %g, so 0.5 stays "0.5" and 16777216 becomes "1.67772e+07".
std::string numberText(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

} // namespace

// An empty `where` leaves the message alone; otherwise the place comes first, as in "key \"size\":
// expected ...".
void refuse(const std::string& where, const std::string& what) {
    throw KeyError(where.empty() ? what : where + ": " + what);
}

// keyAt("", "size") gives `key "size"`; keyAt(`key "memory"`, "areas") gives `key "memory": key
// "areas"`.
std::string keyAt(const std::string& where, std::string_view key) {
    std::string k = "key \"" + std::string(key) + "\"";
    return where.empty() ? k : where + ": " + k;
}

// Always puts a space before the index, so entryAt(`key "areas"`, 0) gives `key "areas" [0]`.
std::string entryAt(const std::string& where, size_t index) {
    return where + " [" + std::to_string(index) + "]";
}

std::string shown(const Json& value) {
    std::string s = value.dump();
    // Cuts to 37 characters plus "..." so a shortened value is exactly kShownLength long.
    if (s.size() > kShownLength) s = s.substr(0, kShownLength - 3) + "...";
    return s;
}

// A non-object has no keys here, so the *Key readers return their fallback for it instead of
// refusing.
const Json* findKey(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> unknownKey(const Json& object,
                                      std::initializer_list<std::string_view> known) {
    return firstUnknown(object, known);
}

std::optional<std::string> unknownKey(const Json& object, const std::vector<std::string>& known) {
    return firstUnknown(object, known);
}

void checkObject(const Json& value, const std::string& where) {
    if (!value.is_object()) refuse(where, "expected an object, got " + shown(value));
}

void checkKeys(const Json& object, std::initializer_list<std::string_view> known,
               const std::string& where) {
    checkKnown(object, known, where);
}

void checkKeys(const Json& object, const std::vector<std::string>& known,
               const std::string& where) {
    checkKnown(object, known, where);
}

// Every character after the optional prefix must be a digit of the chosen base before strtoull
// runs. This keeps out signs, spaces and trailing text that strtoull would otherwise accept or
// stop at. "" and "0x" alone are refused. Example: "0x1F" with max 255 gives 31, while "256" with
// max 255 is refused.
bool parseInteger(const std::string& text, uint64_t max, uint64_t& out) {
    const bool hex = isHexPrefix(text, 0);
    const size_t first = hex ? 2 : 0;
    if (text.size() == first) return false;
    for (size_t i = first; i < text.size(); ++i)
        if (hex ? hexDigit(text[i]) < 0 : (text[i] < '0' || text[i] > '9')) return false;
    // strtoull reports overflow only through errno (ERANGE), so it is cleared first.
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str() + first, nullptr, hex ? 16 : 10);
    if (errno == ERANGE || v > max) return false;
    out = v;
    return true;
}

uint64_t unsignedValue(const Json& value, uint64_t max, const std::string& where) {
    uint64_t v = 0;
    bool ok = false;
    // Negative JSON integers and JSON numbers that are not integers (such as 1.5) are refused;
    // text goes through parseInteger with the same max.
    if (value.is_number_integer() && (value.is_number_unsigned() || value.get<int64_t>() >= 0)) {
        v = value.get<uint64_t>();
        ok = v <= max;
    } else if (value.is_string()) {
        ok = parseInteger(value.get<std::string>(), max, v);
    }
    if (!ok)
        refuse(where, "expected an integer 0.." + std::to_string(max) + ", got " + shown(value));
    return v;
}

int64_t signedValue(const Json& value, int64_t min, int64_t max, const std::string& where) {
    std::optional<int64_t> v;
    if (value.is_number_integer()) {
        v = value.get<int64_t>();
    } else if (value.is_string()) {
        std::string text = value.get<std::string>();
        // "-5" parses "5" and negates it. A lone "-" leaves empty text and is refused. The
        // magnitude is capped at the largest int64_t, so text can reach -9223372036854775807 but
        // not one lower.
        const bool negative = !text.empty() && text[0] == '-';
        uint64_t magnitude = 0;
        const uint64_t limit = uint64_t{std::numeric_limits<int64_t>::max()};
        if (parseInteger(negative ? text.substr(1) : text, limit, magnitude))
            v = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    }
    // An unparsed value and an out-of-range one give the same message, with both bounds.
    if (!v || *v < min || *v > max)
        refuse(where, "expected an integer " + std::to_string(min) + ".." + std::to_string(max) +
                          ", got " + shown(value));
    return *v;
}

uint64_t unsignedName(const std::string& name, uint64_t max, const std::string& noun,
                      const std::string& where) {
    uint64_t v = 0;
    if (!parseInteger(name, max, v))
        refuse(where, "\"" + name + "\" is not " + noun + " 0.." + std::to_string(max) +
                          " (decimal or 0x hex)");
    return v;
}

// An absent key yields the fallback unchecked; a present one is checked against 0..max under the
// place `where: key "k"`.
uint64_t unsignedKey(const Json& object, const char* key, uint64_t max, uint64_t fallback,
                     const std::string& where) {
    const Json* v = findKey(object, key);
    return v ? unsignedValue(*v, max, keyAt(where, key)) : fallback;
}

int64_t signedKey(const Json& object, const char* key, int64_t min, int64_t max, int64_t fallback,
                  const std::string& where) {
    const Json* v = findKey(object, key);
    return v ? signedValue(*v, min, max, keyAt(where, key)) : fallback;
}

double numberKey(const Json& object, const char* key, double min, double max, double fallback,
                 const std::string& where) {
    const Json* v = findKey(object, key);
    if (!v) return fallback;
    // Both JSON integers and floats pass, and the bounds are inclusive.
    if (!v->is_number() || v->get<double>() < min || v->get<double>() > max)
        refuse(keyAt(where, key), "expected a number " + numberText(min) + ".." + numberText(max) +
                                      ", got " + shown(*v));
    return v->get<double>();
}

bool boolKey(const Json& object, const char* key, bool fallback, const std::string& where) {
    const Json* v = findKey(object, key);
    if (!v) return fallback;
    // Only JSON true/false; 0, 1 or "true" are refused.
    if (!v->is_boolean()) refuse(keyAt(where, key), "expected true or false, got " + shown(*v));
    return v->get<bool>();
}

std::string textKey(const Json& object, const char* key, const std::string& fallback,
                    const std::string& where) {
    const Json* v = findKey(object, key);
    if (!v) return fallback;
    if (!v->is_string()) refuse(keyAt(where, key), "expected a text, got " + shown(*v));
    return v->get<std::string>();
}

// Separators may stand only between bytes, and a "0x" prefix is skipped only when no half byte is
// waiting, so "0x01,0xB1" gives 01 B1. "1 23" is refused as an odd count at the space. Empty text
// gives no bytes.
Bytes parseHex(const std::string& text, const std::string& where) {
    Bytes out;
    int high = -1;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool separator =
            c == ' ' || c == ',' || c == ':' || c == '-' || c == '\t' || c == '\n';
        if (separator || (high < 0 && isHexPrefix(text, i))) {
            if (high >= 0) refuse(where, "odd number of hex digits in " + shown(Json(text)));
            // Moves past the 'x' as well; the loop's own increment then moves past the '0'.
            if (!separator) ++i;
            continue;
        }
        const int v = hexDigit(c);
        if (v < 0)
            refuse(where, shown(Json(text)) + " is not hex bytes (expected e.g. \"01 B1 FF\")");
        if (high < 0) {
            high = v;
        } else {
            // The first digit of a pair is the high nibble: "B1" gives 11 * 16 + 1 = 177.
            out.push_back(static_cast<uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    if (high >= 0) refuse(where, "odd number of hex digits in " + shown(Json(text)));
    return out;
}

Bytes bytesValue(const Json& value, const std::string& where) {
    if (value.is_string()) return parseHex(value.get<std::string>(), where);
    if (!value.is_array())
        refuse(where,
               "expected hex bytes (\"01 02 0A\") or an array of bytes, got " + shown(value));
    Bytes out;
    for (const Json& e : value) {
        // Each element must be an integer 0..255; [1, 256] is refused at 256 with that element
        // shown.
        if (!e.is_number_integer() || e.get<int64_t>() < 0 || e.get<int64_t>() > 255)
            refuse(where, "expected bytes 0..255, got " + shown(e));
        out.push_back(static_cast<uint8_t>(e.get<uint64_t>()));
    }
    return out;
}

Bytes bytesKey(const Json& object, const char* key, const Bytes& fallback,
               const std::string& where) {
    const Json* v = findKey(object, key);
    return v ? bytesValue(*v, keyAt(where, key)) : fallback;
}

// Two digits per byte plus one separator is at most count * 3 characters. A zero separator adds
// nothing, so {0x01, 0xB1} gives "01 B1" or "01B1".
std::string hexText(const uint8_t* bytes, size_t count, char separator) {
    std::string s;
    s.reserve(count * 3);
    char two[3];
    for (size_t i = 0; i < count; ++i) {
        if (i && separator) s += separator;
        std::snprintf(two, sizeof two, "%02X", bytes[i]);
        s += two;
    }
    return s;
}

} // namespace nlisim
