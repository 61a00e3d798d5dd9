#include "platform/display/line.h"

#include <algorithm>
#include <cstddef>

namespace platform {

namespace {

// Wide enough for the products of two coordinates within kLineReach.
__extension__ typedef __int128 Wide;

Wide floor_div(Wide a, Wide b)  // b > 0
{
    constexpr Wide kNarrow = Wide {1} << 62;
    if (a > -kNarrow && a < kNarrow && b < kNarrow) {
        int64_t const n = static_cast<int64_t>(a), d = static_cast<int64_t>(b);
        int64_t const q = n / d;
        return (n % d != 0 && n < 0) ? q - 1 : q;
    }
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

// Lines at least this long are stepped by draw_long_line when they can be;
// below it the two divisions that set it up cost more than they save.
constexpr int64_t kLongLine = 16;

RowRange ordered(int a, int b)
{
    return {std::min(a, b), std::max(a, b)};
}

// Whether draw_long_line can step `count` steps of the line: its fixed-point
// sum stays exact for them.
bool fits_long_line(Stepping const& s, int64_t count)
{
    return count >= kLongLine && (Wide {count} + 1) * 2 * s.du < (Wide {1} << 32);
}

// Lights the `count` steps from step `first` on and returns the rows they
// lit. After k steps the minor axis has moved q(k) = floor(N(k) / D), with
// N(k) = 2 dv k + du - 1 and D = 2 du. That quotient is followed in 32.32
// fixed point, rounded up at the start and in the increment: the sum stays
// at or above N(k) / D and less than count / 2^32 above it, which is less
// than the 1 / D by which N(k) / D falls short of the next whole number. So
// its whole part is q(k), and a step needs no test, only an addition: the
// steps do not wait on each other, and no branch can be mispredicted.
RowRange draw_long_line(uint8_t* pixels, int width, Stepping const& s, bool x_major, Wide first, int64_t count)
{
    uint64_t const du = static_cast<uint64_t>(s.du);  // below 2^31, as D is
    uint64_t const d = 2 * du;
    Wide moves = 0;
    uint64_t remainder = du - 1;
    if (first != 0) {
        Wide const n = 2 * Wide {s.dv} * first + s.du - 1;
        moves = n / d;
        remainder = static_cast<uint64_t>(n - moves * d);
    }
    uint64_t fraction = ((remainder << 32) + d - 1) / d;
    uint64_t const increment = ((static_cast<uint64_t>(s.dv) << 32) + du - 1) / du;
    int64_t const u = s.u0 + s.su * static_cast<int64_t>(first);
    int64_t const v = s.v0 + s.sv * static_cast<int64_t>(moves);
    // Offsets from the first pixel, so that nothing points off the page.
    uint8_t* const pixel = x_major ? pixels + v * width + u : pixels + u * width + v;
    std::ptrdiff_t const major_stride = x_major ? s.su : static_cast<std::ptrdiff_t>(s.su) * width;
    uint64_t const last_moves = (fraction + static_cast<uint64_t>(count - 1) * increment) >> 32;
    // Two steps at a time, each with its own sum, so that the sums do not
    // wait on each other either.
    auto light = [&](auto offset_of_moves) {
        uint64_t second = fraction + increment;
        uint64_t const twice = 2 * increment;
        std::ptrdiff_t const two_steps = 2 * major_stride;
        std::ptrdiff_t at = 0;
        for (int64_t pairs = count / 2; pairs != 0; --pairs) {
            pixel[at + offset_of_moves(fraction >> 32)] = 1;
            pixel[at + major_stride + offset_of_moves(second >> 32)] = 1;
            at += two_steps;
            fraction += twice;
            second += twice;
        }
        if (count % 2 != 0)
            pixel[at + offset_of_moves(fraction >> 32)] = 1;
    };
    if (x_major) {
        std::ptrdiff_t const minor_stride = static_cast<std::ptrdiff_t>(s.sv) * width;
        light([minor_stride](uint64_t q) { return static_cast<std::ptrdiff_t>(q) * minor_stride; });
        return ordered(static_cast<int>(v), static_cast<int>(v + s.sv * static_cast<int64_t>(last_moves)));
    }
    // The minor axis runs along a row: its moves are the offset itself.
    if (s.sv > 0)
        light([](uint64_t q) { return static_cast<std::ptrdiff_t>(q); });
    else
        light([](uint64_t q) { return -static_cast<std::ptrdiff_t>(q); });
    return ordered(static_cast<int>(u), static_cast<int>(u + s.su * (count - 1)));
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
    // lies between 2 dv - 2 du (excluded) and 2 dv, though its terms may not.
    struct Pen {
        uint8_t* pixel;
        int64_t error;
        int row;
    };
    auto pen_at = [&](Wide step) {
        Wide moves = step == 0 ? 0 : minor_moves(s, step);
        int64_t u = s.u0 + s.su * static_cast<int64_t>(step);
        int64_t v = s.v0 + s.sv * static_cast<int64_t>(moves);
        int64_t x = x_major ? u : v;
        int64_t y = x_major ? v : u;
        return Pen {pixels + y * width + x,
            static_cast<int64_t>(2 * Wide {s.dv} * (step + 1) - s.du - 2 * Wide {s.du} * moves), static_cast<int>(y)};
    };
    int64_t count = static_cast<int64_t>(last - first) + 1;
    if (fits_long_line(s, count))
        return draw_long_line(pixels, width, s, x_major, first, count);
    Pen a = pen_at(first);
    // At the line's own end the minor axis has moved dv and the error is
    // 2 dv - du, so an unclipped line needs no division to start there.
    Pen b = last == s.du ? Pen {pixels + y1 * width + x1, 2 * s.dv - s.du, static_cast<int>(y1)} : pen_at(last);

    // The line is stepped from both ends towards its middle, so that the two
    // chains of steps overlap. Forwards each step adds one of two
    // precomputed strides and error terms; backwards the error alone tells
    // whether the step that led here moved the minor axis, since the error
    // before it must lie in its range too.
    std::ptrdiff_t const major_stride = x_major ? sx : static_cast<std::ptrdiff_t>(sy) * width;
    std::ptrdiff_t const minor_stride = x_major ? static_cast<std::ptrdiff_t>(sy) * width : sx;
    std::ptrdiff_t const both_strides = major_stride + minor_stride;
    int64_t const up = 2 * s.dv;
    int64_t const up_and_down = 2 * s.dv - 2 * s.du;
    int64_t const moved_before = 4 * s.dv - 2 * s.du;  // at most this: the last step moved
    auto step = [&](Pen& pen) {
        *pen.pixel = 1;
        bool const move = pen.error > 0;
        pen.pixel += move ? both_strides : major_stride;
        pen.error += move ? up_and_down : up;
    };
    auto step_back = [&](Pen& pen) {
        *pen.pixel = 1;
        bool const moved = pen.error <= moved_before;
        pen.pixel -= moved ? both_strides : major_stride;
        pen.error -= moved ? up_and_down : up;
    };
    int const first_y = a.row;
    int const last_y = b.row;
    for (int64_t i = 0; i < count / 2; ++i) {
        step(a);
        step_back(b);
    }
    if (count % 2 != 0)
        *a.pixel = 1;
    return ordered(first_y, last_y);
}

}  // namespace platform
