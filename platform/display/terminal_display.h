#pragma once

// The screen shown in the terminal: graphics mode is the terminal's
// alternate screen, on which the picture is painted as braille or as a sixel
// image and repainted as the program draws, never more often than the
// terminal (perhaps at the end of an ssh link) can take. Text mode is the
// normal screen again, with what it showed.

#include "platform/display/braille.h"
#include "platform/display/picture.h"
#include "platform/process/process.h"

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum class TerminalPicture {
    Braille,  // 2 x 4 dots a character cell, scaled to the terminal
    Sixel,  // full resolution, for terminals that show sixel graphics
};

class TerminalDisplay {
public:
    // Paints on the terminal at descriptor `fd`; its size is read from there
    // (80 x 24 when it tells none).
    TerminalDisplay(int fd, TerminalPicture picture);

    // Graphics mode with `page`: the alternate screen (cleared, cursor
    // hidden) is entered at the first paint, so a switch to graphics and back
    // with nothing shown in between leaves the terminal alone.
    void enter(PixelView page);

    // Rows first to last of the page have changed since the last paint.
    void changed(int first_row, int last_row)
    {
        m_first_changed = first_row < m_first_changed ? first_row : m_first_changed;
        m_last_changed = last_row > m_last_changed ? last_row : m_last_changed;
    }

    // Whether the display is shown and its last paint is long enough ago (at
    // once for the first): 50 ms for braille, 200 ms for sixel, or 30 times
    // as long as that paint took if more. Cheap, for a caller that asks at
    // every change: the clock is read on every 32nd call only.
    bool paint_time_due();

    // Paints what changed if a paint is due by paint_time_due. Cheap when
    // nothing changed.
    void paint_if_due(PixelView page)
    {
        if (m_active && (m_first_changed <= m_last_changed || s_resized != 0 || resize_pending()) && paint_time_due())
            paint(page);
    }

    // Paints what changed now, so that the terminal shows the whole picture
    // before the program waits.
    void paint_now(PixelView page);

    // Back to the normal screen with its contents, cursor shown.
    void leave();

    bool active() const { return m_active; }
    TerminalPicture picture() const { return m_picture; }

    // The terminal was resized: the next paint draws the whole picture at the
    // new size. Async-signal-safe. (A SIGWINCH through the process service
    // does the same.)
    static void note_resize() { s_resized = 1; }

    // Leaves the alternate screen, if a display is in it: for a signal
    // handler or the end of the program. Async-signal-safe.
    static void restore_terminal_now();

    // The normal screen at once for a message; the next paint, if any, enters
    // the alternate screen again and draws the whole picture.
    // Async-signal-safe.
    static void leave_for_message();

    // After a suspension that restore_terminal_now left: the alternate screen
    // again, cleared; the next paint draws the whole picture.
    // Async-signal-safe.
    static void resume_terminal_now();

private:
    int64_t paint_interval_ms() const;
    void paint(PixelView page);
    void paint_braille(PixelView page, bool everything);
    void fit_to_terminal();
    void send(std::string const& bytes);

    int m_fd;
    TerminalPicture m_picture;
    bool m_active = false;
    bool m_broken = false;  // a write failed: the terminal is gone
    int m_first_changed = 1;
    int m_last_changed = 0;
    int64_t m_last_paint_ms = 0;  // 0: nothing painted since enter
    int64_t m_paint_us = 0;  // how long the last paint took
    int m_changes_unread = 0;  // changes since the clock was last read
    BrailleFit m_fit;
    std::vector<uint8_t> m_shown;  // the dots on the terminal, fit.rows x fit.columns
    std::vector<uint8_t> m_row;
    std::string m_out;

    static volatile std::sig_atomic_t s_resized;
};

}  // namespace platform
