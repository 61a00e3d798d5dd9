#pragma once

// Where the framebuffer is shown and kept: the terminal (braille or sixel) or
// memory only, and whether pictures are saved, chosen from the environment
// for both graphics services (the plot printer's graphics library and the
// benchmark's Hercules driver).

#include <string>

namespace platform {

enum class DisplayKind {
    None,  // kept in memory only
    Terminal,  // drawn in the terminal in braille
    Sixel,  // drawn in the terminal as a sixel image, at full resolution
    Unknown,  // DOS_DISPLAY names a driver that is not built in
};

struct DisplaySetting {
    DisplayKind kind;
    std::string driver_name;  // the DOS_DISPLAY value, for DisplayKind::Unknown
};

// Reads DOS_DISPLAY: "terminal", "sixel", "none", unset or empty (terminal
// when standard output is a terminal whose TERM is set and not "dumb", else
// none), or any other name, which is Unknown. Read afresh on every call.
DisplaySetting detect_display();

// DOS_SCREENSHOT: the file name (with "%d" for the picture's number) under
// which each picture is saved when a program leaves graphics mode; empty
// when pictures are not saved. Read afresh on every call.
std::string screenshot_setting();

}  // namespace platform
