// The firmware trace: diagnostic lines of the image loader and the flash download, written to
// standard output with printf formatting while the process-wide switch is on (it is off by
// default). A caller may also collect them, switch or not, through a TraceSink installed for
// its thread for the length of one operation. Results never depend on either.
#pragma once

#include <functional>
#include <string_view>

namespace firmware {

void SetFirmwareTrace(bool on);
bool FirmwareTraceOn();

// Writes the formatted text to stdout (and flushes it) when the switch is on, and hands it to
// the calling thread's sink when one is installed. The texts carry their own line breaks,
// usually a leading "\n", exactly as they are to appear.
void FirmwareTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Receives each trace text as FirmwareTrace formatted it (line breaks included).
using TraceSink = std::function<void(std::string_view text)>;

// Installs a sink for the calling thread while it lives; the one it replaces comes back after.
class ScopedTraceSink {
  public:
    explicit ScopedTraceSink(TraceSink sink);
    ~ScopedTraceSink();
    ScopedTraceSink(const ScopedTraceSink&) = delete;
    ScopedTraceSink& operator=(const ScopedTraceSink&) = delete;

  private:
    TraceSink previous_;
};

} // namespace firmware
