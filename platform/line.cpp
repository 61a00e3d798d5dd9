#include "platform/line.h"

#include <algorithm>
#include <cstddef>

namespace platform {

namespace {

// Wide enough for the products of two coordinates within kLineReach.
__extension__ typedef __int128 Wide;

Wide floor_div(Wide a, Wide b)  // b > 0
{
    Wide q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

// A line stepped along its major axis u (one pixel a step, k = 0 to du) with
// the minor axis v moving by sv when the error says so. After k steps the
// minor axis has moved q(k) = ceil((2 dv k - du) / (2 du)) pixels: the count
// of error > 0 tests the stepper passed, error starting at 2 dv - du.
struct Stepping {
    int64_t u0, v0, du, dv;
    int su, sv;
};

// Minor moves after k steps.
Wide minor_moves(Stepping const& s, Wide k)
{
    if (s.du == 0)
        return 0;
    return -floor_div(-(2 * Wide {s.dv} * k - s.du), 2 * Wide {s.du});
}

// The first step k with q(k) >= m.
Wide first_step_with_moves_at_least(Stepping const& s, Wide m)
{
    if (s.dv == 0)
        return m <= 0 ? 0 : s.du + 1;
    return floor_div(2 * Wide {s.du} * (m - 1) + s.du, 2 * Wide {s.dv}) + 1;
}

// The last step k with q(k) <= m.
Wide last_step_with_moves_at_most(Stepping const& s, Wide m)
{
    if (s.dv == 0)
        return m >= 0 ? s.du : -1;
    return floor_div(2 * Wide {s.du} * m + s.du, 2 * Wide {s.dv});
}

// The steps [first, last] at which coordinate c0 + sc * n lies in [0, size),
// where n is the step itself (major axis) or the minor moves.
struct Interval {
    Wide first, last;
};

Interval on_page(int64_t c0, int sc, int size)
{
    if (sc > 0)
        return {-Wide {c0}, Wide {size} - 1 - c0};
    return {Wide {c0} - size + 1, Wide {c0}};
}

}  // namespace

RowRange draw_line(uint8_t* pixels, int width, int height, int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
    RowRange rows {1, 0};
    if (width <= 0 || height <= 0)
        return rows;
    int64_t dx = x1 >= x0 ? x1 - x0 : x0 - x1;
    int64_t dy = y1 >= y0 ? y1 - y0 : y0 - y1;
    int sx = x0 < x1 ? 1 : -1;
    int sy = y0 < y1 ? 1 : -1;
    bool x_major = dx >= dy;
    Stepping s = x_major ? Stepping {x0, y0, dx, dy, sx, sy} : Stepping {y0, x0, dy, dx, sy, sx};
    int major_size = x_major ? width : height;
    int minor_size = x_major ? height : width;

    // Most lines lie on the page: they need no clipping.
    auto on = [&](int64_t x, int64_t y) { return x >= 0 && y >= 0 && x < width && y < height; };
    Wide first = 0;
    Wide last = s.du;
    if (!on(x0, y0) || !on(x1, y1)) {
        Interval major = on_page(s.u0, s.su, major_size);
        Interval minor = on_page(s.v0, s.sv, minor_size);
        first = std::max({first, major.first, first_step_with_moves_at_least(s, minor.first)});
        last = std::min({last, major.last, last_step_with_moves_at_most(s, minor.last)});
        if (first > last)
            return rows;
    }

    // Everything from here lies on the page and fits 64 bits; the error
    // lies between 2 dv - 2 du and 2 dv, though its terms may not.
    int64_t k = static_cast<int64_t>(first);
    Wide moves_wide = first == 0 ? 0 : minor_moves(s, first);
    int64_t moves = static_cast<int64_t>(moves_wide);
    int64_t u = s.u0 + s.su * k;
    int64_t v = s.v0 + s.sv * moves;
    int64_t error = static_cast<int64_t>(2 * Wide {s.dv} * (first + 1) - s.du - 2 * Wide {s.du} * moves_wide);
    int64_t steps = static_cast<int64_t>(last) - k;
    int64_t x = x_major ? u : v;
    int64_t y = x_major ? v : u;
    int first_y = static_cast<int>(y);

    // Each step adds one of two precomputed strides and error terms.
    std::ptrdiff_t const major_stride = x_major ? sx : static_cast<std::ptrdiff_t>(sy) * width;
    std::ptrdiff_t const minor_stride = x_major ? static_cast<std::ptrdiff_t>(sy) * width : sx;
    std::ptrdiff_t const both_strides = major_stride + minor_stride;
    uint8_t* p = pixels + y * width + x;
    int64_t const up = 2 * s.dv;
    int64_t const up_and_down = 2 * s.dv - 2 * s.du;
    for (int64_t i = 0; i < steps; ++i) {
        *p = 1;
        bool const move = error > 0;
        p += move ? both_strides : major_stride;
        error += move ? up_and_down : up;
    }
    *p = 1;
    int64_t const end_v = last == s.du ? (x_major ? y1 : x1) : s.v0 + s.sv * static_cast<int64_t>(minor_moves(s, last));
    int last_y = x_major ? static_cast<int>(end_v) : static_cast<int>(y + sy * steps);
    rows.first = std::min(first_y, last_y);
    rows.last = std::max(first_y, last_y);
    return rows;
}

}  // namespace platform
