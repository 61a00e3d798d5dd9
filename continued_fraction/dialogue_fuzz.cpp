// Any input to the dialogue ends in a status the program documents, never in
// a crash or a hang.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "continued_fraction/kettenbruch.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    platform::Console console(std::string(reinterpret_cast<char const*>(data), size));
    int const status = kettenbruch::run({}, console);
    switch (status) {
    case 0:
        // The result line, the heading and at least one term.
        if (console.output().find(" = ") == std::string::npos
            || console.output().find("\nAn-Werte des Kettenbruchs:\n") == std::string::npos)
            std::abort();
        break;
    case 106:
    case 200:
    case 201:
    case 205:
    case 207:
        if (!console.output(platform::Channel::Err).starts_with("Runtime error "))
            std::abort();
        break;
    default: std::abort();
    }
    return 0;
}
