// How far long work has come, as every front end shows it: the window's progress dialog, the
// terminal's status line and the parallel-jobs display. Counts of bytes are shown in KiB with the
// rate of the current phase; counts of steps as they are.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace app {

// What a progress count counts.
enum class ProgressUnit { Steps, Bytes };

// Seconds on a clock that only moves forward (not the time of day).
double SteadySeconds();

// The rate of the current phase: it restarts whenever the phase changes, so a read-back after a
// write is not measured from the write's start.
class ProgressMeter {
  public:
    // Takes a count; true when it begins a new phase.
    bool Step(std::string_view phase, size_t done);
    // Bytes per second since the phase began; 0 until something moved.
    double Rate(size_t done) const;
    const std::string& phase() const { return phase_; }

  private:
    std::string phase_;
    bool started_ = false;
    double start_ = 0;
    size_t startDone_ = 0;
};

// "12 of 48 KiB, 3.2 KiB/s" for bytes ("12 KiB" without a total, no rate while it is 0),
// "3 of 10" for steps; "" when nothing is counted (total and done 0).
std::string ProgressCountText(ProgressUnit unit, size_t done, size_t total, double bytesPerSecond);

// The whole part of done / total in percent; -1 without a total.
int ProgressPercent(size_t done, size_t total);

} // namespace app
