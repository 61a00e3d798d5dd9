/*
 * Cuts the program's name off main's arguments, recognises the standard options and words the
 * replies.
 */
#include "platform/process/command_line.h"

namespace platform {

std::span<char const* const> arguments(int argc, char** argv)
{
    // argc can be 0, and argc - 1 would then become a huge size.
    if (argc < 1)
        return {};
    return {argv + 1, static_cast<size_t>(argc - 1)};
}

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

std::string refused_argument_line(std::string_view program, std::string_view argument)
{
    // "-x" counts as an option; a lone "-" and "file" do not.
    bool const option = argument.size() > 1 && argument.front() == '-';
    return std::string(program) + (option ? ": unbekannte Option »" : ": unerwartetes Argument »")
        + std::string(argument) + "«\n";
}

std::string version_text(std::string_view program)
{
    return std::string(program) + " " + SUITE_VERSION + "\n";
}

}  // namespace platform
