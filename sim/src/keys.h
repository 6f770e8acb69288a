// Reading plant-file keys: how every feature and the plant itself read a value and refuse a bad
// one, so that a plant file is written and refused the same way throughout.
//
// Every reader takes its arguments in one order: the object, the key, the range, the fallback
// (the value when the key is absent), then `where`, the place of the object in the module's
// plant-file object ("" for the module's object itself; keyAt and entryAt build longer ones).
// A refusal names that place, the key and what was expected:
//   key "memory": key "areas" [0]: key "size": expected an integer 0..16777216, got -1
// and the plant puts the file and the module in front of it.
//
// Integers are JSON integers or text, decimal or "0x" hex ("0xBF"); bytes are hex text
// ("01 B1 FF", "01b1ff", "0x01,0xB1") or an array of integers 0..255.
#pragma once

#include "nlisim/sim.h"

#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace nlisim {

// A bad value in a plant file, described from the place given to the reader on; the plant
// (Module::feature, Plant::fromJson) adds the module and the file.
class KeyError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void refuse(const std::string& where, const std::string& what);

std::string keyAt(const std::string& where, std::string_view key); // where: key "k"
std::string entryAt(const std::string& where, size_t index);       // where [i]
std::string shown(const Json& value); // the value as written, cut short when long

// The key's value, null when absent.
const Json* findKey(const Json& object, std::string_view key);
// The first key of object that is not in `known`.
std::optional<std::string> unknownKey(const Json& object,
                                      std::initializer_list<std::string_view> known);
std::optional<std::string> unknownKey(const Json& object, const std::vector<std::string>& known);
// Refuses a value that is not an object, and an object with a key not in `known`.
void checkObject(const Json& value, const std::string& where);
void checkKeys(const Json& object, std::initializer_list<std::string_view> known,
               const std::string& where);
void checkKeys(const Json& object, const std::vector<std::string>& known, const std::string& where);

// Integer text: decimal or "0x" hex, with a leading '-' where negative values are allowed.
bool parseInteger(const std::string& text, uint64_t max, uint64_t& out);
uint64_t unsignedValue(const Json& value, uint64_t max, const std::string& where);
int64_t signedValue(const Json& value, int64_t min, int64_t max, const std::string& where);
// An object key that is a number, e.g. an item code or an offset ("22", "0x16").
// Refused as `"abc" is not <noun> 0..max`.
uint64_t unsignedName(const std::string& name, uint64_t max, const std::string& noun,
                      const std::string& where);

uint64_t unsignedKey(const Json& object, const char* key, uint64_t max, uint64_t fallback,
                     const std::string& where);
int64_t signedKey(const Json& object, const char* key, int64_t min, int64_t max, int64_t fallback,
                  const std::string& where);
double numberKey(const Json& object, const char* key, double min, double max, double fallback,
                 const std::string& where);
bool boolKey(const Json& object, const char* key, bool fallback, const std::string& where);
std::string textKey(const Json& object, const char* key, const std::string& fallback,
                    const std::string& where);

Bytes parseHex(const std::string& text, const std::string& where);
Bytes bytesValue(const Json& value, const std::string& where);
Bytes bytesKey(const Json& object, const char* key, const Bytes& fallback,
               const std::string& where);
// Bytes as saved: "01 B1 FF" (separator 0: "01B1FF", for long runs such as flash contents).
std::string hexText(const uint8_t* bytes, size_t count, char separator = ' ');
inline std::string hexText(const Bytes& bytes) {
    return hexText(bytes.data(), bytes.size());
}

} // namespace nlisim
