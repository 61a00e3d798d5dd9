#include "platform/display/terminal_display.h"

#include "platform/display/sixel.h"
#include "platform/files/descriptor_io.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {

namespace {

// Alternate screen on, cursor hidden, screen cleared, cursor home.
constexpr char kEnter[] = "\x1B[?1049h\x1B[?25l\x1B[2J\x1B[H";
// Cursor shown, normal screen with its contents and cursor back.
constexpr char kLeave[] = "\x1B[?25h\x1B[?1049l";
constexpr char kClear[] = "\x1B[2J";

// The descriptor whose terminal shows the alternate screen, or -1; and the
// one that a suspension left, to be entered again. Read by signal handlers.
volatile sig_atomic_t g_alternate_fd = -1;
volatile sig_atomic_t g_suspended_fd = -1;

int64_t now_ms()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

int64_t precise_now_us()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

// A paint that takes long (a big sixel image, a slow terminal that keeps the
// writes waiting) is followed by a pause this many times as long, so that
// showing the picture never takes more than about a thirtieth of the run.
constexpr int64_t kPauseAfterPaint = 30;

void append_position(std::string& out, int row, int column)  // from 0
{
    out += "\x1B[";
    out += std::to_string(row + 1);
    out += ';';
    out += std::to_string(column + 1);
    out += 'H';
}

}  // namespace

volatile std::sig_atomic_t TerminalDisplay::s_resized = 0;

TerminalDisplay::TerminalDisplay(int fd, TerminalPicture picture)
    : m_fd(fd)
    , m_picture(picture)
{
}

void TerminalDisplay::restore_terminal_now()
{
    int fd = g_alternate_fd;
    if (fd < 0)
        return;
    g_suspended_fd = fd;
    leave_for_message();
}

void TerminalDisplay::leave_for_message()
{
    int fd = g_alternate_fd;
    if (fd < 0)
        return;
    g_alternate_fd = -1;
    write_all(fd, {kLeave, sizeof kLeave - 1});
}

void TerminalDisplay::resume_terminal_now()
{
    int fd = g_suspended_fd;
    if (fd < 0)
        return;
    g_suspended_fd = -1;
    s_resized = 1;
    write_all(fd, {kEnter, sizeof kEnter - 1});
    g_alternate_fd = fd;
}

void TerminalDisplay::enter(PixelView page)
{
    leave();
    m_broken = false;
    m_active = true;
    m_last_paint_ms = 0;  // the first paint of a new picture is due at once
    m_first_changed = 0;
    m_last_changed = page.height - 1;
}

void TerminalDisplay::leave()
{
    m_active = false;
    g_suspended_fd = -1;
    if (g_alternate_fd != m_fd)
        return;  // never painted, or already left on the way out
    // Cleared once the sequence is out: an interrupt that comes while the
    // terminal keeps the write waiting still leaves the alternate screen.
    send(kLeave);
    g_alternate_fd = -1;
}

int64_t TerminalDisplay::paint_interval_ms() const
{
    int64_t const least = m_picture == TerminalPicture::Sixel ? 200 : 50;
    return std::max(least, kPauseAfterPaint * m_paint_us / 1000);
}

bool TerminalDisplay::paint_time_due()
{
    if (!m_active)
        return false;
    // A change may come a million times a second.
    if (m_last_paint_ms != 0 && ++m_changes_unread < 32)
        return false;
    m_changes_unread = 0;
    return now_ms() - m_last_paint_ms >= paint_interval_ms();
}

void TerminalDisplay::paint_now(PixelView page)
{
    if (m_active && (m_first_changed <= m_last_changed || s_resized != 0 || resize_pending()))
        paint(page);
}

void TerminalDisplay::fit_to_terminal()
{
    winsize size {};
    int columns = 80, rows = 24;
    if (ioctl(m_fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        columns = size.ws_col;
        rows = size.ws_row;
    }
    m_fit = braille_fit(columns, rows);
    // The screen was just cleared: every cell shows no dots.
    m_shown.assign(static_cast<size_t>(m_fit.rows) * static_cast<size_t>(m_fit.columns), 0);
    m_row.resize(static_cast<size_t>(m_fit.columns));
}

void TerminalDisplay::paint(PixelView page)
{
    int64_t const start = precise_now_us();
    bool everything = false;
    m_out.clear();
    if (g_alternate_fd != m_fd) {
        m_out += kEnter;
        g_alternate_fd = m_fd;
        s_resized = 0;
        take_resize();
        fit_to_terminal();
        everything = true;
    } else if (take_resize() || s_resized != 0) {
        s_resized = 0;
        m_out += kClear;
        fit_to_terminal();
        everything = true;
    }
    if (m_picture == TerminalPicture::Sixel) {
        m_out += "\x1B[H";
        m_out += sixel_image(page);
    } else {
        paint_braille(page, everything);
    }
    m_first_changed = 1;
    m_last_changed = 0;
    send(m_out);
    m_last_paint_ms = now_ms();
    m_paint_us = precise_now_us() - start;
}

// Only the cells whose dots differ from what the terminal shows are sent,
// each row's from its first to its last changed cell.
void TerminalDisplay::paint_braille(PixelView page, bool everything)
{
    CellRows rows = everything ? CellRows {0, m_fit.rows - 1}
                               : braille_cell_rows(m_fit, page.height, m_first_changed, m_last_changed);
    for (int row = rows.first; row <= rows.last && row < m_fit.rows; ++row) {
        braille_cells(page, m_fit, row, m_row.data());
        uint8_t* shown = m_shown.data() + static_cast<size_t>(row) * static_cast<size_t>(m_fit.columns);
        int first = 0;
        while (first < m_fit.columns && shown[first] == m_row[static_cast<size_t>(first)])
            ++first;
        if (first == m_fit.columns)
            continue;
        int last = m_fit.columns - 1;
        while (shown[last] == m_row[static_cast<size_t>(last)])
            --last;
        append_position(m_out, m_fit.top + row, m_fit.left + first);
        for (int column = first; column <= last; ++column) {
            append_braille(m_out, m_row[static_cast<size_t>(column)]);
            shown[column] = m_row[static_cast<size_t>(column)];
        }
    }
}

void TerminalDisplay::send(std::string const& bytes)
{
    if (m_broken || bytes.empty())
        return;
    if (!write_all(m_fd, bytes))
        m_broken = true;
}

}  // namespace platform
