#pragma once

// Test support: runs calls of the program against a memory console bound as
// the program's console, and catches the end of the program (Halt) they may
// reach, so that a test sees what they wrote and how they ended.

#include <functional>
#include <string>

#include "benchmark_suite/services.h"
#include "platform/console/console.h"

namespace benchmark_testing {

struct CallsResult {
    std::string out;
    std::string err;
    int status;  // the status they ended the program with; -1: they did not
};

inline CallsResult run_calls(
    std::function<void()> const& calls, std::string input = {}, platform::Codepage codepage = platform::Codepage::Utf8)
{
    platform::Console console(std::move(input), codepage);
    benchmark::BindConsole(console);
    int status = -1;
    try {
        calls();
    } catch (benchmark::ProgramEnd const& end) {
        status = end.status;
    }
    return {console.output(), console.output(platform::Channel::Err), status};
}

}  // namespace benchmark_testing
