// The one error reporter of the core: a failed library result and the operation it stopped
// become one message box.
#pragma once

#include "app/host.h"

#include "nli.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace app {

inline constexpr std::string_view kErrorCaption = "Error!";

// The message for a library result (or a WinSock error number) and a context naming the
// operation, e.g. "WriteGeneral while writing DT_NODE_NUMBER".
std::string ErrorText(int32_t code, std::string_view context);

// Shows ErrorText in a box captioned "Error!" with the exclamation icon; returns code.
int32_t ReportError(Host& host, int32_t code, std::string_view context);

// True when a result is a failure: the library's rule, the one test of success above it.
inline bool Failed(int32_t result) {
    return NLI_FAILED(result);
}

} // namespace app
