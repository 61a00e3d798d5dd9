#include "platform/console/console.h"
#include "platform/process/process.h"
#include "plot_printer/striko.h"

int main(int argc, char** argv)
{
    platform::start_process();
    return striko::run(
        std::span<char const* const>(argv + 1, static_cast<size_t>(argc - 1)), platform::Console::system());
}
