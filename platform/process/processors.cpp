/*
 * Turns the DOS_THREADS setting or, failing that, the process's processor affinity into a thread
 * count of at least 1.
 */
#include "platform/process/processors.h"

#include <sched.h>

#include <cstdlib>

namespace platform {

int parse_thread_count(char const* text)
{
    if (text == nullptr || *text == '\0')
        return 0;
    int value = 0;
    for (char const* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9')
            return 0;
        value = value * 10 + (*c - '0');
        // Checked after every digit, so value never passes 10249 and a long run of digits cannot
        // overflow the int.
        if (value > 1024)
            return 0;
    }
    return value;
}

int usable_threads(int most)
{
    if (int const set = parse_thread_count(std::getenv("DOS_THREADS")); set > 0)
        return set;
    cpu_set_t allowed;
    int processors = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
    if (processors > most)
        processors = most;
    return processors < 1 ? 1 : processors;
}

}  // namespace platform
