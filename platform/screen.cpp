/*
 * Keeps one picture in memory, a byte a pixel and row after row, in a single object that all the
 * functions here share. Entering graphics sets the size and darkens the page; drawing and reading
 * go by that size and not by the mode flag, so both still work after leaving.
 */
#include "platform/screen.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

namespace {

struct Framebuffer {
    int width = 0;
    int height = 0;
    bool graphics = false;
    DisplayKind display = DisplayKind::None;
    std::vector<uint8_t> pixels;  // one byte a pixel: 0 dark, 1 lit
};

Framebuffer g_screen;

}  // namespace

void screen_enter_graphics(int width, int height, DisplayKind display)
{
    g_screen.display = display == DisplayKind::Unknown ? DisplayKind::None : display;
    // A negative size becomes 0, which leaves no pixels, and the bounds checks then turn away
    // every coordinate.
    g_screen.width = width > 0 ? width : 0;
    g_screen.height = height > 0 ? height : 0;
    g_screen.pixels.assign(static_cast<size_t>(g_screen.width) * static_cast<size_t>(g_screen.height), 0);
    g_screen.graphics = true;
}

void screen_leave_graphics()
{
    g_screen.graphics = false;
}

bool screen_in_graphics()
{
    return g_screen.graphics;
}

DisplayKind screen_display()
{
    return g_screen.display;
}

int screen_width()
{
    return g_screen.width;
}

int screen_height()
{
    return g_screen.height;
}

void screen_set_pixel(int x, int y, bool on)
{
    if (x < 0 || y < 0 || x >= g_screen.width || y >= g_screen.height)
        return;
    // On a page 100 wide, (5, 2) is byte 2 * 100 + 5 = 205.
    uint8_t& pixel
        = g_screen.pixels[static_cast<size_t>(y) * static_cast<size_t>(g_screen.width) + static_cast<size_t>(x)];
    uint8_t const state = on ? 1 : 0;
    if (pixel == state)
        return;
    pixel = state;
}

bool screen_pixel(int x, int y)
{
    if (x < 0 || y < 0 || x >= g_screen.width || y >= g_screen.height)
        return false;
    return g_screen.pixels[static_cast<size_t>(y) * static_cast<size_t>(g_screen.width) + static_cast<size_t>(x)] != 0;
}

}  // namespace platform
