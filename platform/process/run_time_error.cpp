/*
 * Formats a run-time error as one line of text.
 */
#include "platform/process/run_time_error.h"

namespace platform {

std::string run_time_error_line(RunTimeError const& error)
{
    std::string number = std::to_string(error.code);
    // Pads but never cuts: 2 becomes 002, 1000 stays as it is.
    if (number.size() < 3)
        number.insert(0, 3 - number.size(), '0');
    std::string line = "Runtime error " + number + ": " + error.detail;
    if (!error.path.empty())
        line += " (" + error.path + ")";
    return line + "\n";
}

}  // namespace platform
