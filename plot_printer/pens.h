#pragma once

// One reading of the plot language for every pen that follows it: the size
// scan in plot units, the paper of a band pass in dots, the screen preview in
// pixels. `interpret` walks the commands and the text cells; a pen says what
// each command does to it, and where the readings differ it says so by a
// named choice.

#include "platform/display/graphics.h"
#include "plot_printer/passes.h"
#include "plot_printer/raster.h"
#include "plot_printer/reader.h"
#include "plot_printer/state.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace striko {

// How far a text cell moves the pen.
enum class TextAdvance {
    // The ceiling of 0.7 n, rounded to a double first: never less than the
    // passes move, so the extent holds every cell they draw.
    RoundedUp,
    // trunc(0.7 n) in extended precision, in dots: the cells as printed.
    Truncated,
};

// What a backslash without a second one later on its line is.
enum class UnclosedName {
    Error,  // the size scan refuses the file before anything is printed
    RestOfLine,  // the passes never meet one, as the scan refused it; were one there, it would end the text
};

template<TextAdvance kChoice> int16_t text_advance(int16_t n)
{
    long double product = 0.7 * static_cast<long double>(n);
    if constexpr (kChoice == TextAdvance::RoundedUp)
        return static_cast<int16_t>(std::ceil(static_cast<double>(product)));
    else
        return static_cast<int16_t>(static_cast<int32_t>(product));
}

enum class Cell { Blank, Drawn };

enum class Reading {
    Done,
    TextError,  // an unclosed name, under UnclosedName::Error; the command line is the reader's
};

// The byte after the text cell that starts at c: a name between two
// backslashes, a UTF-8 sequence or a single byte. nullptr for an unclosed
// name when the pen takes it as an error.
template<UnclosedName kChoice> char const* cell_end(char const* c)
{
    if (*c == '\\') {
        char const* closing = std::strchr(c + 1, '\\');
        if (closing != nullptr)
            return closing + 1;
        if constexpr (kChoice == UnclosedName::Error)
            return nullptr;
        else
            return c + std::strlen(c);
    }
    return c + text_character_length(c);
}

template<class TextPen> bool interpret_text(TextPen& pen, int16_t n, char const* txt)
{
    pen.begin_text(n);
    for (char const* c = txt; *c != '\0';) {
        char const* end = cell_end<TextPen::kUnclosedName>(c);
        if (end == nullptr)
            return false;
        pen.cell(*c == ' ' ? Cell::Blank : Cell::Drawn);
        c = end;
    }
    pen.end_text();
    return true;
}

// Reads commands from `source` up to its "Z" and hands each to the pen.
// Source: char const* next(char& cmd, int16_t& xval, int16_t& yval), as
// getcmd.
template<class Source, class AnyPen> Reading interpret(Source& source, AnyPen& pen)
{
    char cmd = 0;
    int16_t xval = 0, yval = 0;
    for (;;) {
        char const* txt = source.next(cmd, xval, yval);
        switch (cmd) {
        case 'Z': return Reading::Done;
        case 'H': pen.move_to(0, 0); break;  // the plot point (0, 0)
        case 'M': pen.move_to(xval, yval); break;
        case 'D': pen.draw_to(xval, yval); break;
        case 'm': pen.move_by(xval, yval); break;
        case 'd': pen.draw_by(xval, yval); break;
        case 'C': pen.style(xval); break;
        case 'T':
            if (!interpret_text(pen, xval, txt))
                return Reading::TextError;
            break;
        case '>': pen.push(); break;
        case '<': pen.pop(); break;
        default: break;  // no effect
        }
    }
}

// Where the lines of a drawing lie, for sharing its bands among threads: the
// dots to step in each stretch of 128 plot units of y, as the size scan saw
// the lines (their longer side spread evenly over their rows).
struct LineWork {
    static constexpr int kStretch = 128;
    static constexpr int kStretches = 65536 / kStretch;

    std::array<float, kStretches + 1> work = {};  // while the scan adds: the differences of neighbours

    static int stretch(int y) { return (y + 32768) / kStretch; }

