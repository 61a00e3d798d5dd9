#pragma once

// LETTRO's messages: a pattern whose "%c" and "%s" are filled in order.

#include "platform/console/console.h"

#include <initializer_list>
#include <string_view>

namespace lettro {

inline constexpr std::string_view kBell = "\a";

// Where the text of a message value comes from, which says how it is shown.
enum class Source {
    Program,  // the program's own text (a bell, a file name): written as it is
    PlotFile,  // bytes of the plot file: code page 437, and UTF-8 where a sequence is valid
};

// One value for a "%c" or "%s" of a message.
struct MessageArg {
    std::string_view text;
    Source source = Source::Program;
};

// Writes a message, its "%c" and "%s" filled from `args` in order. Every
// message of LETTRO reports a failure or a loss: standard error.
void write_message(platform::Console& console, std::string_view pattern, std::initializer_list<MessageArg> args);

}  // namespace lettro
