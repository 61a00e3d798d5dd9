#include "benchmark_suite/benchmark.h"
#include "benchmark_suite/user_break.h"
#include "platform/process/process.h"

int main(int argc, char** argv)
{
    platform::start_process();
    benchmark::InstallBreakHandler();
    return benchmark::run({argv, static_cast<size_t>(argc)}, platform::Console::system());
}
