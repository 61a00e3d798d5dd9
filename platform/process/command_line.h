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

// `args` are the arguments after the program's name.
StandardOption standard_option(std::span<char const* const> args);

// The answer to --version: the program's name and the suite's version, then a
// line end, for example "STRIKO 1.0.0\n".
std::string version_text(std::string_view program);

}  // namespace platform
