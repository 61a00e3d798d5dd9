#include "platform/process/process.h"
#include "plot_text_compiler/driver.h"

int main(int argc, char** argv)
{
    platform::start_process();
    std::span<char const* const> args(argv, static_cast<std::size_t>(argc));
    return lettro::run(args.subspan(1), platform::Console::system());
}
