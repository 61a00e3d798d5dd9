/*
 * Reads the system's real-time clock and breaks it down into local time, with the nanoseconds cut
 * to hundredths.
 */
#include "platform/process/clock.h"

#include <ctime>

namespace platform {

TimeOfDay time_of_day()
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local {};
    if (localtime_r(&now.tv_sec, &local) == nullptr)
        return {0, 0, 0, 0};
    auto const seconds = local.tm_sec > 59 ? 59 : local.tm_sec;
    // Rounded down: 987,654,321 ns gives 98.
    return {static_cast<uint8_t>(local.tm_hour), static_cast<uint8_t>(local.tm_min), static_cast<uint8_t>(seconds),
        static_cast<uint8_t>(now.tv_nsec / 10'000'000)};
}

}  // namespace platform
