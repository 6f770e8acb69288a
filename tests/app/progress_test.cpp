// The progress counts every front end shows, and the phase rate behind the byte counts.
#include "app/progress.h"

#include <gtest/gtest.h>

namespace {

using app::ProgressUnit;

TEST(ProgressText, CountsInTheirUnit) {
    struct Case {
        ProgressUnit unit;
        size_t done, total;
        double rate;
        const char* text;
    };
    const Case cases[] = {
        {ProgressUnit::Steps, 0, 0, 0, ""},
        {ProgressUnit::Bytes, 0, 0, 0, ""},
        {ProgressUnit::Steps, 3, 10, 0, "3 of 10"},
        {ProgressUnit::Steps, 4, 0, 0, "4"},
        {ProgressUnit::Steps, 3, 10, 5000, "3 of 10"}, // steps have no rate
        {ProgressUnit::Bytes, 12 * 1024 + 1023, 48 * 1024, 0, "12 of 48 KiB"},
        {ProgressUnit::Bytes, 12 * 1024, 48 * 1024, 3.25 * 1024, "12 of 48 KiB, 3.2 KiB/s"},
        {ProgressUnit::Bytes, 2048, 0, 1024, "2 KiB, 1.0 KiB/s"},
        {ProgressUnit::Bytes, 512, 700, 0, "0 of 0 KiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(app::ProgressCountText(c.unit, c.done, c.total, c.rate), c.text);
    }
}

TEST(ProgressText, PercentIsWholeAndCapped) {
    EXPECT_EQ(app::ProgressPercent(0, 0), -1);
    EXPECT_EQ(app::ProgressPercent(0, 3), 0);
    EXPECT_EQ(app::ProgressPercent(2, 3), 66);
    EXPECT_EQ(app::ProgressPercent(3, 3), 100);
    EXPECT_EQ(app::ProgressPercent(5, 3), 100);
    // Counts of bytes beyond what an int holds keep their proportion.
    const size_t big = size_t{1} << 40;
    EXPECT_EQ(app::ProgressPercent(big / 4, big), 25);
}

TEST(ProgressMeter, RateRestartsWithEachPhase) {
    app::ProgressMeter meter;
    EXPECT_EQ(meter.Rate(100), 0) << "no phase yet";
    EXPECT_TRUE(meter.Step("writing", 1000));
    EXPECT_FALSE(meter.Step("writing", 5000));
    EXPECT_EQ(meter.phase(), "writing");
    EXPECT_EQ(meter.Rate(1000), 0) << "nothing moved since the phase began";
    EXPECT_GT(meter.Rate(5000), 0);
    // A new phase counts from its own first step, not from the last phase's bytes.
    EXPECT_TRUE(meter.Step("verifying", 0));
    EXPECT_EQ(meter.Rate(0), 0);
    EXPECT_TRUE(meter.Step("writing", 0)) << "a phase that comes back begins again";
}

} // namespace
