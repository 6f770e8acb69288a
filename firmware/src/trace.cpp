#include "firmware/trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>

namespace firmware {

namespace {
std::atomic<bool> traceOn{false};
// Per thread: the download runs on its caller's thread, and a sink belongs to that call.
thread_local TraceSink threadSink;

std::string formatted(const char* format, va_list args) {
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, again);
    va_end(again);
    if (n <= 0) return {};
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(n));
    return text;
}
} // namespace

void SetFirmwareTrace(bool on) {
    traceOn.store(on, std::memory_order_relaxed);
}

bool FirmwareTraceOn() {
    return traceOn.load(std::memory_order_relaxed);
}

void FirmwareTrace(const char* format, ...) {
    const bool on = FirmwareTraceOn();
    if (!on && !threadSink) return;
    va_list args;
    va_start(args, format);
    const std::string text = formatted(format, args);
    va_end(args);
    if (on) {
        std::fputs(text.c_str(), stdout);
        // The lines start rather than end with their line break; flush so each shows at once.
        std::fflush(stdout);
    }
    if (threadSink) threadSink(text);
}

ScopedTraceSink::ScopedTraceSink(TraceSink sink) : previous_(std::move(threadSink)) {
    threadSink = std::move(sink);
}

ScopedTraceSink::~ScopedTraceSink() {
    threadSink = std::move(previous_);
}

} // namespace firmware
