#include <span>

#include "platform/console/console.h"
#include "platform/process/process.h"
#include "print_viewer/prn2png.h"

int main(int argc, char** argv)
{
    platform::start_process();
    std::span<char const* const> args(argv, static_cast<std::size_t>(argc));
    return print_viewer::run(args.subspan(1), platform::Console::system());
}
