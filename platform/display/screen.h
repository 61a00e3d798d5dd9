#pragma once

// The one framebuffer behind both graphics services (the plot printer's
// graphics library and the benchmark's Hercules driver). It holds a 1-bit
// picture, shows it on the display chosen by the caller from
// platform/display/display.h (in the terminal, or nowhere) and, with DOS_SCREENSHOT,
// saves it when graphics mode ends.

#include "platform/display/display.h"

#include <cstdint>
#include <string_view>

namespace platform {

// Switches to graphics mode with an all-dark page of the given size in pixels,
// shown on the display given (DisplayKind::Unknown counts as None).
void screen_enter_graphics(int width, int height, DisplaySetting const& display);

// Back to text mode; when something was drawn since graphics mode began and
// DOS_SCREENSHOT names a file, the picture is saved there (a "%d" in the
// name counts the pictures of the run from 1); a picture that cannot be
// saved gives one warning on standard error and nothing else. The terminal
// keeps showing the picture until the program writes text, waits for input,
// is suspended or ends, so that the next graphics mode follows without a
// flicker. The picture stays readable through screen_pixel until the next
// screen_enter_graphics.
void screen_leave_graphics();

bool screen_in_graphics();
int screen_width();
int screen_height();

// Whether anybody will see or keep the picture: in graphics mode, a display
// in the terminal or DOS_SCREENSHOT. When not, a caller may leave out drawing
// that only the picture would show.
bool screen_watched();

// Writes `text` with its top left at (x, y) in the built-in 8 x 8 font, each
// character cell 8 * size pixels square, lighting the glyphs' pixels on the
// page (cut at its edges). A terminal shows the text as characters instead.
void screen_write_text(int x, int y, int size, std::string_view text);

// Lights (on) or darkens a pixel; (0, 0) is the top left. Outside the page,
// and for a pixel that is in that state already, nothing happens, so that a
// caller need not keep a copy of the page to spare the display work.
void screen_set_pixel(int x, int y, bool on);

// Lights the pixels of the line from (x0, y0) to (x1, y1) that lie on the
// page, both ends included: those Bresenham's line along its longer axis
// lights. Ends may lie up to 2^40 pixels off the page. Lines are drawn in
// batches, for the caches' sake; every call here that reads, changes, shows
// or saves the page draws those still pending first.
void screen_draw_line(int64_t x0, int64_t y0, int64_t x1, int64_t y1);

// The pixel's state; false outside the page.
bool screen_pixel(int x, int y);

// Brings the display up to date at once, so that the whole picture is shown
// before the program waits (for the printer, a key, a pause); in text mode,
// redraws a picture still up at the window's new size. Cheap when nothing
// changed.
void screen_show_now();

// Shows the terminal's normal screen at once, for a message (also one
// written from a signal handler); a picture still in graphics mode comes
// back whole at its next paint. Async-signal-safe.
void screen_show_text_now();

// For a caller that waits on a device with poll: a descriptor that becomes
// readable when the display needs screen_show_now while the program waits
// (the terminal was resized); -1 while no picture is up.
int screen_attention_fd();

// Waits `milliseconds`, the display kept up to date meanwhile.
void screen_pause(int milliseconds);

}  // namespace platform
