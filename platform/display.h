#pragma once

// Where the framebuffer is shown: the choice between the terminal and memory
// only, made once from the environment for both graphics services (the plot
// printer's graphics library and the benchmark's Hercules driver).

#include <string>

namespace platform {

enum class DisplayKind {
    None,  // kept in memory only
    Terminal,  // drawn in the terminal
    Unknown,  // DOS_DISPLAY names a driver that is not built in
};

struct DisplaySetting {
    DisplayKind kind;
    std::string driver_name;  // the DOS_DISPLAY value, for DisplayKind::Unknown
};

// Reads DOS_DISPLAY: "terminal", "none", unset or empty (terminal when
// standard output is a terminal whose TERM is set and not "dumb", else none),
// or any other name, which is Unknown. Read afresh on every call.
DisplaySetting detect_display();

}  // namespace platform
