#pragma once

// The two options a Linux user tries first with any program, answered alike
// by every program of the suite. They count only as the one and only
// argument, so that no command line a program already understands changes
// its meaning.

#include <span>
#include <string>
#include <string_view>

namespace platform {

enum class StandardOption {
    None,  // anything else: the program reads its arguments as always
    Help,  // "--help"
    Version,  // "--version"
};

// The arguments after the program's name, as main got them.
std::span<char const* const> arguments(int argc, char** argv);

// `args` are the arguments after the program's name.
StandardOption standard_option(std::span<char const* const> args);

// The line that refuses an argument, with its line end: an option (a word
// that begins with "-", but not "-" alone) as "prn2png: unbekannte Option
// »-x«", anything else as "benchmark: unerwartetes Argument »datei«".
std::string refused_argument_line(std::string_view program, std::string_view argument);

// The answer to --version: the program's name and the suite's version, then a
// line end, for example "STRIKO 1.0.0\n".
std::string version_text(std::string_view program);

}  // namespace platform
