// The download server's index: plain text, one line per product folder naming the firmware and
// boot-loader files to fetch from it.
//
//   // comment
//   <unused> <unused> <product folder> <boot-loader file or "na"> <firmware file>
//
// The text is read in pieces of at most 199 characters (a longer line becomes several pieces),
// each piece trimmed of white space; a piece starting with "//" is a comment, one with fewer than
// five tokens is ignored and tokens after the fifth are ignored. A line whose names could reach
// outside the image store, or whose tokens do not fit 99 characters, is refused with a reason.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace liveupdate {

constexpr size_t kIndexReadLength = 199; // characters per read of the index
constexpr size_t kMaxTokenLength = 99;   // a token has room for 100 characters with its end

struct IndexLine {
    size_t number = 0;         // 1-based number of the piece in the index
    std::string productFolder; // token 3
    std::string secondFile;    // token 4 in lower case (the boot loader); empty for "na"
    std::string firstFile;     // token 5 as written (the firmware)
};

// What one piece of the index amounts to.
struct IndexEntry {
    enum class Kind { Skipped, Line, Refused };
    Kind kind = Kind::Skipped; // Skipped: empty, comment or fewer than five tokens
    IndexLine line;            // for Line
    std::string reason;        // for Refused: what was wrong, in plain words
};

// The index text split the way it is read: pieces of at most kIndexReadLength characters,
// each ending after a line end or at that length.
std::vector<std::string> SplitIndexReads(std::string_view text);

// One piece, numbered for messages.
IndexEntry ParseIndexLine(std::string_view piece, size_t number);

// Every piece of the index in order.
std::vector<IndexEntry> ReadIndex(std::string_view text);

// Why name cannot be used as a folder or file name inside the image store, or nothing when it
// can: empty, ".", holding "..", a path separator ('/' or '\\'), a control character.
std::optional<std::string> UnsafeNameReason(std::string_view name);

} // namespace liveupdate
