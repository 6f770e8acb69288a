// The download server's index as it arrives: every line the reader accepts names only plain
// folder and file names that fit their room.
#include "liveupdate/index.h"

#include <cctype>
#include <cstdint>
#include <string_view>

namespace {

void require(bool condition) {
    if (!condition) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    size_t total = 0;
    // Each piece must be non-empty and at most kIndexReadLength long, and the lengths must add up
    // to exactly the input size.
    for (const std::string& piece : liveupdate::SplitIndexReads(text)) {
        require(!piece.empty() && piece.size() <= liveupdate::kIndexReadLength);
        total += piece.size();
    }
    require(total == size);
    for (const liveupdate::IndexEntry& e : liveupdate::ReadIndex(text)) {
        // A refused entry must carry a reason. Kinds other than Line are then skipped.
        if (e.kind == liveupdate::IndexEntry::Kind::Refused) require(!e.reason.empty());
        if (e.kind != liveupdate::IndexEntry::Kind::Line) continue;
        // Both names must pass UnsafeNameReason with nothing to report and fit within
        // kMaxTokenLength.
        for (const std::string* name : {&e.line.productFolder, &e.line.firstFile})
            require(!liveupdate::UnsafeNameReason(*name) &&
                    name->size() <= liveupdate::kMaxTokenLength);
        // The literal "na" must never come through as secondFile. An empty secondFile is skipped.
        require(e.line.secondFile != "na");
        if (e.line.secondFile.empty()) continue;
        require(!liveupdate::UnsafeNameReason(e.line.secondFile));
        // Beyond passing the name check, a present secondFile must contain no upper-case letters.
        for (char c : e.line.secondFile)
            require(!std::isupper(static_cast<unsigned char>(c)));
    }
    return 0;
}
