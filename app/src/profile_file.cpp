#include "app/profile_file.h"

#include "app/utf8.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace app {

namespace {

constexpr std::string_view kBlanks = " \t\r";
constexpr char32_t kReplacement = 0xFFFD; // a byte that is no UTF-8, as the window reads it
constexpr size_t kMaxOctalDigits = 3;
constexpr std::string_view kConfigFolder = "/.config";
constexpr std::string_view kFileExtension = ".conf";

std::string_view trimBlanks(std::string_view text) {
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

int hexValue(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

// The number the digits spell, or nothing unless there are exactly `count` hex digits.
std::optional<char32_t> hexNumber(std::string_view text, size_t at, size_t count) {
    if (at + count > text.size()) return std::nullopt;
    char32_t value = 0;
    for (size_t k = at; k < at + count; ++k) {
        const int digit = hexValue(static_cast<unsigned char>(text[k]));
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<char32_t>(digit);
    }
    return value;
}

// A key or section as the window escapes it: %XX and %UXXXX for characters, '\' for '/'.
std::string unescapeKey(std::string_view key) {
    std::string out;
    for (size_t i = 0; i < key.size(); ++i) {
        const bool wide = key[i] == '%' && i + 1 < key.size() && key[i + 1] == 'U';
        const size_t digits = wide ? 4 : 2, at = i + (wide ? 2 : 1);
        const auto escaped = key[i] == '%' ? hexNumber(key, at, digits) : std::nullopt;
        if (escaped) {
            AppendUtf8(out, *escaped);
            i = at + digits - 1;
        } else {
            out += key[i] == '\\' ? '/' : key[i];
        }
    }
    return out;
}

// "[Settings]": the keys before any section and those of "[General]" have no section; a
// section really named General is written "[%General]".
std::string sectionName(std::string_view line) {
    const std::string_view inside = line.substr(1, line.find(']') - 1);
    if (inside == "General") return {};
    if (inside == "%General") return "General";
    return unescapeKey(inside);
}

// The characters of a value: quotes removed, escapes decoded, blanks outside the quotes
// trimmed; nothing for a list (an unquoted ',').
class ValueReader {
  public:
    explicit ValueReader(std::string_view raw) : rest_(trimBlanks(raw)) {}
    std::optional<std::u32string> read();

  private:
    char32_t next();
    void escape();
    void number(int base, size_t maxDigits);

    std::string_view rest_;
    std::u32string out_;
    size_t kept_ = 0; // out_ up to here was quoted or escaped: no blank of it is trimmed
};

std::optional<std::u32string> ValueReader::read() {
    bool quoted = false;
    while (!rest_.empty()) {
        const char32_t c = next();
        if (c == '"') {
            quoted = !quoted;
        } else if (c == '\\') {
            escape();
        } else if (!quoted && c == ';') {
            break; // a comment
        } else if (!quoted && c == ',') {
            return std::nullopt;
        } else {
            out_ += c;
            if (!quoted) continue;
        }
        kept_ = out_.size();
    }
    while (out_.size() > kept_ && (out_.back() == ' ' || out_.back() == '\t'))
        out_.pop_back();
    return out_;
}

char32_t ValueReader::next() {
    if (const auto c = TakeUtf8(rest_)) return *c;
    rest_.remove_prefix(1);
    return kReplacement;
}

void ValueReader::escape() {
    constexpr std::pair<char, char> kNamed[] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},
                                                {'r', '\r'}, {'t', '\t'}, {'v', '\v'}};
    if (rest_.empty()) return; // a line continues nothing
    const char c = rest_.front();
    if (c == 'x') {
        rest_.remove_prefix(1);
        return number(16, rest_.size());
    }
    if (c >= '0' && c <= '7') return number(8, kMaxOctalDigits);
    for (const auto& [name, character] : kNamed)
        if (c == name) {
            rest_.remove_prefix(1);
            out_ += static_cast<char32_t>(character);
            return;
        }
    out_ += next(); // \" \\ \' \? and any other character stand for themselves
}

// As many digits as follow (at most maxDigits), one character of that number.
void ValueReader::number(int base, size_t maxDigits) {
    char32_t value = 0;
    size_t digits = 0;
    for (; digits < maxDigits && !rest_.empty(); ++digits) {
        const int digit = hexValue(static_cast<unsigned char>(rest_.front()));
        if (digit < 0 || digit >= base) break;
        value = value > 0x10FFFF
                    ? value
                    : value * static_cast<char32_t>(base) + static_cast<char32_t>(digit);
        rest_.remove_prefix(1);
    }
    if (digits > 0) out_ += value > 0x10FFFF ? kReplacement : value;
}

std::string utf8(std::u32string_view characters) {
    std::string out;
    for (char32_t c : characters)
        AppendUtf8(out, c);
    return out;
}

// @ByteArray's characters are its bytes.
std::string bytes(std::u32string_view characters) {
    std::string out;
    for (char32_t c : characters)
        out += c <= 0xFF ? static_cast<char>(c) : '?';
    return out;
}

// What is inside "@Form(...)", when the value has that form.
std::optional<std::u32string_view> inside(std::u32string_view value, std::u32string_view form) {
    if (value.size() <= form.size() || value.substr(0, form.size()) != form || value.back() != ')')
        return std::nullopt;
    return value.substr(form.size(), value.size() - form.size() - 1);
}

// The text or bytes a value stands for; nothing for the typed forms that are neither.
std::optional<std::string> typedValue(std::u32string_view value) {
    if (value.substr(0, 2) == U"@@") return utf8(value.substr(1));
    if (auto content = inside(value, U"@ByteArray(")) return bytes(*content);
    if (auto content = inside(value, U"@String(")) return utf8(*content);
    for (std::u32string_view form :
         {U"@Variant(", U"@Invalid(", U"@DateTime(", U"@Rect(", U"@Size(", U"@Point("})
        if (inside(value, form)) return std::nullopt;
    return utf8(value); // a text that starts with '@' by hand, or none at all
}

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

} // namespace

std::string ProfileFilePath() {
    if (const char* named = std::getenv(std::string(kProfileFileVariable).c_str()); named && *named)
        return named;
    std::string base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::string(home) + std::string(kConfigFolder);
    else
        return {};
    return base + "/" + std::string(kProfileOrganisation) + "/" + std::string(kProfileApplication) +
           std::string(kFileExtension);
}

std::vector<ProfileEntry> ParseProfileText(std::string_view text) {
    std::vector<ProfileEntry> entries;
    std::string section;
    for (std::string_view line : lines(text)) {
        line = trimBlanks(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            section = sectionName(line);
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const auto characters = ValueReader(line.substr(equals + 1)).read();
        if (const auto value = characters ? typedValue(*characters) : std::nullopt)
            entries.push_back({section, unescapeKey(trimBlanks(line.substr(0, equals))), *value});
    }
    return entries;
}

bool ReadProfileFile(const std::string& path, MemoryProfile& profile, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        if (errno == ENOENT) return true;
        error = path + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    char block[4096];
    for (size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;)
        text.append(block, n);
    const bool failed = std::ferror(file) != 0;
    if (failed) error = path + ": " + std::strerror(errno);
    std::fclose(file);
    if (failed) return false;
    for (const ProfileEntry& entry : ParseProfileText(text))
        profile.WriteString(entry.section, entry.name, entry.value);
    return true;
}

} // namespace app
