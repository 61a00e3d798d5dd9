#pragma once

// The DOS time of day (function 2Ch), read from the system clock.

#include <cstdint>

namespace platform {

struct TimeOfDay {
    uint8_t hours;  // 0..23
    uint8_t minutes;  // 0..59
    uint8_t seconds;  // 0..59 (a leap second reads as 59)
    uint8_t hundredths;  // 0..99
};

// The local time now, at the system clock's own resolution: unlike the PC's
// timer tick, the hundredths advance one by one. Never fails.
TimeOfDay time_of_day();

}  // namespace platform
