#include <span>

#include "continued_fraction/kettenbruch.h"
#include "platform/process/process.h"

int main(int argc, char** argv)
{
    platform::start_process();
    return kettenbruch::run(std::span<char const* const>(argv, static_cast<size_t>(argc)), platform::Console::system());
}
