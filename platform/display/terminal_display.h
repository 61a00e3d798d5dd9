#pragma once

// The screen shown in the terminal: graphics mode is the terminal's
// alternate screen, on which the picture is painted as braille or as a sixel
// image and repainted as the program draws, never more often than the
// terminal (perhaps at the end of an ssh link) can take. Texts written on the
// screen are shown as characters in the cells where they stand, so that they
// can be read at any size. Text mode keeps the alternate screen up until the
// program writes text, waits for input, is suspended or ends, so that one
// graphics mode follows another without a flicker; then the normal screen
// comes back with what it showed.

#include "platform/display/braille.h"
#include "platform/display/picture.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform {

enum class TerminalPicture {
    Braille,  // 2 x 4 dots a character cell, scaled to the terminal
    Sixel,  // an image scaled to the window, for terminals that show sixel graphics
};

class TerminalDisplay {
public:
    // Paints on the terminal at descriptor `fd`; its size is read from there
    // (80 x 24 when it tells none). `cell_width` x `cell_height` is the
    // character cell in pixels as the terminal told it (0 when it did not),
    // for a sixel image when the window size does not say it.
    TerminalDisplay(int fd, TerminalPicture picture, int cell_width = 0, int cell_height = 0);

    // Graphics mode with a new, dark page; nothing is sent yet. The first
    // paint comes once the program has drawn for a paint interval, or when
    // it is about to wait (paint_now), never of a page with nothing on it.
    // When the terminal still shows the picture of the graphics mode before,
    // that picture stays until the new one is complete (paint_now); only the
    // texts change meanwhile, so passes that draw the same picture show one
    // steady picture.
    void enter();

    // Rows first to last of the page have changed since the last paint.
    void changed(int first_row, int last_row)
    {
        m_drawn = true;
        m_first_changed = first_row < m_first_changed ? first_row : m_first_changed;
        m_last_changed = last_row > m_last_changed ? last_row : m_last_changed;
    }

    // Whether the display is shown and its last paint (or its entry into
    // graphics mode) is long enough ago: 50 ms for braille, 200 ms for
    // sixel, or 30 times as long as the last paint took if more. Cheap, for a
    // caller that asks at every change: the clock is read on every 32nd call
    // only.
    bool paint_time_due()
    {
        if (!m_active || ++m_changes_unread < 32)
            return false;
        return paint_interval_over();
    }

    // Paints what changed if something was drawn and a paint is due by
    // paint_time_due. Cheap when nothing changed.
    void paint_if_due(PixelView page, std::span<ScreenText const> texts)
    {
        if (wants_paint() && m_drawn && paint_time_due())
            paint(page, texts, Completeness::Partial);
    }

    // The same for a caller that has asked paint_time_due itself.
    void paint_drawn(PixelView page, std::span<ScreenText const> texts)
    {
        if (wants_paint() && m_drawn)
            paint(page, texts, Completeness::Partial);
    }

    // The page is complete, or the program is about to wait: paints it now.
    void paint_now(PixelView page, std::span<ScreenText const> texts)
    {
        if (wants_paint())
            paint(page, texts, Completeness::Complete);
    }

    // Text mode: nothing is sent, the picture stays up (see above).
    void leave() { m_active = false; }

    // In text mode with the picture still up: redraws it at the window's
    // new size when the window was resized (`page` the picture shown).
    void repaint_if_resized(PixelView page, std::span<ScreenText const> texts);

    // Whether the alternate screen shows this display's picture.
    bool showing() const;

    // The normal screen with its contents, cursor shown, if the alternate
    // screen is up.
    void leave_screen();

    bool active() const { return m_active; }
    int fd() const { return m_fd; }
    TerminalPicture picture() const { return m_picture; }

    // Leaves the alternate screen, if a display is in it: for a signal
    // handler, a message, a suspension or the end of the program; the next
    // paint, if any, enters it again and draws the whole picture.
    // Async-signal-safe.
    static void restore_terminal_now();

private:
    enum class Completeness { Partial, Complete };

    bool wants_paint() const;
    int64_t paint_interval_ms() const;
    bool paint_interval_over();
    void paint(PixelView page, std::span<ScreenText const> texts, Completeness completeness);
    void fit_to_terminal();
    void place_texts(PixelView page, std::span<ScreenText const> texts);
    void paint_cells(PixelView page, int row, bool texts_only);
    void send(std::string const& bytes);

    int m_fd;
    TerminalPicture m_picture;
    int m_told_cell_width;
    int m_told_cell_height;
    bool m_active = false;
    bool m_broken = false;  // a write failed: the terminal is gone
    bool m_fitted = false;  // m_shown holds what the alternate screen shows
    bool m_steady = false;  // the last graphics mode's picture stays until this one is complete
    bool m_drawn = false;  // something changed since enter
    int m_first_changed = 1;
    int m_last_changed = 0;
    int64_t m_last_paint_ms = 0;
    int64_t m_paint_us = 0;  // how long the last paint took
    int m_changes_unread = 0;  // changes since the clock was last read

    // The window in cells and where the picture stands in it.
    int m_columns = 0;
    int m_rows = 0;
    BrailleFit m_fit;  // braille
    int m_image_width = 0;  // sixel, in pixels
    int m_image_height = 0;
    double m_cells_wide = 0;  // the picture's extent in cells
    double m_cells_high = 0;

    // A cell as shown or wanted: braille dots (0 to 255), or kTextCell with
    // a character's code point.
    static constexpr uint32_t kTextCell = 0x8000'0000;
    std::vector<uint32_t> m_shown;  // m_rows x m_columns
    std::vector<uint32_t> m_want;  // one row
    std::vector<uint8_t> m_dots;  // one row of braille
    struct Placed {
        int row;
        int column;
        std::vector<uint32_t> cells;
    };
    std::vector<Placed> m_placed;  // the texts as last painted
    std::vector<Placed> m_placing;
    std::vector<uint8_t> m_image;  // the sixel image last sent
    std::string m_out;
};

}  // namespace platform
