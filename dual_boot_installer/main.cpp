#include <span>

#include "dual_boot_installer/bootsetup.h"
#include "platform/process/process.h"

int main(int argc, char** argv)
{
    platform::start_process();
    return bootsetup::run(std::span<char const* const>(argv, static_cast<size_t>(argc)), platform::Console::system());
}