    void add(int16_t x0, int16_t y0, int16_t x1, int16_t y1)
    {
        int const dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
        int const longer = dx > dy ? dx : dy;
        int const first = stretch(y0 < y1 ? y0 : y1), last = stretch(y0 < y1 ? y1 : y0);
        if (first == last) {
            // Most lines are short and follow each other in one stretch:
            // their dots are counted in whole numbers first, which spares a
            // division and a wait on the memory of the last one's sum.
            if (first != m_stretch)
                flush();
            m_stretch = first;
            m_dots += longer;
            return;
        }
        float const each = static_cast<float>(longer) / static_cast<float>(last - first + 1);
        work[static_cast<size_t>(first)] += each;
        work[static_cast<size_t>(last + 1)] -= each;
    }
    // Adds the dots counted in whole numbers to the work.
    void flush()
    {
        work[static_cast<size_t>(m_stretch)] += static_cast<float>(m_dots);
        work[static_cast<size_t>(m_stretch) + 1] -= static_cast<float>(m_dots);
        m_dots = 0;
    }
    // The differences summed up, once the scan is over.
    void finish()
    {
        flush();
        for (size_t i = 1; i < work.size(); ++i)
            work[i] += work[i - 1];
    }

private:
    int m_stretch = 0;
    int64_t m_dots = 0;  // of the short lines in m_stretch, not yet in the work
};

// The pen of the size scan, in plot units, and the extent it has seen: every
// pen position at the end of a command and the top of every text.
struct ScanPen {
    static constexpr TextAdvance kAdvance = TextAdvance::RoundedUp;
    static constexpr UnclosedName kUnclosedName = UnclosedName::Error;
    // The pen starts at (-32768, -32768), which stands for no position yet.
    static constexpr int16_t kNoPosition = -32768;

    int16_t cursor_x = kNoPosition, cursor_y = kNoPosition;
    int16_t store_x = kNoPosition, store_y = kNoPosition;
    bool first = true;  // no position seen yet
    int16_t xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    int16_t advance = 0, height = 0;  // of the text being read
    LineWork lines;  // kept only for threads to share the bands
    bool lines_kept = false;

    void extend()
    {
        if (first) {
            if (cursor_x != kNoPosition || cursor_y != kNoPosition) {
                first = false;
                xmin = xmax = cursor_x;
                ymin = ymax = cursor_y;
            }
            return;
        }
        if (cursor_x > xmax)
            xmax = cursor_x;
        if (cursor_y > ymax)
            ymax = cursor_y;
        if (cursor_x < xmin)
            xmin = cursor_x;
        if (cursor_y < ymin)
            ymin = cursor_y;
    }
    void move_to(int16_t x, int16_t y)
    {
        cursor_x = x;
        cursor_y = y;
        extend();
    }
    void draw_to(int16_t x, int16_t y)
    {
        if (lines_kept)
            lines.add(cursor_x, cursor_y, x, y);
        move_to(x, y);
    }
    void move_by(int16_t dx, int16_t dy)
    {
        move_to(static_cast<int16_t>(cursor_x + dx), static_cast<int16_t>(cursor_y + dy));
    }
    void draw_by(int16_t dx, int16_t dy)
    {
        draw_to(static_cast<int16_t>(cursor_x + dx), static_cast<int16_t>(cursor_y + dy));
    }
    void style(int16_t) {}
    void push()
    {
        store_x = cursor_x;
        store_y = cursor_y;
    }
    void pop() { move_to(store_x, store_y); }
    void begin_text(int16_t n)
    {
        height = n;
        advance = text_advance<kAdvance>(n);
    }
    // Blanks too: a blank is a cell.
    void cell(Cell)
    {
        cursor_x = static_cast<int16_t>(cursor_x + advance);
        int16_t top = static_cast<int16_t>(cursor_y + height);
        if (top > ymax)
            ymax = top;
    }
    void end_text() { extend(); }
};

// An absolute plot position as the passes map it: x from the left of the
// extent, y turned upside down (`yvalc`).
struct Turned {
    int16_t x, yc;
};

inline Turned turn(Drawing const& drawing, int16_t xval, int16_t yval)
{
    int16_t y = static_cast<int16_t>(yval - drawing.ymin);
    return {static_cast<int16_t>(xval - drawing.xmin), static_cast<int16_t>(drawing.ymaxpu - y)};
}

// The frame of a text cell of the passes, 0.63 n wide and n high, each side
// truncated from the extended product (v = trunc(-0.63 n) closes it), and
// the cell's advance.
struct TextCell {
    int16_t n, w, v, a;
};

