/*
 * Counts finished writes in process-wide state and kills the process when the count reaches the
 * armed number.
 */
#include "platform/drive/kill_switch.h"

#include <csignal>
#include <cstdlib>

namespace platform::fat {

namespace {
long g_kill_after = 0;
long g_writes = 0;
}  // namespace

void arm_kill_switch(char const* value)
{
    long k = value ? atol(value) : 0;
    // Arming again with the same value keeps the count running.
    if (k != g_kill_after) {
        g_kill_after = k;
        g_writes = 0;
    }
}

void count_write()
{
    if (g_kill_after > 0 && ++g_writes == g_kill_after)
        raise(SIGKILL);
}

}  // namespace platform::fat
