// Address ranges as typed into the settings or on the command line. A text either parses into
// ranges within the search's limit, every one in order and none reaching 224.0.0.0 or 0.0.0.0,
// or it is refused with words that say why.
#include "nliwire/address_range.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string problem;
    const auto ranges = nli::parseAddressRanges(text, &problem);
    if (!ranges) {
        if (problem.empty()) std::abort();
        return 0;
    }
    uint64_t total = 0;
    for (const nli::AddressRange& r : *ranges) {
        if (r.first > r.last || r.first == 0 || r.last >= 0xE0000000u) std::abort();
        total += r.size();
    }
    if (total > nli::kMaxSearchAddresses || !problem.empty()) std::abort();
    return 0;
}
