#pragma once

// Test support for the rasterizer: band buffers of a pass with their dots
// read back, and the stepper in its plainest form as the reference for the
// fast one. Used by the tests and the fuzz target.

#include "plot_printer/raster.h"

#include <cstdint>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

namespace striko {

using Dots = std::set<std::pair<int, int>>;

// Band buffers for a pass of bands first..last of a drawing `width` dots
// wide, and a pen at (0, 0).
struct Bands {
    Drawing drawing;
    Pass pass;
    Pen pen;
    std::vector<std::vector<uint8_t>> buffers;
    Bands(int width, int first, int last)
    {
        inity(pass);
        drawing.xmax1 = static_cast<uint16_t>(width);
        pass.line2 = 3 * width;
        for (int b = first; b <= last; ++b) {
            buffers.emplace_back(static_cast<size_t>(2 * pass.line2), 0);
            pass.prline[b - first] = buffers.back().data();
        }
        set_pass(pass, first, last);
    }
    int lineto(int x, int y) { return prlineto(drawing, pass, pen, static_cast<int16_t>(x), static_cast<int16_t>(y)); }
    void moveto(int x, int y) { prmoveto(pen, static_cast<int16_t>(x), static_cast<int16_t>(y)); }
    // The dots set, read back through the layout of the buffers.
    Dots dots() const
    {
        Dots result;
        for (int y = pass.firsty; y <= pass.lasty; ++y) {
            int r = y % 48;
            uint8_t const* half = buffers[static_cast<size_t>(y / 48 - pass.firstline)].data() + (r % 2) * pass.line2;
            for (int x = 0; x < drawing.xmax1; ++x) {
                if (half[3 * x + (r / 2) / 8] & (0x80 >> ((r / 2) % 8)))
                    result.insert({x, y});
            }
        }
        return result;
    }
};

// The stepper in its plainest form, one set() a step: the reference for the
// clipped fast paths.
inline void reference_lineto(Bands& bands, int16_t x, int16_t y)
{
    Pass& pass = bands.pass;
    Pen& pen = bands.pen;
    int16_t& cursor_x = pen.cursor_x;
    int16_t& cursor_y = pen.cursor_y;
    auto set = [&](int sx, int sy) { striko::set(bands.drawing, pass, pen, sx, sy); };
    if ((y > pass.lasty && cursor_y > pass.lasty) || (y < pass.firsty && cursor_y < pass.firsty)) {
        prmoveto(pen, x, y);
        return;
    }
    int32_t dx = static_cast<int16_t>(x - cursor_x);
    int32_t dy = static_cast<int16_t>(y - cursor_y);
    if (dx == 0 && dy == 0) {
        set(x, y);
        return;
    }
    int sx = dx < 0 ? -1 : 1;
    int sy = dy < 0 ? -1 : 1;
    if (std::abs(dx) > std::abs(dy)) {
        uint32_t step = (static_cast<uint32_t>(std::abs(dy)) * 65536u) / static_cast<uint32_t>(std::abs(dx));
        if (dy < 0)
            step = 0u - step;
        uint32_t f = lshl16(static_cast<uint16_t>(cursor_y));
        while (cursor_x != x) {
            set(cursor_x, static_cast<int16_t>(lshr16(f)));
            f += step;
            cursor_x = static_cast<int16_t>(cursor_x + sx);
        }
    } else {
        uint32_t step = (static_cast<uint32_t>(std::abs(dx)) * 65536u) / static_cast<uint32_t>(std::abs(dy));
        if (dx < 0)
            step = 0u - step;
        uint32_t f = lshl16(static_cast<uint16_t>(cursor_x));
        while (cursor_y != y) {
            set(static_cast<int16_t>(lshr16(f)), cursor_y);
            f += step;
            cursor_y = static_cast<int16_t>(cursor_y + sy);
        }
    }
    prmoveto(pen, x, y);
}

}  // namespace striko
