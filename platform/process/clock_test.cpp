#include "platform/process/clock.h"

#include <chrono>
#include <ctime>
#include <gtest/gtest.h>
#include <thread>

namespace {

int hundredths_since_midnight(platform::TimeOfDay t)
{
    return ((t.hours * 60 + t.minutes) * 60 + t.seconds) * 100 + t.hundredths;
}

time_t precise_seconds()
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
}

// The reading is the local wall-clock time, and it resolves single hundredths
// (a 55 ms tick would make a 30 ms wait read as 0 or 5 or 6).
TEST(Clock, ReadsLocalTimeInHundredths)
{
    // time() reads a coarse clock that may still show the last second when
    // the precise one has passed it, so the bounds come from the precise one.
    time_t const before = precise_seconds();
    auto const first = platform::time_of_day();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    auto const second = platform::time_of_day();
    time_t const after = precise_seconds();

    tm local {};
    localtime_r(&before, &local);
    int const low = ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 100;
    localtime_r(&after, &local);
    int const high = ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 100 + 99;
    if (high < low)
        GTEST_SKIP() << "ran across midnight";
    EXPECT_GE(hundredths_since_midnight(first), low);
    EXPECT_LE(hundredths_since_midnight(second), high);
    EXPECT_LE(first.hundredths, 99);
    int const elapsed = hundredths_since_midnight(second) - hundredths_since_midnight(first);
    EXPECT_GE(elapsed, 3);
    EXPECT_LE(elapsed, 100);
}

}  // namespace
