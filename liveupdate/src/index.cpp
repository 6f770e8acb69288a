/*
 * Parses the index text. SplitIndexReads cuts the text into pieces, and ParseIndexLine trims each
 * piece, drops comments and short pieces, checks token lengths, and then checks the folder and
 * file names with UnsafeNameReason. ReadIndex numbers the pieces from 1 and keeps every entry,
 * skipped ones included, so each number matches a position in the index.
 */
#include "liveupdate/index.h"

#include <algorithm>
#include <cctype>

namespace liveupdate {

namespace {

constexpr size_t kTokensPerLine = 5;

bool isSpace(char c) {
    // The char is passed as unsigned char, so bytes above 0x7F are valid arguments to
    // std::isspace.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// Runs of white space separate tokens, and leading or trailing space yields no empty token.
std::vector<std::string_view> tokens(std::string_view s) {
    std::vector<std::string_view> out;
    size_t pos = 0;
    while (pos < s.size()) {
        while (pos < s.size() && isSpace(s[pos]))
            ++pos;
        size_t end = pos;
        while (end < s.size() && !isSpace(s[end]))
            ++end;
        if (end > pos) out.push_back(s.substr(pos, end - pos));
        pos = end;
    }
    return out;
}

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    return out;
}

// The number is stored in the line too, so a refused entry still says which piece it came from.
IndexEntry refused(size_t number, std::string reason) {
    IndexEntry e;
    e.kind = IndexEntry::Kind::Refused;
    e.line.number = number;
    e.reason = "index line " + std::to_string(number) + " ignored: " + reason;
    return e;
}

std::optional<std::string> nameProblem(std::string_view what, std::string_view name) {
    if (auto why = UnsafeNameReason(name))
        return std::string(what) + " \"" + std::string(name) + "\" " + *why;
    return std::nullopt;
}

} // namespace

// For example, "ab\ncd" gives "ab\n" and "cd", and a 450-character line with no line end gives
// pieces of 199, 199 and 52. Numbers therefore count reads, not text lines.
std::vector<std::string> SplitIndexReads(std::string_view text) {
    std::vector<std::string> pieces;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        end = end == std::string_view::npos ? text.size() : end + 1;
        // The line end stays in the piece and is removed later by trim.
        end = std::min(end, pos + kIndexReadLength);
        pieces.emplace_back(text.substr(pos, end - pos));
        pos = end;
    }
    return pieces;
}

std::optional<std::string> UnsafeNameReason(std::string_view name) {
    if (name.empty()) return "is empty";
    if (name == ".") return "names the folder itself";
    // ".." anywhere in the name refuses it, so "a..b" is refused as well.
    if (name.find("..") != std::string_view::npos) return "holds \"..\"";
    if (name.find_first_of("/\\") != std::string_view::npos) return "holds a path separator";
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "holds a control character";
    return std::nullopt;
}

IndexEntry ParseIndexLine(std::string_view piece, size_t number) {
    const std::string_view line = trim(piece);
    // The test runs after trimming, so an indented "//" is still a comment, and so is a
    // continuation piece that starts with "//".
    if (line.substr(0, 2) == "//") return {};
    const std::vector<std::string_view> t = tokens(line);
    // Fewer than five tokens is skipped quietly, not refused.
    if (t.size() < kTokensPerLine) return {};
    // Only the first five tokens are length-checked; later ones are ignored.
    for (size_t i = 0; i < kTokensPerLine; ++i)
        if (t[i].size() > kMaxTokenLength)
            return refused(number, "token " + std::to_string(i + 1) + " is longer than " +
                                       std::to_string(kMaxTokenLength) + " characters");
    IndexEntry e;
    e.kind = IndexEntry::Kind::Line;
    e.line.number = number;
    e.line.productFolder = std::string(t[2]);
    // The token is lower-cased first, so "NA" and "Na" also mean no boot loader.
    e.line.secondFile = lower(t[3]);
    if (e.line.secondFile == "na") e.line.secondFile.clear();
    e.line.firstFile = std::string(t[4]);
    // Only the first problem is reported, checked in the order folder, firmware, boot loader.
    std::optional<std::string> problem = nameProblem("product folder", e.line.productFolder);
    if (!problem) problem = nameProblem("file name", e.line.firstFile);
    if (!problem && !e.line.secondFile.empty())
        problem = nameProblem("file name", e.line.secondFile);
    if (problem) return refused(number, *problem);
    return e;
}

std::vector<IndexEntry> ReadIndex(std::string_view text) {
    std::vector<IndexEntry> entries;
    size_t number = 0;
    for (const std::string& piece : SplitIndexReads(text))
        entries.push_back(ParseIndexLine(piece, ++number));
    return entries;
}

} // namespace liveupdate
