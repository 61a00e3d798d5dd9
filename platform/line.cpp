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

    Interval major = on_page(s.u0, s.su, major_size);
    Interval minor = on_page(s.v0, s.sv, minor_size);
    Wide first = std::max({Wide {0}, major.first, first_step_with_moves_at_least(s, minor.first)});
    Wide last = std::min({Wide {s.du}, major.last, last_step_with_moves_at_most(s, minor.last)});
    if (first > last)
        return rows;

    // Everything from here lies on the page and fits 64 bits; the error
    // lies between 2 dv - 2 du and 2 dv, though its terms may not.
    int64_t k = static_cast<int64_t>(first);
    Wide moves_wide = minor_moves(s, first);
    int64_t moves = static_cast<int64_t>(moves_wide);
    int64_t u = s.u0 + s.su * k;
    int64_t v = s.v0 + s.sv * moves;
    int64_t error = static_cast<int64_t>(2 * Wide {s.dv} * (first + 1) - s.du - 2 * Wide {s.du} * moves_wide);
    int64_t steps = static_cast<int64_t>(last) - k;
    int64_t x = x_major ? u : v;
    int64_t y = x_major ? v : u;
    int first_y = static_cast<int>(y);

    // The minor step is taken without a branch: random lines would
    // mispredict it.
    std::ptrdiff_t major_stride = x_major ? sx : static_cast<std::ptrdiff_t>(sy) * width;
    std::ptrdiff_t minor_stride = x_major ? static_cast<std::ptrdiff_t>(sy) * width : sx;
    uint8_t* p = pixels + y * width + x;
    int64_t const up = 2 * s.dv;
    int64_t const down = 2 * s.du;
    int64_t minor_count = 0;
    for (int64_t i = 0;; ++i) {
        *p = 1;
        if (i == steps)
            break;
        int64_t step = error > 0 ? 1 : 0;
        p += minor_stride & -step;
        minor_count += step;
        error += up - (down & -step);
        p += major_stride;
    }
    int last_y = x_major ? static_cast<int>(y + sy * minor_count) : static_cast<int>(y + sy * steps);
    rows.first = std::min(first_y, last_y);
    rows.last = std::max(first_y, last_y);
    return rows;
}

}  // namespace platform
