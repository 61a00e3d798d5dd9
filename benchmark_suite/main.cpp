#include "benchmark_suite/benchmark.h"
#include "benchmark_suite/user_break.h"

int main(int argc, char** argv)
{
    benchmark::InstallBreakHandler();
    return benchmark::run({argv, static_cast<size_t>(argc)}, platform::Console::system());
}
