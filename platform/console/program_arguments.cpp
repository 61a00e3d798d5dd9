/*
 * Answers a lone --help or --version, or refuses an unwanted argument, and returns the exit
 * status; an empty result tells the caller to carry on.
 */
#include "platform/console/program_arguments.h"

#include "platform/process/command_line.h"

namespace platform {

std::optional<int> answer_command_line(
    std::span<char const* const> args, Console& console, ProgramHelp const& program, OwnArguments own)
{
    switch (standard_option(args)) {
    case StandardOption::Help: console.write(program.help); break;
    case StandardOption::Version: console.write(version_text(program.name)); break;
    case StandardOption::None:
        if (own == OwnArguments::Some || args.empty())
            return std::nullopt;
        console.write(refused_argument_line(program.name, args.front()), Channel::Err);
        // Adding 1 keeps the newline; help text without one gives npos + 1 = 0, an empty line.
        console.write(program.help.substr(0, program.help.find('\n') + 1), Channel::Err);
        return kStatusUsage;
    }
    return console.flush() ? 0 : program.write_failed_status;
}

}  // namespace platform
