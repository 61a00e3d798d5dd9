#include "platform/display/screen.h"

#include "platform/console/console.h"
#include "platform/display/line.h"
#include "platform/display/screenshot.h"
#include "platform/display/terminal_display.h"
#include "platform/process/process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <memory>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

struct Framebuffer {
    int width = 0;
    int height = 0;
    bool graphics = false;
    bool drawn = false;  // a pixel changed since graphics mode began
    DisplayKind display = DisplayKind::None;
    std::string screenshot;  // DOS_SCREENSHOT at the switch to graphics
    int screenshots = 0;  // pictures of the run so far
    std::vector<uint8_t> pixels;  // one byte a pixel: 0 dark, 1 lit

    PixelView view() const { return {width, height, pixels.data()}; }
};

Framebuffer g_screen;

// The terminal on standard output, once a program shows something there;
// null while the display is not the terminal.
std::unique_ptr<TerminalDisplay> g_terminal;
TerminalDisplay* g_showing = nullptr;
int g_resize_fd = -1;  // readable after a SIGWINCH

void leave_terminal(void*)
{
    TerminalDisplay::restore_terminal_now();
}

void enter_terminal_again(void*)
{
    TerminalDisplay::resume_terminal_now();
}

// The picture goes to the terminal the user looks at: standard output, or
// standard error when standard output is not a terminal (it may carry the
// printer stream, `-o-`). With neither it is kept in memory only, so that no
// escape sequence ever lands in a file or a pipe.
int terminal_fd()
{
    if (isatty(STDOUT_FILENO))
        return STDOUT_FILENO;
    if (isatty(STDERR_FILENO))
        return STDERR_FILENO;
    return -1;
}

TerminalDisplay* terminal_for(DisplayKind display)
{
    if (display != DisplayKind::Terminal && display != DisplayKind::Sixel)
        return nullptr;
    int fd = terminal_fd();
    if (fd < 0)
        return nullptr;
    TerminalPicture picture = display == DisplayKind::Sixel ? TerminalPicture::Sixel : TerminalPicture::Braille;
    if (!g_terminal) {
        // The normal screen comes back however the program ends; a suspended
        // program shows the shell its normal screen.
        add_cleanup({CleanupStage::Screen, OnSuspend::Run, leave_terminal, enter_terminal_again, nullptr});
        g_resize_fd = watch_resize();
        // The console and the printer port show the whole picture before
        // they wait.
        set_before_waiting({screen_show_now, screen_attention_fd, screen_show_text_now});
    }
    if (!g_terminal || g_terminal->picture() != picture)
        g_terminal = std::make_unique<TerminalDisplay>(fd, picture);
    return g_terminal.get();
}

// Rows first to last changed: the picture is worth saving, and the display
// repaints them.
void changed(int first_row, int last_row)
{
    g_screen.drawn = true;
    if (g_showing != nullptr)
        g_showing->changed(first_row, last_row);
}

size_t index_of(int x, int y)
{
    return static_cast<size_t>(y) * static_cast<size_t>(g_screen.width) + static_cast<size_t>(x);
}

// Lines are drawn in batches rather than one by one as they come: while a
// batch is drawn the framebuffer has the processor's caches to itself, and
// in between the caller's own work (the plot printer's bands, a megabyte and
// more) is not pushed out by it. Whatever reads or changes the page, or
// shows it, draws the pending lines first, so nobody sees the difference.
struct PendingLine {
    int64_t x0, y0, x1, y1;
};
constexpr int kPendingLines = 2048;  // 64 KB
PendingLine g_pending[kPendingLines];
int g_pending_count = 0;

