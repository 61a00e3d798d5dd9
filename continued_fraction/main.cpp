#include <span>

#include "continued_fraction/kettenbruch.h"

int main(int argc, char** argv)
{
    return kettenbruch::run(std::span<char const* const>(argv, static_cast<size_t>(argc)), platform::Console::system());
}
