#include "platform/display/hercules.h"

#include <cstdlib>
#include <string_view>

#include "platform/display/display.h"
#include "platform/display/screen.h"

namespace platform {

namespace {

struct Driver {
    int width;
    int height;
};

// The CGA driver current at start: 640 x 200, 2 colours.
constexpr Driver kCga {640, 200};
constexpr Driver kHercules {kHerculesWidth, kHerculesHeight};

Driver g_current = kCga;

// The display is kept up to date (a resized terminal redrawn) meanwhile. For
// tests only, DOS_TEST_NO_SETTLING=1 makes the waits none, the picture still
// shown: tests that do not measure them need not wait them out.
void settle(int milliseconds)
{
    char const* const no_settling = std::getenv("DOS_TEST_NO_SETTLING");
    screen_pause(no_settling != nullptr && std::string_view(no_settling) == "1" ? 0 : milliseconds);
}

}  // namespace

void SelectHercules()
{
    g_current = kHercules;
}

void GraphMode()
{
    screen_enter_graphics(g_current.width, g_current.height, detect_display());
    settle(10);
    settle(500);
}

// The picture stays up while the adapter settles, so that what was drawn is
// seen for that time.
void TextMode()
{
    settle(500);
    screen_leave_graphics();
}

void Plot(uint16_t x, uint16_t y, uint16_t colour)
{
    if (x >= g_current.width || y >= g_current.height)
        return;
    screen_set_pixel(x, y, colour != 0);
}

}  // namespace platform
