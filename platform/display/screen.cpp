#include "platform/display/screen.h"

#include "platform/console/console.h"
#include "platform/display/font8x8.h"
#include "platform/display/line.h"
#include "platform/display/lit_tiles.h"
#include "platform/display/screenshot.h"
#include "platform/display/terminal_display.h"
#include "platform/process/process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <poll.h>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

struct Framebuffer {
    int width = 0;
    int height = 0;
    bool graphics = false;
    bool drawn = false;  // a pixel changed since graphics mode began
    std::string screenshot;  // DOS_SCREENSHOT at the switch to graphics
    int screenshots = 0;  // pictures of the run so far
    std::vector<uint8_t> pixels;  // one byte a pixel (kDrawnPixel, kTextPixel)
    std::vector<ScreenText> texts;  // written since graphics mode began
    LitTiles lit_tiles;  // of `pixels`, as drawn before the lines pending

    PixelView view() const { return {width, height, pixels.data()}; }
};

Framebuffer g_screen;

// The terminal that shows the picture, once a program shows something
// there; null while the display is not the terminal.
std::unique_ptr<TerminalDisplay> g_terminal;
TerminalDisplay* g_showing = nullptr;
int g_resize_fd = -1;  // readable after a SIGWINCH

void leave_terminal(void*)
{
    TerminalDisplay::restore_terminal_now();
}

// A key or a line is awaited: in text mode the normal screen comes back
// with the prompt; in graphics mode the picture is brought up to date.
void show_for_input()
{
    if (g_showing != nullptr)
        screen_show_now();
    else if (g_terminal)
        g_terminal->leave_screen();
}

