#include <span>

#include "dual_boot_installer/bootsetup.h"

int main(int argc, char** argv)
{
    return bootsetup::run(std::span<char const* const>(argv, static_cast<size_t>(argc)), platform::Console::system());
}
