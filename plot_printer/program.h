#pragma once

// What every part of the program shares: the console of the run, the end of
// the run from deep inside (the original simply exited; here it is thrown and
// caught by run(), which returns the status), and the filling of messages.

#include <initializer_list>
#include <string>
#include <string_view>

namespace platform {
class Console;
}

namespace striko {

inline constexpr char kBell = '\a';

struct RunEnd {
    int status;
};

[[noreturn]] inline void end_run(int status)
{
    throw RunEnd {status};
}

extern platform::Console* console;

// Fills the %c, %s and %d of a message, in order, with the given texts (the
// bell as a one-character string for %c).
std::string fill(std::string_view format, std::initializer_list<std::string_view> values);

}  // namespace striko