void draw_pending()
{
    if (g_pending_count == 0)
        return;
    RowRange lit {g_screen.height, -1};
    for (int i = 0; i < g_pending_count; ++i) {
        PendingLine const& line = g_pending[i];
        RowRange rows
            = draw_line(g_screen.pixels.data(), g_screen.width, g_screen.height, line.x0, line.y0, line.x1, line.y1);
        if (rows.first <= rows.last) {
            lit.first = std::min(lit.first, rows.first);
            lit.last = std::max(lit.last, rows.last);
        }
    }
    g_pending_count = 0;
    if (lit.first <= lit.last)
        changed(lit.first, lit.last);
}

}  // namespace

void screen_enter_graphics(int width, int height, DisplayKind display)
{
    if (g_screen.graphics)
        screen_leave_graphics();
    g_screen.display = display == DisplayKind::Unknown ? DisplayKind::None : display;
    g_screen.width = width > 0 ? width : 0;
    g_screen.height = height > 0 ? height : 0;
    g_screen.pixels.assign(static_cast<size_t>(g_screen.width) * static_cast<size_t>(g_screen.height), 0);
    g_pending_count = 0;  // lines of a page gone
    g_screen.graphics = true;
    g_screen.drawn = false;
    g_screen.screenshot = screenshot_setting();
    g_showing = terminal_for(g_screen.display);
    if (g_showing != nullptr)
        g_showing->enter(g_screen.view());
}

void screen_leave_graphics()
{
    if (!g_screen.graphics)
        return;
    draw_pending();
    g_screen.graphics = false;
    if (g_showing != nullptr) {
        g_showing->leave();
        g_showing = nullptr;
    }
    if (!g_screen.drawn || g_screen.screenshot.empty() || g_screen.width == 0 || g_screen.height == 0)
        return;
    std::string path = screenshot_path(g_screen.screenshot, ++g_screen.screenshots);
    std::string warning = save_screenshot(path, g_screen.view());
    if (!warning.empty())
        Console::system().write(warning, Channel::Err);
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

bool screen_watched()
{
    return g_showing != nullptr || !g_screen.screenshot.empty();
}

void screen_set_pixel(int x, int y, bool on)
{
    if (x < 0 || y < 0 || x >= g_screen.width || y >= g_screen.height)
        return;
    draw_pending();
    uint8_t& pixel = g_screen.pixels[index_of(x, y)];
    uint8_t const state = on ? 1 : 0;
    if (pixel == state)
        return;
    pixel = state;
    changed(y, y);
    if (g_showing != nullptr)
        g_showing->paint_if_due(g_screen.view());
}

void screen_draw_line(int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
    g_pending[g_pending_count++] = {x0, y0, x1, y1};
    if (g_pending_count == kPendingLines) {
        draw_pending();
        if (g_showing != nullptr)
            g_showing->paint_if_due(g_screen.view());
        return;
    }
    // A shown picture keeps up with lines that come slowly: when a paint is
    // due, it gets the lines so far.
    if (g_showing != nullptr && g_showing->paint_time_due()) {
        draw_pending();
        g_showing->paint_now(g_screen.view());
    }
}

bool screen_pixel(int x, int y)
{
    if (x < 0 || y < 0 || x >= g_screen.width || y >= g_screen.height)
        return false;
    draw_pending();
    return g_screen.pixels[index_of(x, y)] != 0;
}

void screen_show_now()
{
    if (g_showing == nullptr)
        return;
    draw_pending();
    g_showing->paint_now(g_screen.view());
}

void screen_show_text_now()
{
    TerminalDisplay::leave_for_message();
}

int screen_attention_fd()
{
    return g_showing != nullptr ? g_resize_fd : -1;
}

void screen_pause(int milliseconds)
{
    using Clock = std::chrono::steady_clock;
    screen_show_now();
    auto const end = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0)
            return;
        pollfd attention {screen_attention_fd(), POLLIN, 0};
        // A resize, or a signal such as the one that resumes a suspended
        // program, which wants the picture back.
        int ready = poll(&attention, 1, static_cast<int>(left));
        if (ready < 0 && errno != EINTR)
            return;
        if (ready != 0)
            screen_show_now();
    }
}

}  // namespace platform