template<TextAdvance kChoice> TextCell text_cell(int16_t n)
{
    long double height = n;
    auto trunc16 = [](long double value) { return static_cast<int16_t>(static_cast<int32_t>(value)); };
    return {n, trunc16(0.63 * height), trunc16(-0.63 * height), text_advance<kChoice>(n)};
}

// The lines of a paper pen stepped at once into the rows `own` of the pass.
struct SteppedLines {
    Drawing const& drawing;
    Pass& pass;
    Rows own;

    void line_to(Pen& pen, int16_t x, int16_t y) { prlineto(drawing, pass, own, pen, x, y); }
};

// The printer pen of a pass, in dots. Lines: where its lines go, with
// void line_to(Pen&, int16_t x, int16_t y) doing what prlineto does to the pen.
template<class Lines> struct PaperPen {
    static constexpr TextAdvance kAdvance = TextAdvance::Truncated;
    static constexpr UnclosedName kUnclosedName = UnclosedName::RestOfLine;

    PaperPen(Drawing const& the_drawing, Lines the_lines, Pen& the_pen)
        : drawing(the_drawing)
        , lines(the_lines)
        , pen(the_pen)
        , store_x(pen.cursor_x)  // the one slot starts where the pen stands
        , store_y(pen.cursor_y)
    {
    }

    Drawing const& drawing;
    Lines lines;
    Pen& pen;
    int16_t store_x, store_y;
    TextCell text = {};
    unsigned styles = 0;  // "C" commands so far

    void line_by(int16_t dx, int16_t dy)
    {
        lines.line_to(pen, static_cast<int16_t>(pen.cursor_x + dx), static_cast<int16_t>(pen.cursor_y + dy));
    }
    void move_to(int16_t xval, int16_t yval)
    {
        Turned at = turn(drawing, xval, yval);
        prmoveto(pen, prxabs(drawing, at.x), pryabs(drawing, at.yc));
    }
    void draw_to(int16_t xval, int16_t yval)
    {
        Turned at = turn(drawing, xval, yval);
        lines.line_to(pen, prxabs(drawing, at.x), pryabs(drawing, at.yc));
    }
    void move_by(int16_t dx, int16_t dy) { prmoverel(pen, prxabs(drawing, dx), pryrel(drawing, dy)); }
    void draw_by(int16_t dx, int16_t dy) { line_by(prxabs(drawing, dx), pryrel(drawing, dy)); }
    void style(int16_t n)
    {
        pen.color = n;
        pen.colcount = 0;
        ++styles;
    }
    void push()
    {
        store_x = pen.cursor_x;
        store_y = pen.cursor_y;
    }
    void pop() { prmoveto(pen, store_x, store_y); }
    void begin_text(int16_t n) { text = text_cell<kAdvance>(n); }
    void cell(Cell cell)
    {
        if (cell == Cell::Drawn) {
            line_by(prxabs(drawing, text.w), 0);
            line_by(0, pryrel(drawing, text.n));
            line_by(prxabs(drawing, text.v), 0);
            line_by(0, pryrel(drawing, -text.n));
        }
        prmoverel(pen, prxabs(drawing, text.a), 0);
    }
    void end_text() {}
};

// The screen pen of a pass, in pixels of the graphics library. Line styles
// are the paper's only.
struct ScreenPen {
    static constexpr TextAdvance kAdvance = TextAdvance::Truncated;
    static constexpr UnclosedName kUnclosedName = UnclosedName::RestOfLine;

    explicit ScreenPen(Drawing const& the_drawing)
        : drawing(the_drawing)
        , oldx(platform::getx())
        , oldy(platform::gety())
    {
    }

    Drawing const& drawing;
    int oldx, oldy;  // the one slot, in pixels
    TextCell text = {};

    void move_to(int16_t xval, int16_t yval)
    {
        Turned at = turn(drawing, xval, yval);
        platform::moveto(gxabs(drawing, at.x), gyabs(drawing, at.yc));
    }
    void draw_to(int16_t xval, int16_t yval)
    {
        Turned at = turn(drawing, xval, yval);
        platform::lineto(gxabs(drawing, at.x), gyabs(drawing, at.yc));
    }
    void move_by(int16_t dx, int16_t dy) { platform::moverel(gxabs(drawing, dx), gyrel(drawing, dy)); }
    void draw_by(int16_t dx, int16_t dy) { platform::linerel(gxabs(drawing, dx), gyrel(drawing, dy)); }
    void style(int16_t) {}
    void push()
    {
        oldx = platform::getx();
        oldy = platform::gety();
    }
    void pop() { platform::moveto(oldx, oldy); }
    void begin_text(int16_t n) { text = text_cell<kAdvance>(n); }
    void cell(Cell cell)
    {
        if (cell == Cell::Drawn) {
            platform::linerel(gxabs(drawing, text.w), 0);
            platform::linerel(0, gyrel(drawing, text.n));
            platform::linerel(gxabs(drawing, text.v), 0);
            platform::linerel(0, gyrel(drawing, -text.n));
        }
        platform::moverel(gxabs(drawing, text.a), 0);
    }
    void end_text() {}
};

