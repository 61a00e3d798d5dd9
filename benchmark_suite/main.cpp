/*
 * Starts the process services first, then returns the benchmark's status as the program's exit
 * status.
 */
#include "platform/console/console.h"
#include "platform/process/command_line.h"
#include "platform/process/process.h"
#include "benchmark_suite/benchmark.h"

int main(int argc, char** argv)
{
    platform::start_process();
    return benchmark::run(platform::arguments(argc, argv), platform::Console::system());
}
