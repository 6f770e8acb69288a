/*
 * Times the phases of a long operation and formats its progress text. ProgressMeter restarts its
 * clock and its baseline count whenever the phase changes, and Rate measures items per second
 * since that start.
 */
#include "app/progress.h"

#include "app/text_format.h"

#include <chrono>

namespace app {

double SteadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool ProgressMeter::Step(std::string_view phase, size_t done) {
    // Step returns true only when a new phase begins; repeating the same phase keeps the original
    // start.
    if (started_ && phase == phase_) return false;
    phase_ = phase;
    started_ = true;
    start_ = SteadySeconds();
    startDone_ = done;
    return true;
}

double ProgressMeter::Rate(size_t done) const {
    const double elapsed = SteadySeconds() - start_;
    // The rate is 0 until time has passed and done has grown past the phase's starting count.
    if (!started_ || elapsed <= 0 || done <= startDone_) return 0;
    return static_cast<double>(done - startDone_) / elapsed;
}

std::string ProgressCountText(ProgressUnit unit, size_t done, size_t total, double bytesPerSecond) {
    if (done == 0 && total == 0) return "";
    if (unit == ProgressUnit::Steps) {
        if (total == 0) return std::to_string(done);
        return std::to_string(done) + " of " + std::to_string(total);
    }
    // Bytes are shown in whole KiB by integer division, so 1536 bytes shows as "1"; the rate is
    // given to one decimal.
    std::string text = std::to_string(done / 1024);
    if (total > 0) text += " of " + std::to_string(total / 1024);
    text += " KiB";
    if (bytesPerSecond > 0) text += Format(", %.1f KiB/s", bytesPerSecond / 1024.0);
    return text;
}

int ProgressPercent(size_t done, size_t total) {
    if (total == 0) return -1;
    // An unknown total gives -1; the result is capped at 100 and truncated, so 2 of 3 gives 66.
    if (done >= total) return 100;
    return static_cast<int>(static_cast<double>(done) * 100.0 / static_cast<double>(total));
}

} // namespace app