// The descriptor was chosen with the display (platform/display/display.h):
// never one that is not a terminal, so that no escape sequence lands in a
// file or a pipe.
TerminalDisplay* terminal_for(DisplaySetting const& display)
{
    if ((display.kind != DisplayKind::Terminal && display.kind != DisplayKind::Sixel) || display.fd < 0)
        return nullptr;
    TerminalPicture picture = display.kind == DisplayKind::Sixel ? TerminalPicture::Sixel : TerminalPicture::Braille;
    if (!g_terminal) {
        // The normal screen comes back however the program ends, and for
        // the shell while it is suspended; the next paint after it goes on
        // shows the picture again.
        add_cleanup({CleanupStage::Screen, OnSuspend::Run, leave_terminal, nullptr, nullptr});
        g_resize_fd = watch_resize();
        // The console and the printer port show the whole picture before
        // they wait.
        set_before_waiting({screen_show_now, screen_attention_fd, screen_show_text_now, show_for_input});
    }
    if (!g_terminal || g_terminal->picture() != picture || g_terminal->fd() != display.fd) {
        if (g_terminal)
            g_terminal->leave_screen();
        g_terminal = std::make_unique<TerminalDisplay>(display.fd, picture, display.cell_width, display.cell_height);
    }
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

// Lines are drawn in batches rather than one by one as they come, and a
// full batch by a thread of its own while the caller goes on: the
// framebuffer then has another processor's caches to itself, and the
// caller's own work (the plot printer's bands, a megabyte and more) is
// neither held up nor pushed out of its caches by it. Whatever reads or
// changes the page, or shows it, waits for the lines handed over and draws
// the pending ones first, so nobody sees the difference. Lines only light
// pixels, so the order in which batches are drawn does not matter. A line
// in tiles lit through already is left out as it comes: when a drawing has
// lit the small screen through, the lines cost only that check.
struct PendingLine {
    int64_t x0, y0, x1, y1;
};
constexpr int kPendingLines = 2048;  // 64 KB
struct Batch {
    PendingLine lines[kPendingLines];
    int count = 0;
};
Batch g_batches[2];
int g_filling = 0;  // the batch being filled; the other may be with the drawer

RowRange merged(RowRange a, RowRange b)
{
    if (a.first > a.last)
        return b;
    if (b.first > b.last)
        return a;
    return {std::min(a.first, b.first), std::max(a.last, b.last)};
}

RowRange draw_batch(Batch& batch, uint8_t* pixels, int width, int height)
{
    RowRange lit {1, 0};
    for (int i = 0; i < batch.count; ++i) {
        PendingLine const& line = batch.lines[i];
        lit = merged(lit, draw_line(pixels, width, height, line.x0, line.y0, line.x1, line.y1));
    }
    batch.count = 0;
    return lit;
}

struct Drawer {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    Batch* batch = nullptr;  // handed over and not yet drawn
    uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    RowRange lit {1, 0};  // rows lit since the caller last asked
};
// Made for the first full batch and never destroyed: its thread may still
// wait for work when the program ends. Null when no thread could be made.
Drawer* g_drawer = nullptr;
bool g_drawer_tried = false;

[[noreturn]] void draw_handed_batches(Drawer* drawer)
{
    std::unique_lock lock(drawer->mutex);
    for (;;) {
        drawer->wake.wait(lock, [drawer] { return drawer->batch != nullptr; });
        Batch* batch = drawer->batch;
        lock.unlock();
        RowRange rows = draw_batch(*batch, drawer->pixels, drawer->width, drawer->height);
        lock.lock();
        drawer->lit = merged(drawer->lit, rows);
        drawer->batch = nullptr;
        drawer->done.notify_all();
    }
}

void start_drawer()
{
    g_drawer_tried = true;
    auto* drawer = new Drawer;
    // Signals stay with the program's own thread, whose waits they cut short.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
        std::thread(draw_handed_batches, drawer).detach();
        g_drawer = drawer;
    } catch (std::system_error const&) {
        delete drawer;  // the lines are drawn here instead
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// Waits until the lines handed over are on the page; their rows have changed.
void wait_for_drawer()
{
    if (g_drawer == nullptr)
        return;
    RowRange lit;
    {
        std::unique_lock lock(g_drawer->mutex);
        g_drawer->done.wait(lock, [] { return g_drawer->batch == nullptr; });
        lit = g_drawer->lit;
        g_drawer->lit = {1, 0};
    }
    if (lit.first <= lit.last)
        changed(lit.first, lit.last);
}

// Draws the batch on this thread.
void draw_here(Batch& batch)
{
    RowRange lit = draw_batch(batch, g_screen.pixels.data(), g_screen.width, g_screen.height);
    if (lit.first <= lit.last)
        changed(lit.first, lit.last);
}

// The page holds the lines handed over, and nobody draws into it: its tiles
// may be looked at again.
void look_at_tiles()
{
    g_screen.lit_tiles.refresh(g_screen.pixels.data());
}

// Hands the batch being filled to the drawer, once it has drawn the one
// before; the page then holds every line handed over, and nobody draws into
// it until this batch goes: its tiles are looked at meanwhile.
void hand_over_batch()
{
    if (!g_drawer_tried)
        start_drawer();
    Batch& batch = g_batches[g_filling];
    if (g_drawer == nullptr) {
        draw_here(batch);
        look_at_tiles();
        return;
    }
    wait_for_drawer();
    look_at_tiles();
    {
        std::lock_guard lock(g_drawer->mutex);
        g_drawer->batch = &batch;
        g_drawer->pixels = g_screen.pixels.data();
        g_drawer->width = g_screen.width;
        g_drawer->height = g_screen.height;
    }
    g_drawer->wake.notify_one();
    g_filling ^= 1;
}

void draw_pending()
{
    wait_for_drawer();
    Batch& batch = g_batches[g_filling];
    if (batch.count == 0)
        return;
    draw_here(batch);
    look_at_tiles();
}

}  // namespace

void screen_enter_graphics(int width, int height, DisplaySetting const& display)
{
    if (g_screen.graphics)
        screen_leave_graphics();
    g_screen.width = width > 0 ? width : 0;
    g_screen.height = height > 0 ? height : 0;
    wait_for_drawer();  // it draws into the page about to go
    g_batches[g_filling].count = 0;  // lines of a page gone
    g_screen.pixels.assign(static_cast<size_t>(g_screen.width) * static_cast<size_t>(g_screen.height), 0);
    g_screen.lit_tiles.reset(g_screen.width, g_screen.height);
    g_screen.texts.clear();
    g_screen.graphics = true;
    g_screen.drawn = false;
    g_screen.screenshot = screenshot_setting();
    g_showing = terminal_for(display);
    if (g_showing == nullptr && g_terminal)
        g_terminal->leave_screen();  // a picture of before on a display no longer chosen
    if (g_showing != nullptr)
        g_showing->enter();
}

void screen_leave_graphics()
{
    if (!g_screen.graphics)
        return;
    draw_pending();
    if (g_showing != nullptr) {
        // What stays up until the next graphics mode is the whole picture.
        if (g_screen.drawn)
            g_showing->paint_now(g_screen.view(), g_screen.texts);
        g_showing->leave();
        g_showing = nullptr;
    }
    g_screen.graphics = false;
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
    // Out of graphics mode nothing is drawn, whatever the last mode was set to.
    return g_screen.graphics && (g_showing != nullptr || !g_screen.screenshot.empty());
}

void screen_set_pixel(int x, int y, bool on)
{
    if (x < 0 || y < 0 || x >= g_screen.width || y >= g_screen.height)
        return;
    draw_pending();
    uint8_t& pixel = g_screen.pixels[index_of(x, y)];
    uint8_t const state = on ? static_cast<uint8_t>(pixel | kDrawnPixel) : uint8_t {0};
    if (pixel == state)
        return;
    pixel = state;
    if (!on)
        g_screen.lit_tiles.darkened(x, y);
    changed(y, y);
    if (g_showing != nullptr)
        g_showing->paint_if_due(g_screen.view(), g_screen.texts);
}

void screen_write_text(int x, int y, int size, std::string_view text)
{
    draw_pending();
    int const cell = kFontCell * size;
    g_screen.texts.push_back({x, y, cell, cell, std::string(text)});
    int first_row = g_screen.height, last_row = -1;
    for (size_t i = 0; i < text.size(); ++i) {
        int64_t const left = x + static_cast<int64_t>(i) * cell;
        if (left >= g_screen.width)
            break;
        for (int row = 0; row < kFontCell; ++row) {
            uint8_t bits = font_row(static_cast<unsigned char>(text[i]), row);
            for (int column = 0; bits != 0 && column < kFontCell; ++column) {
                if ((bits & (0x80 >> column)) == 0)
                    continue;
                for (int dy = 0; dy < size; ++dy) {
                    int64_t const py = static_cast<int64_t>(y) + row * size + dy;
                    for (int dx = 0; dx < size; ++dx) {
                        int64_t const px = left + column * size + dx;
                        if (px < 0 || py < 0 || px >= g_screen.width || py >= g_screen.height)
                            continue;
                        g_screen.pixels[index_of(static_cast<int>(px), static_cast<int>(py))] |= kTextPixel;
                        first_row = std::min(first_row, static_cast<int>(py));
                        last_row = std::max(last_row, static_cast<int>(py));
                    }
                }
            }
        }
    }
    if (first_row <= last_row)
        changed(first_row, last_row);
    else if (g_showing != nullptr)
        g_showing->changed(0, 0);  // the characters are shown all the same
    if (g_showing != nullptr)
        g_showing->paint_if_due(g_screen.view(), g_screen.texts);
}

void screen_draw_line(int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
    if (!g_screen.lit_tiles.lights_nothing_new(x0, y0, x1, y1)) {
        Batch& batch = g_batches[g_filling];
        batch.lines[batch.count++] = {x0, y0, x1, y1};
        if (batch.count == kPendingLines || g_screen.lit_tiles.look_due()) {
            hand_over_batch();
            return;
        }
    }
    // A shown picture keeps up with lines that come slowly: when a paint is
    // due, it gets the lines so far.
    if (g_showing != nullptr && g_showing->paint_time_due()) {
        draw_pending();
        g_showing->paint_drawn(g_screen.view(), g_screen.texts);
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
    if (g_showing == nullptr) {
        // Text mode, the last picture still up: it follows the window.
        if (g_terminal && !g_screen.graphics)
            g_terminal->repaint_if_resized(g_screen.view(), g_screen.texts);
        return;
    }
    draw_pending();
    g_showing->paint_now(g_screen.view(), g_screen.texts);
}

void screen_show_text_now()
{
    TerminalDisplay::restore_terminal_now();
}

int screen_attention_fd()
{
    return g_showing != nullptr || (g_terminal && g_terminal->showing()) ? g_resize_fd : -1;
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
