#include "platform/process/command_line.h"

namespace platform {

StandardOption standard_option(std::span<char const* const> args)
{
    if (args.size() != 1)
        return StandardOption::None;
    std::string_view const arg = args[0];
    if (arg == "--help")
        return StandardOption::Help;
    if (arg == "--version")
        return StandardOption::Version;
    return StandardOption::None;
}

std::string version_text(std::string_view program)
{
    return std::string(program) + " " + SUITE_VERSION + "\n";
}

}  // namespace platform