// How a block of commands began, read without the pen from before it (see
// BlockPen).
struct BlockStart {
    bool placed = false;  // the pen was set to a plot point
    bool saved = false;  // a position was saved
    bool stopped = false;  // a command needed the pen from before the block
    bool first_line = false;  // the first command draws from the pen before the block
    int16_t first_x = 0, first_y = 0;  // to this plot point
    unsigned styles_first = 0;  // style commands before the pen was set
};

// A pen reading one block of commands without the pen from before it:
// `inner` follows the commands once one has set the pen to a plot point. A
// command that reads the pen before that, or takes back a position not saved
// in the block, stops the reading instead (it should end there). The first
// command may draw from the pen before the block to a plot point: for
// `inner` it is a move there.
template<class Inner> struct BlockPen {
    static constexpr UnclosedName kUnclosedName = Inner::kUnclosedName;

    Inner& inner;
    BlockStart start = {};

    // Before the pen is set, a command that reads it stops the reading.
    bool needs_pen()
    {
        if (!start.placed)
            start.stopped = true;
        return !start.placed;
    }
    void move_to(int16_t x, int16_t y)
    {
        start.placed = true;
        inner.move_to(x, y);
    }
    void draw_to(int16_t x, int16_t y)
    {
        if (start.placed) {
            inner.draw_to(x, y);
            return;
        }
        start.placed = start.first_line = true;
        start.first_x = x;
        start.first_y = y;
        inner.move_to(x, y);
    }
    void move_by(int16_t dx, int16_t dy)
    {
        if (!needs_pen())
            inner.move_by(dx, dy);
    }
    void draw_by(int16_t dx, int16_t dy)
    {
        if (!needs_pen())
            inner.draw_by(dx, dy);
    }
    void style(int16_t n)
    {
        if (!start.placed)
            ++start.styles_first;
        inner.style(n);
    }
    void push()
    {
        if (!needs_pen()) {
            start.saved = true;
            inner.push();
        }
    }
    void pop()
    {
        if (start.saved)
            inner.pop();
        else
            start.stopped = true;
    }
    void begin_text(int16_t n)
    {
        if (!needs_pen())
            inner.begin_text(n);
    }
    void cell(Cell cell)
    {
        if (!start.stopped)
            inner.cell(cell);
    }
    void end_text()
    {
        if (!start.stopped)
            inner.end_text();
    }
};

// Paper and screen driven by one reading.
template<class First, class Second> struct BothPens {
    static_assert(First::kUnclosedName == Second::kUnclosedName);
    static constexpr UnclosedName kUnclosedName = First::kUnclosedName;

    First& first;
    Second& second;

    void move_to(int16_t x, int16_t y)
    {
        first.move_to(x, y);
        second.move_to(x, y);
    }
    void draw_to(int16_t x, int16_t y)
    {
        first.draw_to(x, y);
        second.draw_to(x, y);
    }
    void move_by(int16_t dx, int16_t dy)
    {
        first.move_by(dx, dy);
        second.move_by(dx, dy);
    }
    void draw_by(int16_t dx, int16_t dy)
    {
        first.draw_by(dx, dy);
        second.draw_by(dx, dy);
    }
    void style(int16_t n)
    {
        first.style(n);
        second.style(n);
    }
    void push()
    {
        first.push();
        second.push();
    }
    void pop()
    {
        first.pop();
        second.pop();
    }
    void begin_text(int16_t n)
    {
        first.begin_text(n);
        second.begin_text(n);
    }
    void cell(Cell cell)
    {
        first.cell(cell);
        second.cell(cell);
    }
    void end_text()
    {
        first.end_text();
        second.end_text();
    }
};

}  // namespace striko
