#include "platform/screen.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace platform {

namespace {

struct Framebuffer {
    int width = 0;
    int height = 0;
    bool graphics = false;
    std::vector<uint8_t> pixels;  // one byte a pixel: 0 dark, 1 lit
};

Framebuffer g_screen;

}  // namespace

DisplaySetting detect_display()
{
    char const* setting = std::getenv("DOS_DISPLAY");
    if (setting == nullptr || *setting == '\0') {
        char const* term = std::getenv("TERM");
        bool terminal = isatty(STDOUT_FILENO) && term != nullptr && std::strcmp(term, "dumb") != 0;
        return {terminal ? DisplayKind::Terminal : DisplayKind::None, {}};
    }
    if (std::strcmp(setting, "terminal") == 0)
        return {DisplayKind::Terminal, {}};
    if (std::strcmp(setting, "none") == 0)
        return {DisplayKind::None, {}};
    return {DisplayKind::Unknown, setting};
}

void screen_enter_graphics(int width, int height)
{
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
    g_screen.pixels[static_cast<size_t>(y) * static_cast<size_t>(g_screen.width) + static_cast<size_t>(x)] = on ? 1 : 0;
}

bool screen_pixel(int x, int y)
{
    if (x < 0 || y < 0 || x >= g_screen.width || y >= g_screen.height)
        return false;
    return g_screen.pixels[static_cast<size_t>(y) * static_cast<size_t>(g_screen.width) + static_cast<size_t>(x)] != 0;
}

}  // namespace platform
