#pragma once

// The one framebuffer behind both graphics services (the plot printer's
// graphics library and the benchmark's Hercules driver). It holds a 1-bit
// picture; where it is shown (nowhere, or in the terminal) is the display's
// business, chosen by DOS_DISPLAY.

#include <cstdint>
#include <string>
#include <vector>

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

// Reads DOS_DISPLAY: "terminal", "none", unset (terminal when standard output
// is a terminal whose TERM is not "dumb", else none), or any other name.
DisplaySetting detect_display();

// Switches to graphics mode with an all-dark page of the given size in pixels.
void screen_enter_graphics(int width, int height);

// Back to text mode. The picture stays readable through screen_pixel until the
// next screen_enter_graphics.
void screen_leave_graphics();

bool screen_in_graphics();
int screen_width();
int screen_height();

// Lights (on) or darkens a pixel; (0, 0) is the top left. Outside the page
// nothing happens.
void screen_set_pixel(int x, int y, bool on);

// The pixel's state; false outside the page.
bool screen_pixel(int x, int y);

}  // namespace platform
