// The library's process-wide settings a test may change (broadcast destination, COM port
// devices), put back to their defaults so that the next test starts from a clean library.
#pragma once

#include "nli.h"

#include <cstdint>

namespace testsupport {

inline void ResetLibraryOverrides() {
    NLISetBroadcastAddress(nullptr);
    for (uint8_t port = 1; port <= 8; ++port)
        NLISetCommPortPath(port, nullptr);
}

} // namespace testsupport
