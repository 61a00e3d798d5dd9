#pragma once

// What every program of the suite answers before it reads a command line of
// its own: --help and --version, each as the only argument, and, for a
// program that takes no arguments, any argument at all.

#include <optional>
#include <span>
#include <string_view>

#include "platform/console/console.h"

namespace platform {

// The status of a command line that a program refuses.
inline constexpr int kStatusUsage = 2;

struct ProgramHelp {
    std::string_view name;  // as --version and the refusal name the program
    std::string_view help;  // the answer to --help; its first line is the usage line
    int write_failed_status;  // when the answer could not be written
};

enum class OwnArguments {
    Some,  // the program reads its other arguments itself
    None,  // it takes none: every other argument is refused
};

// --help alone: the help text on standard output, status 0; --version alone:
// the version line (version_text), status 0. With OwnArguments::None any
// other argument is refused: refused_argument_line for the first argument,
// then the usage line, on standard error, status kStatusUsage. Nothing when
// the program is to run.
std::optional<int> answer_command_line(
    std::span<char const* const> args, Console& console, ProgramHelp const& program, OwnArguments own);

}  // namespace platform
