#pragma once

// The one framebuffer behind both graphics services (the plot printer's
// graphics library and the benchmark's Hercules driver). It holds a 1-bit
// picture; where it is shown (nowhere, or in the terminal) is chosen by the
// caller from platform/display.h and kept with the page.

#include "platform/display.h"

namespace platform {

// Switches to graphics mode with an all-dark page of the given size in pixels,
// shown on the display given (DisplayKind::Unknown counts as None).
void screen_enter_graphics(int width, int height, DisplayKind display);

// Back to text mode. The picture stays readable through screen_pixel until the
// next screen_enter_graphics.
void screen_leave_graphics();

bool screen_in_graphics();
DisplayKind screen_display();
int screen_width();
int screen_height();

// Lights (on) or darkens a pixel; (0, 0) is the top left. Outside the page,
// and for a pixel that is in that state already, nothing happens, so that a
// caller need not keep a copy of the page to spare the display work.
void screen_set_pixel(int x, int y, bool on);

// The pixel's state; false outside the page.
bool screen_pixel(int x, int y);

}  // namespace platform
